// Scans driven from the main window: Start Scan to the time line with the status texts,
// Stop Scan, closing during a scan, "Close Program at End", "Execute Profile at Load"
// and the minimized animation.
#include <QAction>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <cstdio>

#include "database/drive_locks.h"
#include "engine/reader.h"
#include "resources/strings/strings.h"
#include "scanner/scan.h"
#include "settings/profile.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_fixture.h"
#include "ui/message_list.h"
#include "ui/varkolen_window.h"

using vk::ui::Answer;
using vk::ui::testing::UiFixture;

namespace {

vk::Profile ScanC(uint32_t scan_options = vk::kUseMd5, uint32_t program_options = 0) {
  vk::Profile p;
  p.ScanDrives = "C";
  p.ExtensionList = {"EXE"};
  p.ScanOptions = scan_options;
  p.ProgramOptions = program_options;
  return p;
}

void MakeFiles(UiFixture& f, int n) {
  for (int i = 0; i < n; ++i)
    f.WriteDriveFile("BIN/P" + std::to_string(i) + ".EXE", std::string(100 + i, 'x'));
  f.WriteDriveFile("BIN/README.TXT", "not checked");
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return int(std::count(lines.begin(), lines.end(), line));
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Takes a run of digits from the front of s; false when there is none.
bool TakeNumber(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
  s.remove_prefix(n);
  return n > 0;
}

bool Take(std::string_view& s, std::string_view text) {
  if (s.substr(0, text.size()) != text) return false;
  s.remove_prefix(text.size());
  return true;
}

// "1234 files"
bool IsCountText(std::string_view s) { return TakeNumber(s) && Take(s, " files") && s.empty(); }

// "Time: 0h 0m 3s" with ", 512KB/s" when time elapsed.
bool IsShortTimeLine(std::string_view s) {
  if (!Take(s, "Time: 0h 0m ") || !TakeNumber(s) || !Take(s, "s")) return false;
  return s.empty() || (Take(s, ", ") && TakeNumber(s) && Take(s, "KB/s") && s.empty());
}

}  // namespace

class ScanTest : public QObject {
  Q_OBJECT

 private slots:
  void WholeScanFromStartScanToTheTimeLine() {
    UiFixture f;
    MakeFiles(f, 12);
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
    f.Start();
    f.QuickTimers();
    QAction* start = f.window()->MenuAction(107);
    QLabel* status = f.window()->status();
    f.window()->information()->AppendLines({"old line"});

    // Before the first file the status field shows the spinner.
    f.env().opens.Close();
    f.window()->Command(107);
    QVERIFY(f.window()->scan_running());
    QVERIFY(!start->isEnabled());
    QTRY_COMPARE(f.window()->information()->count(), 1);  // the scan-started line
    auto spinner = [status] {
      return status->text().size() == 1 && QString("|/-\\").contains(status->text());
    };
    QTRY_VERIFY(spinner());
    // It turns.
    const QString first_spin = status->text();
    QTRY_VERIFY(spinner() && status->text() != first_spin);

    // While files are counted: the count and " files". The scan is held at the save of
    // its database, after the last file.
    f.env().gated_write_marker = "VRKDB_C";
    f.env().writes.Close();
    f.env().opens.Open();
    QTRY_VERIFY_WITH_TIMEOUT(f.env().writes.Arrivals() == 1, 10000);
    QTRY_VERIFY(status->text().endsWith(" files"));
    QVERIFY(f.window()->scan_running());
    f.env().writes.Open();
    QVERIFY(f.WaitForScanEnd());
    QVERIFY(start->isEnabled());
    QVERIFY(!f.window()->count_timer().isActive());
    QVERIFY(!f.window()->animation_timer().isActive());
    const QString last_status = status->text();
    QVERIFY2(IsCountText(last_status.toStdString()), qPrintable(last_status));

    QTRY_VERIFY(
        !f.window()->information()->LineBytes(f.window()->information()->count() - 1).empty() &&
        StartsWith(f.window()->information()->LineBytes(f.window()->information()->count() - 1),
                   "Time: "));
    auto info = UiFixture::Lines(f.window()->information());
    QVERIFY(StartsWith(info.front(), "Scan started for drive C:, "));
    QVERIFY(!Contains(info, "old line"));
    QVERIFY(Contains(info, "Scan for drive C: ends. 12 files processed."));
    QVERIFY(Contains(info, "C:\\BIN\\P0.EXE added to database."));
    QVERIFY(StartsWith(info[info.size() - 2], "Database of drive C: SHA-256 - as loaded, "));
    QCOMPARE(int(info.size()), 1 + 12 + 1 + 1 + 1);
    QVERIFY2(IsShortTimeLine(info.back()), info.back().c_str());
    QCOMPARE(f.window()->warnings()->count(), 0);
    // After the scan the status keeps its last text: with the timers stopped, what is
    // still queued changes nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(status->text(), last_status);

    // A second scan with a report: the change goes to both lists and the report, which
    // ends with the time line.
    f.WriteDriveFile("BIN/P3.EXE", "changed contents");
    vk::testing::SetMTime(f.Drive() + "/BIN/P3.EXE", 2020, 5, 17, 10, 30, 0);
    vk::Profile& p = f.window()->profile();
    p.ScanOptions |= vk::kCreateReport;
    p.LogFileName = f.Home() + "scan.log";
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    const std::string change = "C:\\BIN\\P3.EXE checksum changed, size changed, date changed!";
    QTRY_COMPARE(UiFixture::Lines(f.window()->warnings()), std::vector<std::string>{change});
    QTRY_VERIFY(StartsWith(UiFixture::Lines(f.window()->information()).back(), "Time: "));
    const std::string report = vk::testing::ReadFile(f.Home() + "scan.log");
    QVERIFY2(report.find(change + "\r\n") != std::string::npos, report.c_str());
    QVERIFY2(report.find("\r\nTime: 0h 0m ") != std::string::npos, report.c_str());
    QVERIFY(report.size() >= 2 && report.substr(report.size() - 2) == "\r\n");
  }

