// Shows each dialog of the program with sample contents and saves a picture of it, for
// the documentation (scripts/screenshot-dialogs.sh runs it under Xvfb).
//
//   varkolen-dialog-shots OUTPUT_DIR CHANGED_HOST_PATH CHANGED_NAME UNCHANGED_NAME
//
// The two names are drive-form names of existing files on the drives of VARKOLEN_DRIVES;
// their values are stored first, then the first file is changed.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/reader.h"
#include "export/export.h"
#include "scanner/channels.h"
#include "scanner/check/single_file_check.h"
#include "settings/national.h"
#include "settings/profile.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_builder.h"
#include "ui/dialogs/edit_profile_dialog.h"
#include "ui/dialogs/export_dialog.h"
#include "ui/dialogs/help_window.h"
#include "ui/dialogs/information_dialog.h"
#include "ui/font_text.h"

namespace {

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool Save(QWidget* window, const QString& file) {
  window->show();
  window->raise();
  window->activateWindow();
  Wait(600);
  QPixmap picture;
  if (QScreen* screen = window->screen()) picture = screen->grabWindow(window->winId());
  if (picture.isNull() || picture.size() != window->size()) picture = window->grab();
  const bool saved = picture.save(file);
  std::printf("%s %s (%dx%d)\n", saved ? "saved" : "FAILED", qPrintable(file), picture.width(),
              picture.height());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR CHANGED_HOST_PATH CHANGED_NAME UNCHANGED_NAME\n",
                 argv[0]);
    return 2;
  }
  // Dates and times in the user's national form, as the program shows them.
  vk::ReadNationalSettings();
  vk::ui::InstallFontSubstitutes();
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  const std::string changed_host = argv[2];
  const std::string changed_name = argv[3];
  const std::string unchanged_name = argv[4];
  bool ok = true;

  vk::Profile profile = vk::DefaultProfile();
  profile.ScanOptions = vk::kUseMd5 | vk::kCreateReport | vk::kReplaceChanged;
  profile.ProgramOptions = vk::kAppendReport;
  profile.LogFileName = "C:\\VARKOLEN\\REPORT.TXT";
  {
    bool changed = false;
    vk::ui::EditProfileDialog dialog(profile, changed);
    ok &= Save(&dialog, out + "/edit-profile.png");
  }
  {
    vk::ExportSettings settings;
    vk::ui::ExportDialog dialog(profile, settings);
    ok &= Save(&dialog, out + "/export.png");
  }
  {
    vk::ui::AboutDialog dialog;
    ok &= Save(&dialog, out + "/about.png");
  }

  // Information: one file changed since its values were stored, one unchanged.
  vk::Channels channels;
  vk::ChecksumReader reader;
  const vk::CheckIo io{reader, channels};
  (void)vk::RunUpdatePass(changed_name, io);
  (void)vk::RunUpdatePass(unchanged_name, io);
  { std::ofstream(changed_host, std::ios::app) << "appended after the values were stored\n"; }
  auto& dialogs = vk::ui::InformationDialogs::Instance();
  const struct {
    std::string name;
    const char* file;
  } checks[] = {{changed_name, "/information-changed.png"},
                {unchanged_name, "/information-unchanged.png"}};
  for (const auto& check : checks) {
    vk::ui::InformationDialog* shown = nullptr;
    QEventLoop loop;
    QObject::connect(&dialogs, &vk::ui::InformationDialogs::dialogShown, &loop,
                     [&](vk::ui::InformationDialog* dialog) {
                       shown = dialog;
                       loop.quit();
                     });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    dialogs.Request(check.name, io);
    loop.exec();
    if (!shown) {
      std::fprintf(stderr, "no Information dialog for %s\n", check.name.c_str());
      ok = false;
      continue;
    }
    ok &= Save(shown, out + check.file);
    shown->close();
  }
  dialogs.WaitForWorkers();

  vk::ui::HelpWindow& help = vk::ui::HelpWindow::Instance();
  help.ShowPanel(5101);
  ok &= Save(&help, out + "/help.png");
  return ok ? 0 : 1;
}
