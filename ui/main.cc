// The windowed program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QtGlobal>

#include "ui/application.h"
#include "ui/dialog_hooks.h"

namespace {

QtMessageHandler previous_handler = nullptr;

// While the window system starts: a display that cannot be reached ends the program
// with one clear line and exit code 254 instead of an abort.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "varkolen: cannot start the window system (%s); "
                 "`varkolen-cli scan` runs scans without one.\n",
                 qPrintable(text.section(QLatin1Char('\n'), 0, 0).trimmed()));
    std::_Exit(254);
  }
  if (previous_handler) previous_handler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  // No window system, no message queue: the program ends at once with exit code 254.
  if (!vk::ui::DisplayAvailable()) {
    std::fprintf(stderr, "%s\n", vk::ui::kNoDisplayMessage);
    return 254;
  }
  vk::ui::Application::BeforeWindowSystem();

  previous_handler = qInstallMessageHandler(StartupMessageHandler);
  QApplication qt(argc, argv);
  qInstallMessageHandler(previous_handler);
  QApplication::setApplicationName(QStringLiteral("Varkolen"));
  QApplication::setQuitOnLastWindowClosed(false);

  vk::ui::Application::Options options;
  // Qt has taken its own options out of argv; at most one argument remains for us.
  for (int i = 1; i < argc && options.arguments.empty(); ++i) options.arguments.emplace_back(argv[i]);
  vk::ui::InstallRealDialogHooks(options.hooks);

  int status = 0;
  {
    vk::ui::Application app(std::move(options));
    QObject::connect(app.window(), &vk::ui::VarkolenWindow::CloseAccepted, &qt,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    status = qt.exec();
  }
  return status == 0 ? 0 : status;
}
