// The texts of a scan: the string table, the line builders, the clock and the status.
#include <gtest/gtest.h>

#include <string>

#include "platform/local_time.h"
#include "resources/strings/strings.h"
#include "scanner/scan.h"
#include "scanner/scan_lines.h"

namespace vk {
namespace {

// The texts come back raw: the leading space that parts a text from the path before it, the % that
// stands for the drive letter and the ~ all stay in place, so callers have to fill in or interpret
// them.
TEST(StringTable, TextsAreLoadedByNumberExactly) {
  EXPECT_EQ(LoadText(1), " checksum changed");
  EXPECT_EQ(LoadText(6), "Scan for drive %: ends.");
  EXPECT_EQ(LoadText(11), "An error has occured during export!");
  EXPECT_EQ(LoadText(18), " can not be accessed. Error code: ");
  EXPECT_EQ(LoadText(26), "~Add to Database & Dismiss");
  EXPECT_EQ(LoadText(29), " is longer than 4096 characters and can not be checked.");
  EXPECT_EQ(LoadText(36), "The report file could not be written completely!");
  // A number without a text gives an empty string rather than a failure, both outside the range
  // (-1, 0, 37) and in the gaps within it (24, 25, 28).
  for (int missing : {0, 24, 25, 28, 37, -1}) EXPECT_EQ(LoadText(missing), "") << missing;
}

TEST(ScanLines, LinesAreComposedFromTheirTexts) {
  EXPECT_EQ(ScanStartedLine('D', "21.12.1999, 14:05"),
            "Scan started for drive D:, 21.12.1999, 14:05.");
  // The % of text 6 has become the drive letter here, and the count follows as a sentence of its
  // own.
  EXPECT_EQ(DriveClosingLine('C', 1234), "Scan for drive C: ends. 1234 files processed.");
  EXPECT_EQ(DriveClosingLine('E', 0), "Scan for drive E: ends. 0 files processed.");
  EXPECT_EQ(TerminatedLine(), "Execution terminated!");
  EXPECT_EQ(AddedLine("C:\\A.EXE"), "C:\\A.EXE added to database.");
  EXPECT_EQ(MissingLine("C:\\A.EXE"), "C:\\A.EXE not found. File removed from database.");
  EXPECT_EQ(AccessErrorLine("C:\\A.EXE", 2), "C:\\A.EXE can not be accessed. Error code: 2");
  EXPECT_EQ(AccessErrorLine("C:\\A.EXE", -95), "C:\\A.EXE can not be accessed. Error code: -95");
  // A name with control characters can neither end its line nor start another.
  const std::string odd = "C:\\a/b\nC:\\x\rb\x01.exe\xC2\x85";
  // Each control character becomes one question mark, and the two bytes C2 85, a single control
  // character in UTF-8, give one mark and not two. The slash and backslashes stay.
  EXPECT_EQ(AddedLine(odd), "C:\\a/b?C:\\x?b?.exe? added to database.");
  EXPECT_EQ(MissingLine(odd), "C:\\a/b?C:\\x?b?.exe? not found. File removed from database.");
  EXPECT_EQ(AccessErrorLine(odd, 13), "C:\\a/b?C:\\x?b?.exe? can not be accessed. Error code: 13");
  // The fixed part is taken from the table, so this checks only how the name is cleaned and
  // joined.
  EXPECT_EQ(NewNotAddedLine(odd), "C:\\a/b?C:\\x?b?.exe?" + LoadText(kTextNewNotAdded));
  EXPECT_EQ(NotFoundLine(odd), "C:\\a/b?C:\\x?b?.exe?" + LoadText(kTextNotFound));
  EXPECT_EQ(SearchErrorLine("C:\\d\x7f", 5), "C:\\d? can not be searched. Error code: 5");
  EXPECT_EQ(ReportOpenFailureLine(), "The report file could not be opened!");
  EXPECT_EQ(ReportWriteFailureLine(), "The report file could not be written completely!");
  EXPECT_EQ(SearchErrorLine("D:\\SUB", 13), "D:\\SUB can not be searched. Error code: 13");
  EXPECT_EQ(LockFailedLine("/var/lib/varkolen/VRKDB_C.LCK", 21),
            "/var/lib/varkolen/VRKDB_C.LCK can not be locked; its drive is left unchanged. Error "
            "code: 21");
  EXPECT_EQ(DatabaseFullLine('D'),
            "The database of drive D: can not hold more files; the scan ends.");
  EXPECT_EQ(DatabaseNotSavedLine('E'),
            "The database of drive E: can not be saved; it keeps the values of the last scan.");
}

TEST(ScanLines, TheTimeLineShowsTheRateOnlyAfterAWholeSecond) {
  Elapsed e;
  // With zero whole seconds there is nothing to divide by, so the rate is left out.
  EXPECT_EQ(TimeLine(e, 5000), "Time: 0h 0m 0s");
  e = {0, 3, 7, 187};
  // The second argument counts units of 512 bytes: 191488 / 2 = 95744 KB, and over 187 seconds
  // that is 512 KB/s.
  EXPECT_EQ(TimeLine(e, 191488), "Time: 0h 3m 7s, 512KB/s");
  e = {1, 0, 1, 3601};
  EXPECT_EQ(TimeLine(e, 7201), "Time: 1h 0m 1s, 0KB/s");  // rounded down
}

TEST(ElapsedClock, TimeOfDayOnlyWithOneWrapPastMidnight) {
  struct Case {
    int h1, m1, s1, h2, m2, s2;
    int hours, minutes, seconds, total;
  };
  // In order: a borrow across minutes and hours, a wrap past midnight (10 - 86390 + 86400 = 20),
  // equal times that give 0 and not a full day, and the longest span that can be told.
  const Case cases[] = {
      {10, 20, 50, 11, 20, 10, 0, 59, 20, 3560},
      {23, 59, 50, 0, 0, 10, 0, 0, 20, 20},
      {8, 0, 0, 8, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 23, 59, 59, 23, 59, 59, 86399},
  };
  for (const Case& c : cases) {
    LocalTime a, b;
    // The start's hundredths must not shorten the result: the first case still gives 20 seconds,
    // not 19.
    a.hour = c.h1, a.minute = c.m1, a.second = c.s1, a.hundredths = 99;
    b.hour = c.h2, b.minute = c.m2, b.second = c.s2;
    const Elapsed e = ElapsedBetween(a, b);
    EXPECT_EQ(e.hours, c.hours);
    EXPECT_EQ(e.minutes, c.minutes);
    EXPECT_EQ(e.seconds, c.seconds);
    EXPECT_EQ(e.total_seconds, c.total);
  }
}

TEST(StatusTexts, CountAndSpinner) {
  EXPECT_EQ(CountText(1234), "1234 files");
  EXPECT_EQ(CountText(1), "1 files");
  const std::string frames = "|/-\\|/-\\";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(SpinnerChar(i), frames[i]) << i;
  // The index wraps around: 19 leaves 3 when divided by 4, the backslash frame.
  EXPECT_EQ(SpinnerChar(19), '\\');
}

}  // namespace
}  // namespace vk
