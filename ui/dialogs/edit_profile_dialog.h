// Edit Profile (dialog 100): every value of the profile. The dialog works on its
// controls only; "~Ok" rebuilds every value of the profile from them and sets the
// profile-changed flag, "~Cancel" and Escape change nothing. Enter in the extension
// or the exclude entry adds what it holds (as its Add button does) and leaves the
// dialog open.
#pragma once

#include <QDialog>
#include <string>

#include "settings/profile.h"

namespace vk::ui {

class SimpleComboBox;

class EditProfileDialog : public QDialog {
  Q_OBJECT
 public:
  // `available_drives`: the drives the list offers (AvailableDrives when not given).
  EditProfileDialog(Profile& profile, bool& profile_changed, QWidget* owner = nullptr);
  EditProfileDialog(Profile& profile, bool& profile_changed, std::string available_drives,
                    QWidget* owner = nullptr);

  void accept() override;

  // The exclude list's buttons: "~Add" appends the entered pattern unless it is empty
  // or listed already (exactly, case counts); "~Remove" deletes the item equal to it.
  void AddEnteredPattern();
  void RemoveEnteredPattern();

 private:
  Profile& profile_;
  bool& profile_changed_;
  SimpleComboBox* extensions_;
  SimpleComboBox* excludes_;
  std::string log_file_name_;  // as the profile held it when the dialog opened
};

// Runs the dialog modally; its result (QDialog::Accepted or Rejected).
int RunEditProfileDialog(Profile& profile, bool& profile_changed, QWidget* owner);

}  // namespace vk::ui
