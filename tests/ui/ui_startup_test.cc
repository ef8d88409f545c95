// Start-up and shutdown of the windowed program: the start profile, the title, the
// start options, the frame placement and the window settings in VARKOLEN.INI.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/named_file.h"
#include "resources/strings/strings.h"
#include "settings/ini/varkolen_ini.h"
#include "settings/profile.h"
#include "tests/ui/ui_fixture.h"
#include "ui/font_text.h"
#include "ui/message_list.h"
#include "ui/varkolen_window.h"
#include "ui/window_placement.h"

using vk::ui::testing::UiFixture;

namespace {

vk::Profile SmallProfile(const std::string& drives, uint32_t program_options = 0) {
  vk::Profile p;
  p.ScanDrives = drives;
  p.ExtensionList = {"EXE"};
  p.ScanOptions = vk::kUseMd5;
  p.ProgramOptions = program_options;
  return p;
}

QByteArray IniValue(const std::string& home, const char* key) {
  QSettings ini(QString::fromStdString(home + vk::kIniFileName), QSettings::IniFormat);
  return ini.value(QStringLiteral("Varkolen/") + key).toByteArray();
}

bool IniHas(const std::string& home, const char* key) {
  QSettings ini(QString::fromStdString(home + vk::kIniFileName), QSettings::IniFormat);
  return ini.contains(QStringLiteral("Varkolen/") + key);
}

struct ProgramRun {
  int status = -1;  // exit code; -1 when it did not end normally
  std::string error_output;
};

// Runs a program with exactly this environment and collects its standard error. A plain
// fork, so the child execs at once whatever threads this process has.
ProgramRun RunProgram(const char* path, const std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path), nullptr};
  int err[2];
  ProgramRun run;
  if (pipe2(err, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    execve(path, argv, envp.data());
    _exit(127);
  }
  close(err[1]);
  if (pid < 0) {
    close(err[0]);
    return run;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
    run.error_output.append(buffer, size_t(n));
  close(err[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// Starts a program with this environment and returns the first line of its standard
// error, then ends it: a program that tells a problem in a message box waits there.
std::string FirstErrorLine(const char* path, const std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path), nullptr};
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    execve(path, argv, envp.data());
    _exit(127);
  }
  close(err[1]);
  std::string line;
  char c;
  while (read(err[0], &c, 1) == 1 && c != '\n') line += c;
  close(err[0]);
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return line;
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void WinPosRecordRoundTrips() {
    vk::WinPos pos{0x0003, 300, 400, -20, 100, 0, 0, 0, 0};
    auto bytes = vk::EncodeWinPos(pos);
    QCOMPARE(bytes.size(), size_t(36));
    // height at 4, width at 8, y at 12, x at 16, little-endian
    QCOMPARE(int(bytes[4]), 300 & 0xFF);
    QCOMPARE(int(bytes[5]), 300 >> 8);
    QCOMPARE(int(bytes[8]), 400 & 0xFF);
    QCOMPARE(int(bytes[12]), 0xEC);
    QCOMPARE(int(bytes[15]), 0xFF);
    QCOMPARE(int(bytes[16]), 100);
    auto back = vk::DecodeWinPos(std::string_view(reinterpret_cast<const char*>(bytes.data()), 36));
    QVERIFY(back.has_value());
    QVERIFY(*back == pos);
    QVERIFY(!vk::DecodeWinPos(std::string(35, '\0')).has_value());
  }

  void FirstStartPlacesFrameAndStoresAllThreeKeys() {
    UiFixture f;
    f.Start();
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    const int sw = desk.width(), sh = desk.height();
    // A sixth in from the left, a fifth up from the bottom, 4/6 wide, 3/5 high.
    QCOMPARE(f.window()->geometry(),
             QRect(sw / 6, sh - sh / 5 - sh * 3 / 5, sw * 4 / 6, sh * 3 / 5));
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Varkolen"));
    f.Stop();

    QVERIFY(IniHas(f.Home(), "WinPos"));
    QVERIFY(IniHas(f.Home(), "ErrorBoxFont"));
    QVERIFY(IniHas(f.Home(), "InfoBoxFont"));
    // Lists that never got a font of their own store zero bytes.
    QCOMPARE(IniValue(f.Home(), "ErrorBoxFont").size(), 0);
    QCOMPARE(IniValue(f.Home(), "InfoBoxFont").size(), 0);
    QByteArray winpos = IniValue(f.Home(), "WinPos");
    auto pos = vk::DecodeWinPos(std::string_view(winpos.constData(), size_t(winpos.size())));
    QVERIFY(pos.has_value());
    QCOMPARE(pos->x, sw / 6);
    QCOMPARE(pos->y, sh / 5);
    QCOMPARE(pos->width, sw * 4 / 6);
    QCOMPARE(pos->height, sh * 3 / 5);
  }

  void StoredWinPosCountsFromTheBottom() {
    UiFixture f;
    {
      vk::VarkolenIni ini(f.Home());
      ini.StoreWinPos(vk::WinPos{0, 300, 400, 50, 100, 0, 0, 0, 0});
      QVERIFY(ini.Sync());
    }
    f.Start();
    const int sh = QGuiApplication::primaryScreen()->geometry().height();
    QCOMPARE(f.window()->geometry(), QRect(100, sh - 50 - 300, 400, 300));
    // Moved and closed: the next start comes back at the new place.
    f.window()->setGeometry(120, 80, 500, 320);
    f.Stop();
    f.Start();
    QCOMPARE(f.window()->geometry(), QRect(120, 80, 500, 320));
  }

  void AStoredFrameIsFittedOntoTheScreensThereAre() {
    const QRect small(0, 0, 1024, 768);
    const QRect wide(1024, 0, 1920, 1080);
    const QMargins none;
    // A title bar of 22 pixels and borders of 1, as a window manager frames it.
    const QMargins framed(1, 22, 1, 1);
    struct Case {
      const char* what;
      QList<QRect> screens;
      QMargins frame;
      QRect stored, expected;
    };
    const Case cases[] = {
        {"whole on the screen", {small}, none, {100, 50, 400, 300}, {100, 50, 400, 300}},
        {"half off the right edge", {small}, none, {824, 50, 400, 300}, {624, 50, 400, 300}},
        {"far right, size kept", {small}, none, {3000, 100, 800, 600}, {224, 100, 800, 600}},
        {"above the top", {small}, none, {100, -500, 400, 300}, {100, 0, 400, 300}},
        {"larger than the screen", {small}, none, {3000, 3000, 2000, 1500}, {0, 0, 1024, 768}},
        {"on the second screen", {small, wide}, none, {2000, 100, 800, 600}, {2000, 100, 800, 600}},
        {"over the second's right edge",
         {small, wide},
         none,
         {2500, 100, 800, 600},
         {2144, 100, 800, 600}},
        {"mostly on the second", {small, wide}, none, {900, 100, 400, 300}, {1024, 100, 400, 300}},
        {"off the second's foot",
         {small, wide},
         none,
         {1500, 1000, 400, 300},
         {1500, 780, 400, 300}},
        {"on none: the first", {small, wide}, none, {5000, 100, 800, 600}, {224, 100, 800, 600}},
        {"no screens", {}, none, {5000, 100, 800, 600}, {5000, 100, 800, 600}},
        // The client at 0,0 would put the title bar above the screen.
        {"title bar above the top", {small}, framed, {0, 0, 400, 300}, {1, 22, 400, 300}},
        {"frame larger than the screen", {small}, framed, {0, 0, 900, 800}, {1, 22, 900, 745}},
        {"frame's foot below the edge",
         {small},
         framed,
         {100, 600, 400, 300},
         {100, 467, 400, 300}},
        {"framed and inside", {small}, framed, {100, 100, 400, 300}, {100, 100, 400, 300}},
    };
    for (const Case& c : cases) {
      const QRect got = vk::ui::FitOntoScreens(c.stored, c.screens, c.frame);
      QVERIFY2(got == c.expected, qPrintable(QString("%1: %2,%3 %4x%5")
                                                 .arg(c.what)
                                                 .arg(got.x())
                                                 .arg(got.y())
                                                 .arg(got.width())
                                                 .arg(got.height())));
    }
  }

  // Closed at 900x700 and opened on a smaller screen: the whole frame, title bar and
  // all, comes up on it.
  void ALargerStoredFrameKeepsItsTitleBarOnTheScreen() {
    UiFixture f;
    const QMargins frame(3, 24, 3, 3);
    f.frame_extents = [frame](const QWidget&) { return frame; };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
      vk::VarkolenIni ini(f.Home());
      // At the desktop's left edge, reaching over its top.
      const int y = screen.height() - 700 + 50;
      ini.StoreWinPos(vk::WinPos{0x0003, 700, screen.width() + 100, y, 0, 0, 0, 0, 0});
      QVERIFY(ini.Sync());
    }
    f.Start();
    const QRect outer = f.window()->geometry().marginsAdded(frame);
    QVERIFY2(screen.contains(outer), qPrintable(QString("%1,%2 %3x%4")
                                                    .arg(outer.x())
                                                    .arg(outer.y())
                                                    .arg(outer.width())
                                                    .arg(outer.height())));
    QCOMPARE(outer.topLeft(), screen.topLeft());
  }

  // The stored place of the issue report: x = 3000 on a screen of any smaller width.
  void AFrameStoredOffTheScreenComesUpOnIt() {
    UiFixture f;
    {
      vk::VarkolenIni ini(f.Home());
      ini.StoreWinPos(vk::WinPos{0x0003, 300, 400, 50, 3000, 0, 0, 0, 0});
      QVERIFY(ini.Sync());
    }
    f.Start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(screen.width() >= 400 && screen.right() < 3000);
    const QRect g = f.window()->geometry();
    QVERIFY2(
        screen.contains(g),
        qPrintable(QString("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())));
    QCOMPARE(g.size(), QSize(400, 300));
  }

  // Maximized at exit: the next start is maximized again, with the normal place behind it.
  void MaximizedComesBackWithItsNormalPlace() {
    UiFixture f;
    f.Start();
    f.window()->setGeometry(120, 80, 500, 320);
    f.window()->showMaximized();
    QTRY_VERIFY(f.window()->isMaximized());
    f.Stop();
    QByteArray winpos = IniValue(f.Home(), "WinPos");
    auto pos = vk::DecodeWinPos(std::string_view(winpos.constData(), size_t(winpos.size())));
    QVERIFY(pos.has_value());
    QCOMPARE(pos->flags, vk::kSwpSize | vk::kSwpMove | vk::kSwpMaximize);
    QCOMPARE(QSize(pos->width, pos->height), QSize(500, 320));

    f.Start();
    QVERIFY(f.window()->isMaximized());
    QCOMPARE(f.window()->normalGeometry(), QRect(120, 80, 500, 320));
    f.window()->showNormal();
    QTRY_COMPARE(f.window()->geometry(), QRect(120, 80, 500, 320));
    f.Stop();
    // Normal at exit: stored without the flag, and the next start is normal.
    winpos = IniValue(f.Home(), "WinPos");
    pos = vk::DecodeWinPos(std::string_view(winpos.constData(), size_t(winpos.size())));
    QVERIFY(pos.has_value());
    QCOMPARE(pos->flags, vk::kSwpSize | vk::kSwpMove);
    f.Start();
    QVERIFY(!f.window()->isMaximized());
  }

  void FontsAreRestoredAndStoredAsTheyWere() {
    UiFixture f;
    {
      vk::VarkolenIni ini(f.Home());
      ini.StoreFont(vk::kErrorBoxFontKey, std::string("12.WarpSans Bold\0", 17));
      ini.StoreFont(vk::kInfoBoxFontKey, "");
    }
    f.Start();
    QFont warn = f.window()->warnings()->font();
    QCOMPARE(warn.pointSize(), 12);
    QVERIFY(warn.bold());
    // The information list inherits the window font "9.WarpSans Bold".
    QFont info = f.window()->information()->font();
    QCOMPARE(info.pointSize(), 9);
    QVERIFY(info.bold());
    QCOMPARE(info.family(), QStringLiteral("WarpSans"));

    // "Font..." on the information list gives it a font of its own.
    QFont chosen(QStringLiteral("DejaVu Sans"), 14);
    f.prompter().fonts.push_back(chosen);
    f.window()->information()->ChooseFont();
    QCOMPARE(f.window()->information()->font().pointSize(), 14);
    // The dialog's caption names the list it is for.
    f.window()->warnings()->ChooseFont();  // cancelled: no font given
    QCOMPARE(f.prompter().font_captions,
             (std::vector<QString>{"Information Font", "Warning Messages Font"}));
    QCOMPARE(f.window()->warnings()->font().pointSize(), 12);
    f.Stop();

    QCOMPARE(IniValue(f.Home(), "ErrorBoxFont"), QByteArray("12.WarpSans Bold\0", 17));
    QCOMPARE(IniValue(f.Home(), "InfoBoxFont"), QByteArray("14.DejaVu Sans\0", 15));
  }

  void FontTextsParse() {
    struct Case {
      const char* text;
      int size;
      const char* family;
      bool bold, italic;
    } cases[] = {
        {"9.WarpSans Bold", 9, "WarpSans", true, false},
        {"10.System Monospaced", 10, "System Monospaced", false, false},
        {"8.Helv Bold Italic", 8, "Helv", true, true},
    };
    for (const Case& c : cases) {
      auto font = vk::ui::FontFromText(c.text);
      QVERIFY2(font.has_value(), c.text);
      QCOMPARE(font->pointSize(), c.size);
      QCOMPARE(font->family(), QString::fromLatin1(c.family));
      QCOMPARE(font->bold(), c.bold);
      QCOMPARE(font->italic(), c.italic);
      QCOMPARE(vk::ui::FontText(*font), std::string(c.text));
    }
    for (const char* bad : {"", "WarpSans", ".Face", "9.", "x.Face"})
      QVERIFY2(!vk::ui::FontFromText(bad).has_value(), bad);
  }

  // The font dialog starts at a face it lists, in the style drawn, so that pressing OK
  // without a change keeps the font as it looks (bold stays bold). Where the face has no
  // style of the slant asked for, the start is the face's nearest style of the other
  // (tests/ui/fonts tries that on a machine that has no italic face at all).
  void FontDialogStartsAtTheFaceDrawn() {
    vk::ui::InstallFontSubstitutes();
    for (const char* text :
         {"9.WarpSans Bold", "10.System Monospaced", "12.DejaVu Sans Bold Italic"}) {
      const QFont original = *vk::ui::FontFromText(text);
      const QFont start = vk::ui::FontDialogStart(original);
      const QString style = QFontDatabase::styleString(start);
      QVERIFY2(QFontDatabase::families().contains(start.family()), text);
      QVERIFY2(QFontDatabase::styles(start.family()).contains(style), text);
      QCOMPARE(start.family(), QFontInfo(original).family());
      QCOMPARE(start.pointSize(), original.pointSize());
      QCOMPARE(QFontDatabase::bold(start.family(), style), original.bold());
      // Italic or oblique: QFontDatabase::italic() knows italic only.
      auto slanted = [&](const QString& face_style) {
        return QFontDatabase::font(start.family(), face_style, start.pointSize()).style() !=
               QFont::StyleNormal;
      };
      QCOMPARE(slanted(style), start.italic());
      bool has_slant = false;
      for (const QString& other : QFontDatabase::styles(start.family()))
        has_slant |= slanted(other) == original.italic();
      if (has_slant) QCOMPARE(start.italic(), original.italic());
    }
  }

  void DefaultProfileLoadsWithoutArguments() {
    UiFixture f;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", SmallProfile("D"));
    f.Start();
    QCOMPARE(f.window()->profile().ScanDrives, std::string("D"));
    QCOMPARE(f.window()->profile().ExtensionList, std::vector<std::string>{"EXE"});
    // DEFAULT.PRF names no profile: the title stays.
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Varkolen"));
    QVERIFY(f.window()->profile_name().empty());
  }

  void WithoutDefaultProfileTheBuiltInDefaultsStay() {
    UiFixture f;
    f.Start();
    const vk::Profile& p = f.window()->profile();
    QVERIFY(p.ExtensionList.empty());  // every file
    QVERIFY(p.ExcludeList.empty());
    QCOMPARE(p.ScanOptions, uint32_t(0x10));
    QCOMPARE(p.ProgramOptions, uint32_t(0x02));
    QCOMPARE(p.ScanDrives, std::string("C"));
  }

  void ArgumentLoadsItsProfileAndNamesItInTheTitle() {
    UiFixture f;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", SmallProfile("D"));
    const std::string night = f.Home() + "night";
    f.WriteProfile(night + ".PRF", SmallProfile("CE"));
    f.Start({night});
    QCOMPARE(f.window()->profile().ScanDrives, std::string("CE"));
    QCOMPARE(f.window()->windowTitle(), QString::fromStdString("Varkolen - " + night));
    QCOMPARE(f.window()->profile_name(), night);
  }

  // A number key whose text is not a number is told in one box as the profile loads,
  // at start-up and on Open, before anything runs with it.
  void AProfileValueThatIsNotANumberIsToldOnLoad() {
    UiFixture f;
    // Execute Profile at Load in a text the old reader took for 0 would not run it.
    vk::testing::WriteFile(f.Home() + "DEFAULT.PRF",
                           "[Varkolen]\r\nNumExtensions=0\r\nProgramOptions=4x\r\nScanDrives=C\r\n"
                           "ScanOptions=sixteen\r\n");
    f.Start();
    QCOMPARE(f.prompter().notified, std::vector<int>{vk::kTextProfileBadValue});
    QCOMPARE(f.prompter().notified_texts.back(),
             std::string("The profile value ScanOptions=sixteen is not a number.\n"
                         "The profile value ProgramOptions=4x is not a number."));

    const std::string clean = f.Home() + "clean.PRF";
    f.WriteProfile(clean, SmallProfile("C"));
    f.prompter().files.push_back(clean);
    f.window()->Command(102);
    QCOMPARE(f.prompter().notified.size(), size_t(1));  // nothing to tell

    const std::string bad = f.Home() + "bad.PRF";
    vk::testing::WriteFile(bad, "[Varkolen]\r\nNumExcludes=two\r\nScanDrives=C\r\n");
    f.prompter().files.push_back(bad);
    f.window()->Command(102);
    QCOMPARE(f.prompter().notified.size(), size_t(2));
    QCOMPARE(f.prompter().notified_texts.back(),
             std::string("The profile value NumExcludes=two is not a number."));
    QCOMPARE(f.window()->windowTitle(), QString::fromStdString("Varkolen - " + bad));
  }

  void ArgumentNamingAMissingProfileCreatesItEmpty() {
    UiFixture f;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", SmallProfile("D"));
    const std::string name = f.Home() + "fresh";
    f.Start({name});
    const vk::Profile& p = f.window()->profile();
    QVERIFY(p.ScanDrives.empty());
    QVERIFY(p.ExtensionList.empty());
    QCOMPARE(p.ScanOptions, uint32_t(0));
    QCOMPARE(p.ProgramOptions, uint32_t(0));
    QVERIFY(QFile::exists(QString::fromStdString(name + ".PRF")));
    QCOMPARE(f.window()->windowTitle(), QString::fromStdString("Varkolen - " + name));
  }

  void ArgumentThatCannotLoadKeepsTheDefaults() {
    UiFixture f;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", SmallProfile("D"));
    f.Start({f.Home() + "no-such-dir/x"});
    // DEFAULT.PRF is ignored even though the argument failed.
    QVERIFY(f.window()->profile().ScanDrives != "D");
    QCOMPARE(f.window()->windowTitle(), QStringLiteral("Varkolen"));
    QVERIFY(f.window()->profile_name().empty());
  }

  // Without a window system there is no message queue: one line, exit code 254, and
  // nothing of the program's own is written.
  void WithoutAWindowSystemTheProgramEndsWith254_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no display named") << QString() << QString() << QString();
    QTest::newRow("platform that cannot start")
        << QStringLiteral("no-such-platform") << QString() << QStringLiteral("no-such-platform");
    // A display whose socket can not exist.
    QTest::newRow("display that can not be reached")
        << QStringLiteral("xcb") << QStringLiteral("/nonexistent/varkolen:0")
        << QStringLiteral("could not connect to display /nonexistent/varkolen:0");
  }
  void WithoutAWindowSystemTheProgramEndsWith254() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, reason);
    UiFixture f;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
          entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("VARKOLEN_HOME="))
        continue;
      env.emplace_back(entry);
    }
    if (!platform.isEmpty()) env.push_back("QT_QPA_PLATFORM=" + platform.toStdString());
    if (!display.isEmpty()) env.push_back("DISPLAY=" + display.toStdString());
    env.push_back("VARKOLEN_HOME=" + f.Home());
    const ProgramRun run = RunProgram(VARKOLEN_PROGRAM, env);
    QCOMPARE(run.status, 254);
    QVERIFY2(run.error_output.find("varkolen-cli scan") != std::string::npos,
             run.error_output.c_str());
    // The program's line alone, naming the reason; none of Qt's lines about plugins.
    const size_t newline = run.error_output.find('\n');
    QVERIFY2(newline == run.error_output.size() - 1, run.error_output.c_str());
    QVERIFY2(run.error_output.find(reason.toStdString()) != std::string::npos,
             run.error_output.c_str());
    QVERIFY(!IniHas(f.Home(), "WinPos"));
  }

  // A drives file that gives no drive: the program says so (on standard error and in a
  // message box) before its window opens, and keeps nothing.
  void ADrivesFileThatGivesNoDriveIsToldBeforeTheWindowOpens() {
    UiFixture f;
    const std::string config = f.Home() + "config";
    std::filesystem::create_directories(config + "/varkolen");
    std::ofstream(config + "/varkolen/drives") << "C = /\n";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("VARKOLEN_DRIVES=") || entry.starts_with("XDG_CONFIG_HOME=") ||
          entry.starts_with("VARKOLEN_HOME="))
        continue;
      env.emplace_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + config);
    env.push_back("VARKOLEN_HOME=" + f.Home());
    QCOMPARE(FirstErrorLine(VARKOLEN_PROGRAM, env),
             "varkolen: The drives file " + config +
                 "/varkolen/drives gives no valid drive; each of its lines names one as C=/path.");
    QVERIFY(!std::filesystem::exists(f.Home() + vk::kIniFileName));
  }

  // Qt would open a FIFO in the settings file's place and wait, or read a huge file
  // whole: such a file is left alone and the defaults apply.
  void ASettingsFileThatIsNoSmallRegularFileIsLeftAlone() {
    UiFixture f;
    const std::string path = f.Home() + vk::kIniFileName;
    QCOMPARE(mkfifo(path.c_str(), 0600), 0);
    {
      vk::VarkolenIni ini(f.Home());
      QVERIFY(!ini.QueryWinPos().has_value());
      ini.StoreWinPos(vk::WinPos{0, 300, 400, 50, 100, 0, 0, 0, 0});
      QVERIFY(!ini.Sync());
    }
    struct stat st;
    QCOMPARE(lstat(path.c_str(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    std::filesystem::remove(path);
    const std::string big = "[Varkolen]\n" + std::string(vk::kNamedFileLimit, ';');
    std::ofstream(path) << big;
    {
      vk::VarkolenIni ini(f.Home());
      QVERIFY(!ini.QueryFont(vk::kInfoBoxFontKey).has_value());
      ini.StoreFont(vk::kInfoBoxFontKey, "10.Sans");
      QVERIFY(!ini.Sync());
    }
    QCOMPARE(std::filesystem::file_size(path), big.size());
  }

  void RunMinimizedStoresFontsButNoWinPos() {
    UiFixture f;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", SmallProfile("C", vk::kRunMinimized));
    f.Start();
    QVERIFY(f.window()->started_minimized());
    QVERIFY(f.window()->isMinimized());
    f.Stop();
    QVERIFY(!IniHas(f.Home(), "WinPos"));
    QVERIFY(IniHas(f.Home(), "ErrorBoxFont"));
    QVERIFY(IniHas(f.Home(), "InfoBoxFont"));
  }
};

QTEST_MAIN(StartupTest)
#include "ui_startup_test.moc"