  void StopScanTwiceIsHarmless() {
    UiFixture f;
    MakeFiles(f, 3);
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
    f.Start();
    const std::string terminated = vk::LoadText(vk::kTextTerminated);

    // With no scan running: the next Start Scan resets the stop request.
    f.window()->Command(109);
    f.window()->Command(109);
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    QTRY_VERIFY(StartsWith(UiFixture::Lines(f.window()->information()).back(), "Time: "));
    QVERIFY(!Contains(UiFixture::Lines(f.window()->information()), terminated));

    // Twice during a scan: it ends once, terminated. The gate holds the scan until both
    // stops are in, so the second can not come after the scan's end.
    f.env().opens.Close();
    f.env().gate_holds_through_stop = true;
    f.window()->Command(107);
    QTRY_VERIFY(f.env().opens.Arrivals() >= 1);  // files may be opened ahead, side by side
    f.window()->Command(109);
    f.window()->Command(109);
    f.env().opens.Open();
    QVERIFY(f.WaitForScanEnd());
    QTRY_VERIFY(StartsWith(UiFixture::Lines(f.window()->information()).back(), "Time: "));
    auto info = UiFixture::Lines(f.window()->information());
    QCOMPARE(Count(info, terminated), 1);
    // The file held at the gate when the stop came is abandoned.
    QCOMPARE(Count(info, "Scan for drive C: ends. 0 files processed."), 1);
    QVERIFY(f.window()->MenuAction(107)->isEnabled());
    QVERIFY(!f.window()->scan_job().context().StopRequested());
  }

  // Stop Scan while a large file is read: the status says so at once and keeps saying
  // it, the menus still work, and the file is abandoned without a line of its own.
  void StopScanDuringALargeFileShowsStoppingAndAbandonsIt() {
    UiFixture f;
    f.WriteDriveFile("BIG.EXE", std::string(3 << 20, 'b'));
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
    f.Start();
    f.QuickTimers();
    QLabel* status = f.window()->status();
    f.env().reads.Close();
    f.window()->Command(107);
    QTRY_COMPARE(f.env().reads.Arrivals(), 1);
    f.window()->Command(109);
    QCOMPARE(status->text(), QStringLiteral("Stopping..."));
    // The timers leave it alone: three ticks of each (the window's handlers run first).
    int count_ticks = 0, animation_ticks = 0;
    QObject::connect(&f.window()->count_timer(), &QTimer::timeout, [&] { ++count_ticks; });
    QObject::connect(&f.window()->animation_timer(), &QTimer::timeout, [&] { ++animation_ticks; });
    QTRY_VERIFY(count_ticks >= 3 && animation_ticks >= 3);
    QCOMPARE(status->text(), QStringLiteral("Stopping..."));
    QVERIFY(f.window()->scan_running());
    f.window()->Command(105);  // Edit Profile still opens
    QCOMPARE(f.edit_calls, 1);

    f.env().reads.Open();
    QVERIFY(f.WaitForScanEnd());
    QTRY_VERIFY(StartsWith(UiFixture::Lines(f.window()->information()).back(), "Time: "));
    auto info = UiFixture::Lines(f.window()->information());
    QVERIFY(Contains(info, "Scan for drive C: ends. 0 files processed."));
    QVERIFY(Contains(info, vk::LoadText(vk::kTextTerminated)));
    QVERIFY(!Contains(info, "C:\\BIG.EXE added to database."));
    QCOMPARE(status->text(), QStringLiteral("0 files"));
  }

