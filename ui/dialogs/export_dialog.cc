/*
 * Fills the export dialog's controls from a profile and, on acceptance, turns their state into
 * export settings. The profile is read only during construction, while the settings are held by
 * reference and written in accept(), so they must outlive the dialog. RunExportDialog ties the two
 * together and reduces the outcome to a number.
 */
#include "ui/dialogs/export_dialog.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "resources/dialogs/dialog_template.h"
#include "ui/dialogs/dialog_builder.h"
#include "ui/dialogs/help_window.h"
#include "ui/dialogs/profile_controls.h"

namespace vk::ui {
namespace {

// Each id must name a control of kExportDialog of the class asked for below: Control gives null
// for a missing id or another widget class, and its result is used directly.
constexpr int kSize = 401;
constexpr int kCrc = 402;
constexpr int kDate = 403;
constexpr int kMd5 = 404;
constexpr int kAccessibleOnly = 406;
constexpr int kDriveList = 407;
constexpr int kExtensionCombo = 408;
constexpr int kAddExtension = 409;
constexpr int kRemoveExtension = 410;
constexpr int kRemoveAll = 411;
constexpr int kAllDrives = 420;

struct FormatButton {
  int id;
  int format;
};
// The first entry is the format preselected when the dialog opens, so reordering the table changes
// the default.
constexpr FormatButton kFormatButtons[] = {{417, kExportList},
                                           {418, kExportCommaDelimited},
                                           {405, kExportCommaNoQuotes},
                                           {419, kExportDbase}};

}  // namespace

ExportDialog::ExportDialog(const Profile& profile, ExportSettings& settings, QWidget* owner)
    : ExportDialog(profile, settings, AvailableDrives(), owner) {}

ExportDialog::ExportDialog(const Profile& profile, ExportSettings& settings,
                           std::string available_drives, QWidget* owner)
    : QDialog(owner), settings_(settings) {
  BuildDialog(kExportDialog, this);

  // Always the same start: an earlier export's choices are not shown again.
  for (int id : {kSize, kDate, kCrc, kMd5, kAccessibleOnly})
    Control<QCheckBox>(this, id)->setChecked(true);
  Control<QRadioButton>(this, kFormatButtons[0].id)->setChecked(true);
  Control<QCheckBox>(this, kAllDrives)->setChecked(false);
  FillDriveList(Control<QListWidget>(this, kDriveList), available_drives, profile.ScanDrives);
  extensions_ = Control<SimpleComboBox>(this, kExtensionCombo);
  FillExtensionList(extensions_, profile.ExtensionList);

  ConnectProfileDialogButtons(this, kExportDialogId, extensions_,
                              {kAddExtension, kRemoveExtension, kRemoveAll});
}

void ExportDialog::accept() {
  settings_.ExportSize = Control<QCheckBox>(this, kSize)->isChecked();
  settings_.ExportDate = Control<QCheckBox>(this, kDate)->isChecked();
  settings_.ExportCrc = Control<QCheckBox>(this, kCrc)->isChecked();
  settings_.ExportMd5 = Control<QCheckBox>(this, kMd5)->isChecked();
  settings_.AccessibleOnly = Control<QCheckBox>(this, kAccessibleOnly)->isChecked();
  settings_.ExportAllDrives = Control<QCheckBox>(this, kAllDrives)->isChecked();
  // The checked button's entry supplies the format, so 418 gives kExportCommaDelimited; with no
  // button checked, the earlier value would stay.
  for (const FormatButton& button : kFormatButtons) {
    if (Control<QRadioButton>(this, button.id)->isChecked()) settings_.ExportFormat = button.format;
  }
  // Stored even when kAllDrives is checked; the two choices are recorded independently.
  settings_.ExportDrives = SelectedDrives(Control<QListWidget>(this, kDriveList));
  const std::vector<std::string> extensions = ExtensionItems(extensions_);
  // An empty list clears the setting instead of storing keys made from no extensions.
  if (extensions.empty()) {
    settings_.ExportExtensions.reset();
  } else {
    settings_.ExportExtensions = ExportExtensionKeys(extensions);
  }
  QDialog::accept();
}

int RunExportDialog(const Profile& profile, ExportSettings& settings, QWidget* owner) {
  ExportDialog dialog(profile, settings, owner);
  // Modal to its owner only: the help window and open Information dialogs stay usable.
  dialog.setWindowModality(Qt::WindowModal);
  // Any result but Accepted counts as Cancel, including closing with Escape.
  return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

}  // namespace vk::ui
