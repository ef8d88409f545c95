// The dialogs, help and pictures that the main window opens, as replaceable hooks.
// The window works with the placeholders alone; the dialogs library (ui/dialogs)
// provides the real ones through RealDialogHooks().
#pragma once

#include <QPixmap>
#include <functional>
#include <string>

class QWidget;

namespace vk {
struct Profile;
struct ExportSettings;
struct CheckIo;
}  // namespace vk

namespace vk::ui {

struct DialogHooks {
  // Edit Profile (dialog 100), modal. Edits `profile` only on OK and then sets
  // *profile_changed. Returns 1 for OK, 2 for Cancel.
  std::function<int(QWidget* owner, Profile& profile, bool* profile_changed)> edit_profile;
  // Product information (dialog 200), modal.
  std::function<void(QWidget* owner)> about;
  // Export (dialog 400), modal, starting from the profile's drives and extensions:
  // fills `settings` on OK. Returns 1 for OK.
  std::function<int(QWidget* owner, const Profile& profile, ExportSettings& settings)>
      export_dialog;
  // The single-file check of one file with its Information dialog (300), modeless;
  // `name` is the system path or the host path that the user chose.
  std::function<void(QWidget* owner, const CheckIo& io, const std::string& name)> check_file;
  // A help panel of the main window's help table (window 11000, subtable 5001).
  std::function<void(QWidget* owner, int panel)> show_help;
  // A picture of the program: 1000 (product picture), 2000..2019 (animation frames).
  std::function<QPixmap(int id)> picture;
  // Program end: waits until every check and update pass under way has ended, so none
  // is cut off half-way, and closes the open Information dialogs storing nothing.
  std::function<void()> finish_checks;
};

// Plain stand-ins: a box naming the dialog, a generated picture, and the single-file
// check without its dialog.
DialogHooks PlaceholderDialogHooks();

// Fills the hooks that the dialogs library implements; the others keep what they had.
// Defined by ui/dialogs; the program calls it when that library is built.
void InstallRealDialogHooks(DialogHooks& hooks);

// The placeholder frames, also used where a picture cannot be loaded.
QPixmap GeneratedPicture(int id);

}  // namespace vk::ui