  // Another scan holds drive C (a second window, cron's varkolen-cli): the scan tells
  // that it waits, and goes on once the drive is free; or a stop names the drive.
  void AScanOfABusyDriveSaysThatItWaits() {
    const std::string waiting = "Waiting for drive C:, which another scan is using...";
    for (const bool stop : {false, true}) {
      UiFixture f;
      MakeFiles(f, 2);
      f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
      // The scan's waits for the drive go by the fake clock.
      f.env().fake_clock = true;
      f.Start();
      f.QuickTimers();
      QLabel* status = f.window()->status();
      {
        const vk::MutexGuard held(vk::DriveLock('C'));
        f.window()->Command(107);
        // Past half a second of waiting the wait is told.
        for (int waited = 0; f.window()->scan_job().context().DriveWaitedFor() != 'C';
             waited += 200) {
          QVERIFY2(waited < 2000, "the wait was never told");
          QVERIFY(f.AdvanceWhenWaiting(200));
        }
        QTRY_VERIFY(Contains(UiFixture::Lines(f.window()->information()), waiting));
        QTRY_COMPARE(status->text(), QStringLiteral("Waiting..."));
        QCOMPARE(f.window()->scan_job().context().DriveWaitedFor(), 'C');
        QVERIFY(f.window()->scan_running());
        if (stop) {
          // Stopped, the scan ends while the drive is still held.
          f.window()->Command(109);
          // The stop is seen when the wait under way ends, or at once when it came
          // between two waits.
          QVERIFY(QTest::qWaitFor(
              [&] {
                (void)f.AdvanceIfWaiting(200);
                return f.window()->scan_job().ThreadEnded();
              },
              vk::testing::kEventBoundMs));
          QVERIFY(f.WaitForScanEnd());
        }
      }
      QVERIFY(f.WaitForScanEnd());
      QTRY_VERIFY(StartsWith(UiFixture::Lines(f.window()->information()).back(), "Time: "));
      const auto info = UiFixture::Lines(f.window()->information());
      QCOMPARE(Count(info, waiting), 1);
      QCOMPARE(f.window()->scan_job().context().DriveWaitedFor(), '\0');
      if (stop) {
        QVERIFY(Contains(info, "Stopped while waiting for drive C:, which another scan is using."));
        QVERIFY(Contains(info, vk::LoadText(vk::kTextTerminated)));
        QVERIFY(!Contains(info, "Scan for drive C: ends. 2 files processed."));
      } else {
        QVERIFY(Contains(info, "Scan for drive C: ends. 2 files processed."));
        QCOMPARE(status->text(), QStringLiteral("2 files"));
      }
    }
  }

  // A large file read slowly: after a second the status field shows the count and how
  // much of the file has been read; the final count has no share.
  void ALargeFileShowsHowFarItsReadingHasCome() {
    UiFixture f;
    MakeFiles(f, 2);
    const size_t size = size_t(vk::ReadProgress::kLargeFile) + (1 << 20);
    f.WriteDriveFile("BIG.EXE", std::string(size, 'b'));
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
    f.Start();
    f.QuickTimers();
    QLabel* status = f.window()->status();
    f.env().reads.Close();
    f.window()->Command(107);
    QTRY_VERIFY(f.env().reads.Arrivals() >= 1);
    const QRegularExpression with_share(QStringLiteral("^\\d+ files \u00B7 (\\d+)%$"));
    QTRY_VERIFY_WITH_TIMEOUT(with_share.match(status->text()).hasMatch(), 10000);
    const int share = with_share.match(status->text()).captured(1).toInt();
    QVERIFY2(share < 100, qPrintable(status->text()));
    f.env().reads.Open();
    QVERIFY(f.WaitForScanEnd());
    QCOMPARE(status->text(), QStringLiteral("3 files"));
    QCOMPARE(f.app()->reader().Progress().Read().serial, 0u);
  }

