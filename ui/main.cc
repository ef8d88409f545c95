// The windowed program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>

#include "platform/env.h"
#include "platform/heap.h"
#include "platform/startup_check.h"
#include "scanner/scan.h"
#include "ui/application.h"
#include "ui/dialog_hooks.h"

namespace {

QtMessageHandler previous_handler = nullptr;

// Messages of the window system's start, held back: a start that fails says so in one
// line of its own, not in Qt's lines about plugins and reinstalling.
struct HeldMessage {
  QtMsgType type;
  QString category;
  QString text;
};
std::vector<HeldMessage> held_messages;

// While the window system starts: a display that cannot be reached ends the program
// with one clear line and exit code 254 instead of an abort. The reason is the first
// message held (such as "could not connect to display :1"), else Qt's own first line.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    const QString& reason = held_messages.empty() ? text : held_messages.front().text;
    std::fprintf(stderr, "varkolen: cannot start the window system (%s); "
                 "`varkolen-cli scan` runs scans without one.\n",
                 qPrintable(reason.section(QLatin1Char('\n'), 0, 0).trimmed()));
    std::_Exit(254);
  }
  held_messages.push_back({type, QString::fromUtf8(context.category ? context.category : ""), text});
}

// The window system has started: the messages held back go out as they would have.
void ReleaseHeldMessages() {
  for (const HeldMessage& m : held_messages) {
    const QByteArray category = m.category.toUtf8();
    const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? nullptr : category.constData());
    if (previous_handler) {
      previous_handler(m.type, context, m.text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(m.text));
    }
  }
  held_messages.clear();
}

}  // namespace

int main(int argc, char** argv) {
  vk::PrepareHeapForThreads();
  // No window system, no message queue: the program ends at once with exit code 254.
  if (!vk::ui::DisplayAvailable()) {
    std::fprintf(stderr, "%s\n", vk::ui::kNoDisplayMessage);
    return 254;
  }
  vk::ui::Application::BeforeWindowSystem();

  previous_handler = qInstallMessageHandler(StartupMessageHandler);
  QApplication qt(argc, argv);
  qInstallMessageHandler(previous_handler);
  ReleaseHeldMessages();
  QApplication::setApplicationName(QStringLiteral("Varkolen"));
  QApplication::setQuitOnLastWindowClosed(false);

  // A drive map or program directory that can not be trusted would scan or save the
  // wrong thing: the program says why and ends before its window opens.
  if (const std::string problem = vk::StartupProblem(vk::Env::Get()); !problem.empty()) {
    std::fprintf(stderr, "varkolen: %s\n", problem.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("Varkolen"), QString::fromLocal8Bit(problem.c_str()));
    return vk::kStatusNothingScanned;
  }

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
