/*
 * Copies a profile into the controls of a dialog and, when the dialog is accepted, rebuilds the
 * profile from those controls. One table links the check boxes to their option bits, so filling
 * and reading them run over the same entries. The dialog keeps references to the caller's profile
 * and flag and writes to them in accept(), so both must outlive it. RunEditProfileDialog wraps
 * construction and the modal run.
 */
#include "ui/dialogs/edit_profile_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "resources/dialogs/dialog_template.h"
#include "ui/dialogs/dialog_builder.h"
#include "ui/dialogs/help_window.h"
#include "ui/dialogs/profile_controls.h"

namespace vk::ui {
namespace {

constexpr int kDriveList = 101;
constexpr int kExtensionCombo = 116;
constexpr int kAddExtension = 117;
constexpr int kRemoveExtension = 118;
constexpr int kRemoveAll = 119;
constexpr int kReportFileName = 107;
constexpr int kMaxFileNameLength = 255;

struct OptionBox {
  int id;
  bool scan;  // a ScanOptions bit, else a ProgramOptions bit
  uint32_t bit;
};

// The check boxes in the order they are set and read.
constexpr OptionBox kOptionBoxes[] = {
    {104, true, kRemoveMissing},  {105, true, kReplaceChanged}, {120, true, kIdlePriority},
    {121, true, kAllDrives},      {122, true, kUseMd5},         {109, true, kCreateReport},
    {110, false, kAppendReport},  {112, false, kExecuteAtLoad}, {113, false, kCloseAtEnd},
    {114, false, kRunMinimized},
};

}  // namespace

EditProfileDialog::EditProfileDialog(Profile& profile, bool& profile_changed, QWidget* owner)
    : EditProfileDialog(profile, profile_changed, AvailableDrives(), owner) {}

EditProfileDialog::EditProfileDialog(Profile& profile, bool& profile_changed,
                                     std::string available_drives, QWidget* owner)
    : QDialog(owner),
      profile_(profile),
      profile_changed_(profile_changed),
      log_file_name_(profile.LogFileName) {
  // The controls looked up below exist only once the template is built.
  BuildDialog(kEditProfileDialog, this);

  for (const OptionBox& box : kOptionBoxes) {
    // The table's flag picks the word: box 104 shows kRemoveMissing from ScanOptions, box 110
    // shows kAppendReport from ProgramOptions. A nonzero result of the mask checks the box.
    const uint32_t word = box.scan ? profile.ScanOptions : profile.ProgramOptions;
    Control<QCheckBox>(this, box.id)->setChecked(word & box.bit);
  }
  FillDriveList(Control<QListWidget>(this, kDriveList), available_drives, profile.ScanDrives);
  extensions_ = Control<SimpleComboBox>(this, kExtensionCombo);
  FillExtensionList(extensions_, profile.ExtensionList);
  auto* file_name = Control<QLineEdit>(this, kReportFileName);
  file_name->setMaxLength(kMaxFileNameLength);
  file_name->setText(FromSystemText(profile.LogFileName));
  file_name->setCursorPosition(0);

  ConnectProfileDialogButtons(this, kEditProfileDialogId, extensions_,
                              {kAddExtension, kRemoveExtension, kRemoveAll});
}

void EditProfileDialog::accept() {
  // Every value is rebuilt from the controls, so bits without a check box are dropped.
  profile_.ScanOptions = 0;
  profile_.ProgramOptions = 0;
  for (const OptionBox& box : kOptionBoxes) {
    if (!Control<QCheckBox>(this, box.id)->isChecked()) continue;
    (box.scan ? profile_.ScanOptions : profile_.ProgramOptions) |= box.bit;
  }
  profile_.ScanDrives = SelectedDrives(Control<QListWidget>(this, kDriveList));
  profile_.ExtensionList.clear();
  for (const std::string& item : ExtensionItems(extensions_)) {
    // Cuts by bytes, not characters: an item of 300 bytes goes in as its first 255.
    AddToExtensionList(profile_.ExtensionList, item.substr(0, 255));
  }
  profile_.LogFileName =
      EditedSystemText(Control<QLineEdit>(this, kReportFileName)->text(), log_file_name_);
  // Set on every accept, even when no control was touched.
  profile_changed_ = true;
  QDialog::accept();
}

int RunEditProfileDialog(Profile& profile, bool& profile_changed, QWidget* owner) {
  EditProfileDialog dialog(profile, profile_changed, owner);
  // Modal to its owner only: the help window and open Information dialogs stay usable.
  dialog.setWindowModality(Qt::WindowModal);
  // exec() runs its own event loop and returns once the dialog is finished, so the dialog can live
  // on the stack.
  return dialog.exec();
}

}  // namespace vk::ui
