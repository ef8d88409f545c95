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
constexpr int kExcludeCombo = 124;
constexpr int kAddExclude = 125;
constexpr int kRemoveExclude = 126;
constexpr int kMaxFileNameLength = 255;
constexpr int kSha256Box = 127;        // the profile's Sha256, no bit of a word
constexpr int kPackageCheckBox = 128;  // the profile's PackageCheck
// What a profile line keeps of a pattern after "[Varkolen]Exclude[999]=": a longer one
// would come back cut, and match other names.
constexpr int kMaxPatternLength = 232;

struct OptionBox {
  int id;
  bool scan;  // a ScanOptions bit, else a ProgramOptions bit
  uint32_t bit;
};

// The check boxes in the order they are set and read.
constexpr OptionBox kOptionBoxes[] = {
    {104, true, kRemoveMissing}, {105, true, kReplaceChanged}, {120, true, kIdlePriority},
    {121, true, kAllDrives},     {122, true, kUseMd5},         {109, true, kCreateReport},
    {110, false, kAppendReport}, {112, false, kExecuteAtLoad}, {113, false, kCloseAtEnd},
    {114, false, kRunMinimized},
};

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The entered pattern in the system's bytes, exactly as typed: names may begin or end
// with blanks, and case counts.
QByteArray EnteredPattern(const SimpleComboBox* combo) {
  return Bytes(ToSystemText(combo->entry()->text()));
}

int FindPattern(const SimpleComboBox* combo, const QByteArray& pattern) {
  const QList<QByteArray> items = combo->ItemBytes();
  return static_cast<int>(items.indexOf(pattern));
}

// Appends at the end: the patterns keep the order they were given in.
void AppendPattern(SimpleComboBox* combo, const QByteArray& bytes) {
  auto* item = new QListWidgetItem(QString::fromLocal8Bit(bytes));
  item->setData(Qt::UserRole, bytes);
  combo->list()->addItem(item);
}

}  // namespace

EditProfileDialog::EditProfileDialog(Profile& profile, bool& profile_changed, QWidget* owner)
    : EditProfileDialog(profile, profile_changed, AvailableDrives(), owner) {}

EditProfileDialog::EditProfileDialog(Profile& profile, bool& profile_changed,
                                     std::string available_drives, QWidget* owner)
    : QDialog(owner),
      profile_(profile),
      profile_changed_(profile_changed),
      log_file_name_(profile.LogFileName) {
  BuildDialog(kEditProfileDialog, this);

  for (const OptionBox& box : kOptionBoxes) {
    const uint32_t word = box.scan ? profile.ScanOptions : profile.ProgramOptions;
    Control<QCheckBox>(this, box.id)->setChecked(word & box.bit);
  }
  Control<QCheckBox>(this, kSha256Box)->setChecked(profile.Sha256);
  Control<QCheckBox>(this, kPackageCheckBox)->setChecked(profile.PackageCheck);
  FillDriveList(Control<QListWidget>(this, kDriveList), available_drives, profile.ScanDrives);
  extensions_ = Control<SimpleComboBox>(this, kExtensionCombo);
  FillExtensionList(extensions_, profile.ExtensionList);
  excludes_ = Control<SimpleComboBox>(this, kExcludeCombo);
  excludes_->entry()->setMaxLength(kMaxPatternLength);
  for (const std::string& pattern : profile.ExcludeList) AppendPattern(excludes_, Bytes(pattern));
  AddOnEnter(excludes_->entry(), [this] { AddEnteredPattern(); });
  auto* file_name = Control<QLineEdit>(this, kReportFileName);
  file_name->setMaxLength(kMaxFileNameLength);
  file_name->setText(FromSystemText(profile.LogFileName));
  file_name->setCursorPosition(0);

  ConnectProfileDialogButtons(this, kEditProfileDialogId, extensions_,
                              {kAddExtension, kRemoveExtension, kRemoveAll});
  connect(Control<QPushButton>(this, kAddExclude), &QPushButton::clicked, this,
          &EditProfileDialog::AddEnteredPattern);
  connect(Control<QPushButton>(this, kRemoveExclude), &QPushButton::clicked, this,
          &EditProfileDialog::RemoveEnteredPattern);
}

void EditProfileDialog::AddEnteredPattern() {
  const QByteArray pattern = EnteredPattern(excludes_);
  if (!pattern.isEmpty() && FindPattern(excludes_, pattern) < 0) AppendPattern(excludes_, pattern);
}

void EditProfileDialog::RemoveEnteredPattern() {
  const QByteArray pattern = EnteredPattern(excludes_);
  if (pattern.isEmpty()) return;
  const int row = FindPattern(excludes_, pattern);
  if (row >= 0) excludes_->RemoveRow(row);
}

void EditProfileDialog::accept() {
  // Every value is rebuilt from the controls, so bits without a check box are dropped.
  profile_.ScanOptions = 0;
  profile_.ProgramOptions = 0;
  for (const OptionBox& box : kOptionBoxes) {
    if (!Control<QCheckBox>(this, box.id)->isChecked()) continue;
    (box.scan ? profile_.ScanOptions : profile_.ProgramOptions) |= box.bit;
  }
  profile_.Sha256 = Control<QCheckBox>(this, kSha256Box)->isChecked();
  profile_.PackageCheck = Control<QCheckBox>(this, kPackageCheckBox)->isChecked();
  profile_.ScanDrives = SelectedDrives(Control<QListWidget>(this, kDriveList));
  profile_.ExtensionList.clear();
  for (const std::string& item : ExtensionItems(extensions_)) {
    AddToExtensionList(profile_.ExtensionList, item.substr(0, 255));
  }
  profile_.ExcludeList.clear();
  for (const QByteArray& item : excludes_->ItemBytes()) {
    AddToExcludeList(profile_.ExcludeList, item.toStdString());
  }
  profile_.LogFileName =
      EditedSystemText(Control<QLineEdit>(this, kReportFileName)->text(), log_file_name_);
  // Every number is the dialog's own now; what the file held in their place is gone.
  profile_.BadValues.clear();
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
