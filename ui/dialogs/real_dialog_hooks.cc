// The real dialogs, help and pictures behind the main window's hooks.
#include <QApplication>
#include <QMessageBox>

#include "export/export.h"
#include "resources/pictures/pictures.h"
#include "scanner/check/single_file_check.h"
#include "settings/profile.h"
#include "ui/dialog_hooks.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/edit_profile_dialog.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/help_window.h"
#include "ui/dialogs/information_dialog.h"
#include "ui/dialogs/pictures.h"
#include "ui/dialogs/profile_controls.h"

namespace vk::ui {

void InstallRealDialogHooks(DialogHooks& hooks) {
  // F1 works everywhere once the program has its application object.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    HelpWindow::InstallF1Handler(*app);
  }
  hooks.edit_profile = [](QWidget* owner, Profile& profile, bool* profile_changed) {
    bool changed = profile_changed && *profile_changed;
    const int result = RunEditProfileDialog(profile, changed, owner);
    if (profile_changed) *profile_changed = changed;
    return result == QDialog::Accepted ? 1 : 2;
  };
  hooks.about = [](QWidget* owner) { RunAboutDialog(owner); };
  hooks.export_dialog = [](QWidget* owner, const Profile& profile, ExportSettings& settings) {
    return RunExportDialog(profile, settings, owner);
  };
  hooks.check_file = [](QWidget* owner, const CheckIo& io, const std::string& name) {
    const ResolvedName resolved = ResolveCheckName(name);
    if (resolved.status != NameStatus::kOk) {
      QMessageBox box(QMessageBox::Warning, QStringLiteral("Varkolen"),
                      FromSystemText(resolved.message), QMessageBox::Ok, owner);
      // The message begins with the name as given; a "<" in it is no markup.
      box.setTextFormat(Qt::PlainText);
      box.exec();
      return;
    }
    InformationDialogs::Instance().Request(resolved.name, io);
  };
  hooks.show_help = [](QWidget* owner, int panel) {
    HelpWindow::Instance().ShowPanel(panel, owner);
  };
  hooks.picture = [](int id) {
    if (id == kProductPictureId) return ProductPicture();
    if (id >= kFirstAnimationFrameId && id < kFirstAnimationFrameId + kAnimationFrameCount) {
      return AnimationFrame(id - kFirstAnimationFrameId);
    }
    return QPixmap();
  };
  hooks.finish_checks = [] {
    // Passes under way end first (a display pass may still open its dialog); then every
    // open dialog goes as Esc would, storing nothing.
    InformationDialogs& dialogs = InformationDialogs::Instance();
    dialogs.WaitForWorkers();
    for (InformationDialog* dialog : dialogs.OpenDialogs()) dialog->reject();
    dialogs.WaitForWorkers();
  };
}

}  // namespace vk::ui
