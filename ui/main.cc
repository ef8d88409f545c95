// The windowed program.
#include <QApplication>
#include <QMessageBox>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    std::fprintf(stderr,
                 "varkolen: cannot start the window system (%s); "
                 "`varkolen-cli scan` runs scans without one.\n",
                 qPrintable(reason.section(QLatin1Char('\n'), 0, 0).trimmed()));
    std::_Exit(254);
  }
  held_messages.push_back(
      {type, QString::fromUtf8(context.category ? context.category : ""), text});
}

// The window system has started: the messages held back go out as they would have.
void ReleaseHeldMessages() {
  for (const HeldMessage& m : held_messages) {
    const QByteArray category = m.category.toUtf8();
    const QMessageLogContext context(nullptr, 0, nullptr,
                                     category.isEmpty() ? nullptr : category.constData());
    if (previous_handler) {
      previous_handler(m.type, context, m.text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(m.text));
    }
  }
  held_messages.clear();
}

constexpr char kUsage[] = "usage: varkolen [PROFILE]\n";
constexpr char kHelp[] =
    "usage: varkolen [PROFILE]\n"
    "Opens the Varkolen window, with the settings of PROFILE (a .PRF file) when one is\n"
    "named. varkolen-cli does the same work without a window.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// --help and --version are answered before the window system is asked for, so they work
// on a server and in a script.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::fputs("varkolen " VARKOLEN_VERSION "\n", stdout);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  vk::PrepareHeapForThreads();
  if (const std::optional<int> answered = AnswerHelpOrVersion(argc, argv)) return *answered;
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
    QMessageBox::critical(nullptr, QStringLiteral("Varkolen"),
                          QString::fromLocal8Bit(problem.c_str()));
    return vk::kStatusNothingScanned;
  }

  vk::ui::Application::Options options;
  // Qt has taken its own options out of argv; at most one argument remains for us. One
  // that looks like an option is never taken for a profile (which would be created in
  // the current directory); after "--" it is a name like any other.
  bool names_only = false;
  for (int i = 1; i < argc && options.arguments.empty(); ++i) {
    const std::string_view arg = argv[i];
    if (!names_only && arg == "--") {
      names_only = true;
      continue;
    }
    if (!names_only && arg.starts_with('-')) {
      std::fprintf(stderr, "varkolen: unknown option %s.\n%s", argv[i], kUsage);
      return 2;
    }
    options.arguments.emplace_back(arg);
  }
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
