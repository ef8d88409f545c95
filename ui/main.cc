// The windowed program.
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>

#include "ui/application.h"
#include "ui/dialog_hooks.h"

int main(int argc, char** argv) {
  if (!vk::ui::DisplayAvailable()) {
    std::fprintf(stderr, "%s\n", vk::ui::kNoDisplayMessage);
    return 2;
  }
  vk::ui::Application::BeforeWindowSystem();

  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Varkolen"));
  QApplication::setQuitOnLastWindowClosed(false);

  vk::ui::Application::Options options;
  // Qt has taken its own options out of argv; at most one argument remains for us.
  for (int i = 1; i < argc && options.arguments.empty(); ++i) options.arguments.emplace_back(argv[i]);
#ifdef VARKOLEN_HAVE_DIALOGS
  vk::ui::InstallRealDialogHooks(options.hooks);
#endif

  int status = 0;
  {
    vk::ui::Application app(std::move(options));
    QObject::connect(app.window(), &vk::ui::VarkolenWindow::CloseAccepted, &qt,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    status = qt.exec();
  }
  return status == 0 ? 0 : status;
}