  // A confirmed close during a large file shows "Stopping..." before it waits, and the
  // wait ends without reading the rest of the file.
  void ClosingDuringALargeFileShowsStoppingFirst() {
    UiFixture f;
    f.WriteDriveFile("BIG.EXE", std::string(3 << 20, 'b'));
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
    f.Start();
    f.env().reads.Close();
    f.window()->Command(107);
    QTRY_COMPARE(f.env().reads.Arrivals(), 1);
    f.prompter().answers.push_back(Answer::kYes);
    QString during_wait;
    // Runs inside the close's wait; only then may the held read go on.
    QTimer::singleShot(0, f.window(), [&] {
      during_wait = f.window()->status()->text();
      f.env().reads.Open();
    });
    QVERIFY(f.window()->close());
    QCOMPARE(during_wait, QStringLiteral("Stopping..."));
    QVERIFY(f.close_accepted);
    QTRY_VERIFY(
        Contains(UiFixture::Lines(f.window()->information()), vk::LoadText(vk::kTextTerminated)));
    QVERIFY(Contains(UiFixture::Lines(f.window()->information()),
                     "Scan for drive C: ends. 0 files processed."));
    f.Stop();
  }

  // The status field ends with the final count, also when the last timer tick showed
  // an older one, and an empty scan leaves no spinner behind.
  void TheStatusEndsWithTheFinalCount() {
    UiFixture f;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
    f.Start();
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    QCOMPARE(f.window()->status()->text(), QStringLiteral("0 files"));

    MakeFiles(f, 5);
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    QCOMPARE(f.window()->status()->text(), QStringLiteral("5 files"));
  }

  void ClosingDuringAScanAndAnsweringNoLetsItGoOn() {
    UiFixture f;
    MakeFiles(f, 3);
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
    f.Start();
    f.env().opens.Close();
    f.window()->Command(107);
    f.prompter().answers.push_back(Answer::kNo);
    QVERIFY(!f.window()->close());
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextCloseDuringScan});
    QVERIFY(!f.close_accepted);
    QVERIFY(f.window()->scan_running());
    QVERIFY(!f.window()->scan_job().context().StopRequested());

    // With unsaved changes question 9 comes first; No to it asks nothing more, and Yes
    // to it goes on to question 8.
    f.window()->set_profile_changed(true);
    f.prompter().asked.clear();
    f.prompter().answers = {Answer::kNo, Answer::kYes, Answer::kNo};
    QVERIFY(!f.window()->close());
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextUnsavedProfile});
    QVERIFY(!f.window()->close());
    QCOMPARE(f.prompter().asked, (std::vector<int>{vk::kTextUnsavedProfile, vk::kTextUnsavedProfile,
                                                   vk::kTextCloseDuringScan}));
    QVERIFY(!f.close_accepted);
    QVERIFY(!f.window()->scan_job().context().StopRequested());

    f.env().opens.Open();
    QVERIFY(f.WaitForScanEnd());
    QTRY_VERIFY(StartsWith(UiFixture::Lines(f.window()->information()).back(), "Time: "));
    auto info = UiFixture::Lines(f.window()->information());
    QVERIFY(Contains(info, "Scan for drive C: ends. 3 files processed."));
    QVERIFY(!Contains(info, vk::LoadText(vk::kTextTerminated)));
  }

  void ClosingDuringAScanAndAnsweringYesStopsItAndEndsTheReport() {
    UiFixture f;
    MakeFiles(f, 3);
    vk::Profile p = ScanC(vk::kUseMd5 | vk::kCreateReport);
    p.LogFileName = f.Home() + "close.log";
    f.WriteProfile(f.Home() + "DEFAULT.PRF", p);
    f.Start();
    f.env().opens.Close();
    f.window()->Command(107);
    QTRY_COMPARE(f.window()->information()->count(), 1);
    f.prompter().answers.push_back(Answer::kYes);
    QVERIFY(f.window()->close());
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextCloseDuringScan});
    QVERIFY(f.close_accepted);
    // The wait kept the relays going: the scan's last lines are in the list.
    QTRY_VERIFY(
        Contains(UiFixture::Lines(f.window()->information()), vk::LoadText(vk::kTextTerminated)));
    const std::string report = vk::testing::ReadFile(f.Home() + "close.log");
    QVERIFY2(report.find("Execution terminated!\r\n") != std::string::npos, report.c_str());
    f.Stop();
  }

  void CloseProgramAtEndAsksAboutUnsavedChanges() {
    UiFixture f;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC(vk::kUseMd5, vk::kCloseAtEnd));
    f.Start();
    f.window()->set_profile_changed(true);
    f.prompter().answers.push_back(Answer::kNo);
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    QCOMPARE(f.prompter().asked, std::vector<int>{vk::kTextUnsavedProfile});
    QVERIFY(!f.close_accepted);
    QVERIFY(f.window()->isVisible());

    f.prompter().answers.push_back(Answer::kYes);
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    QCOMPARE(f.prompter().asked.size(), size_t(2));
    QVERIFY(f.close_accepted);
  }

  void ExecuteProfileAtLoadStartsTheScan() {
    UiFixture f;
    MakeFiles(f, 2);
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC(vk::kUseMd5, vk::kExecuteAtLoad));
    f.Start();
    // The command is posted: it runs once events are handled.
    QVERIFY(!f.window()->scan_running());
    QTRY_VERIFY(Contains(UiFixture::Lines(f.window()->information()),
                         "Scan for drive C: ends. 2 files processed."));
    QVERIFY(f.WaitForScanEnd());
  }

  void MinimizedDuringAScanTheIconAnimates() {
    UiFixture f;
    MakeFiles(f, 1);
    f.WriteProfile(f.Home() + "DEFAULT.PRF", ScanC());
    f.Start();
    f.QuickTimers();
    f.env().opens.Close();
    f.window()->Command(107);
    f.window()->showMinimized();
    QTRY_VERIFY(f.window()->isMinimized());
    const QString status = f.window()->status()->text();
    const int frame = f.window()->animation_frame();
    const qint64 icon = f.window()->windowIcon().cacheKey();
    QTRY_VERIFY((f.window()->animation_frame() - frame + 20) % 20 >= 2);
    QVERIFY(f.window()->windowIcon().cacheKey() != icon);
    // Minimized: the status field is left alone.
    QCOMPARE(f.window()->status()->text(), status);
    f.env().opens.Open();
    QVERIFY(f.WaitForScanEnd());
    f.window()->showNormal();
  }

  // In the window too: a removed file is named in Information (and the report), and a
  // damaged database is named in Warning Messages and left as it was.
  void RemovedFilesAndDamagedDatabasesAreShownInTheLists() {
    UiFixture f;
    MakeFiles(f, 2);
    const std::string report = f.Home() + "report.txt";
    vk::Profile p = ScanC(vk::kUseMd5 | 0x02 | 0x20);
    p.LogFileName = report;
    f.WriteProfile(f.Home() + "DEFAULT.PRF", p);
    f.Start();
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    QVERIFY(std::remove((f.Drive() + "/BIN/P1.EXE").c_str()) == 0);
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    const std::string removed = "C:\\BIN\\P1.EXE not found. File removed from database.";
    QTRY_VERIFY(StartsWith(UiFixture::Lines(f.window()->information()).back(), "Time: "));
    QVERIFY(Contains(UiFixture::Lines(f.window()->information()), removed));
    QCOMPARE(f.window()->warnings()->count(), 0);
    QVERIFY(vk::testing::ReadFile(report).find(removed + "\r\n") != std::string::npos);

    const std::string db = f.Home() + "VRKDB_C.DAT";
    std::string bytes = vk::testing::ReadFile(db);
    bytes.resize(bytes.size() - 5);
    vk::testing::WriteFile(db, bytes);
    f.window()->Command(107);
    QVERIFY(f.WaitForScanEnd());
    QTRY_COMPARE(UiFixture::Lines(f.window()->warnings()),
                 std::vector<std::string>{
                     "The database of drive C: can not be read; it is left unchanged."});
    QCOMPARE(vk::testing::ReadFile(db), bytes);
  }
};

QTEST_MAIN(ScanTest)
#include "ui_scan_test.moc"
