// The pieces of Lorvane that need no disk: switches, the split of the specification,
// the value texts and the table layout.
#include <gtest/gtest.h>

#include <algorithm>

#include "lister/command_line.h"
#include "lister/file_list.h"
#include "lister/lorvane.h"
#include "platform/local_time.h"
#include "tests/lister/lister_test_env.h"

namespace vk {
namespace {

// A row pairs arguments, given without the program name, with the whole switch set expected, so a
// word that turns on something extra fails as surely as one that is ignored.
struct SwitchCase {
  std::vector<std::string> args;
  ListerSwitches expected;
};

// The order is Full, Recurse, size, date, CRC, MD5: Sw(0, 1, 0, 1, 0, 0) asks for Recurse and
// ShowDate. With six bools side by side, two swapped arguments still compile.
ListerSwitches Sw(bool full, bool s, bool size, bool date, bool crc, bool md5) {
  ListerSwitches w;
  w.Full = full;
  w.Recurse = s;
  w.ShowSize = size;
  w.ShowDate = date;
  w.ShowCrc = crc;
  w.ShowMd5 = md5;
  return w;
}

TEST(LorvaneSwitches, TableOfArguments) {
  // The leading "x" takes the place of the specification, so the word under test stands second. MD
  // is enough for ShowMd5 while /SIZ gives nothing, and ALL turns on the four columns but neither
  // Full nor Recurse.
  const SwitchCase cases[] = {
      {{"/size"}, Sw(0, 0, 1, 0, 0, 0)},
      {{"x", "SIZE"}, Sw(0, 0, 1, 0, 0, 0)},
      {{"x", "/SIZE"}, Sw(0, 0, 1, 0, 0, 0)},
      {{"x", "-SIZE"}, Sw(0, 0, 0, 0, 0, 0)},
      {{"x", "/SIZ"}, Sw(0, 0, 0, 0, 0, 0)},
      {{"x", "SIZES", "//SIZE", "/ SIZE"}, Sw(0, 0, 0, 0, 0, 0)},
      {{"x", "MD"}, Sw(0, 0, 0, 0, 0, 1)},
      {{"x", "md5"}, Sw(0, 0, 0, 0, 0, 1)},
      {{"x", "crc"}, Sw(0, 0, 0, 0, 1, 0)},
      {{"x", "/Crc32"}, Sw(0, 0, 0, 0, 1, 0)},
      {{"x", "date", "s"}, Sw(0, 1, 0, 1, 0, 0)},
      {{"x", "ALL"}, Sw(0, 0, 1, 1, 1, 1)},
      {{"/all"}, Sw(0, 0, 1, 1, 1, 1)},
      {{"x", "/full"}, Sw(1, 0, 0, 0, 0, 0)},
      // The specification is tested against the names too.
      {{"SIZE"}, Sw(0, 0, 1, 0, 0, 0)},
      {{"S"}, Sw(0, 1, 0, 0, 0, 0)},
  };
  for (const SwitchCase& c : cases) {
    // The fields are compared one by one, so a switch added to ListerSwitches needs its own line
    // here as well as a parameter in Sw.
    const ListerSwitches got = ParseSwitches(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.Full, c.expected.Full) << what;
    EXPECT_EQ(got.Recurse, c.expected.Recurse) << what;
    EXPECT_EQ(got.ShowSize, c.expected.ShowSize) << what;
    EXPECT_EQ(got.ShowDate, c.expected.ShowDate) << what;
    EXPECT_EQ(got.ShowCrc, c.expected.ShowCrc) << what;
    EXPECT_EQ(got.ShowMd5, c.expected.ShowMd5) << what;
  }
}

TEST(LorvaneSwitches, FirstArgumentIsTheSpecificationUnlessItHoldsASlash) {
  // A "/" inside the argument empties the specification just as one at the front does, as the path
  // with X/Y shows. SIZE comes back as a specification although ParseSwitches takes it for a
  // switch too.
  EXPECT_EQ(SpecificationArgument({}), "");
  EXPECT_EQ(SpecificationArgument({"/ALL"}), "");
  EXPECT_EQ(SpecificationArgument({"C:\\X/Y\\*"}), "");
  EXPECT_EQ(SpecificationArgument({"SIZE", "ALL"}), "SIZE");
  EXPECT_EQ(SpecificationArgument({"C:\\OS2\\*.DLL", "/ALL"}), "C:\\OS2\\*.DLL");
}

TEST(LorvaneSpecification, Split) {
  struct Case {
    const char* spec;
    const char* file_spec;
    const char* mask;
  } cases[] = {
      {"", "", "*"},
      {"C:\\OS2\\*.DLL", "C:\\OS2\\", "*.DLL"},
      {"*.EXE", "", "*.EXE"},
      {"C:\\OS2\\", "C:\\OS2\\", "*"},
      {"C:*.TXT", "C:", "*.TXT"},
      {"C:\\A?C\\X", "C:\\A?C\\", "X"},
      {"SUB/DIR/A?.*", "SUB/DIR/", "A?.*"},      // a relative path is a host path
      {"SUB\\DIR\\A?.*", "", "SUB\\DIR\\A?.*"},  // whose "\" is part of a name
      {"\\DIR\\A/B*", "\\DIR\\", "A/B*"},        // from the host's root, in system form
      {"/opt/lorvane/bin/*", "/opt/lorvane/bin/", "*"},
      {"C:\\X\\README", "C:\\X\\README", "*"},   // no wildcard: kept whole
      {"C:\\X\\at-08:*", "C:\\X\\", "at-08:*"},  // a colon inside a name
      {"b:*.tar", "b:", "*.tar"},
  };
  for (const Case& c : cases) {
    // The split works on the text: C:\A?C\X is cut after its last "\", so the wildcard stays in
    // the directory part and the mask is the plain X. Whether a path without wildcards is a file
    // or a directory is settled later, by ReadCommandLine.
    const SpecParts parts = SplitSpecification(c.spec);
    EXPECT_EQ(parts.FileSpec, c.file_spec) << c.spec;
    EXPECT_EQ(parts.FileMask, c.mask) << c.spec;
  }
}

TEST(LorvaneSpecification, ResolvedAgainstTheDisk) {
  // The fixture puts drive C over a temporary tree and installs its Env; the file and the
  // directory must be there before the command line is read, since the answers depend on them.
  testing::LorvaneFixture fx;
  testing::WriteFile(fx.C("X/README"), "r");
  testing::MakeDirs(fx.C("X/SUB"));
  Env& env = fx.env();

  ListerSettings s = ReadCommandLine({"C:\\X\\README"}, env);
  EXPECT_TRUE(s.SingleFile);
  EXPECT_EQ(s.SingleFileName, "C:\\X\\README");

  s = ReadCommandLine({"C:\\X\\SUB"}, env);  // a directory without the final "\"
  EXPECT_FALSE(s.SingleFile);
  EXPECT_EQ(s.Parts.FileSpec, "C:\\X\\SUB\\");
  EXPECT_EQ(s.Parts.FileMask, "*");

  s = ReadCommandLine({"C:\\X\\GONE"}, env);  // names nothing: an empty listing
  EXPECT_FALSE(s.SingleFile);
  EXPECT_EQ(s.Parts.FileSpec, "C:\\X\\GONE\\");

  s = ReadCommandLine({"FULL"}, env);  // FULL given as the specification is a name
  EXPECT_EQ(s.Parts.FileSpec, "FULL/");

  // A relative specification is a host path; the "\" typed for its separator (a "/"
  // would make it a switch) stands for "/".
  s = ReadCommandLine({"SUB\\DIR\\A?.*"}, env);
  EXPECT_EQ(s.Parts.FileSpec, "SUB/DIR/");
  EXPECT_EQ(s.Parts.FileMask, "A?.*");

  // "/FULL" holds a slash, so there is no specification and FULL acts as the switch: the program
  // directory is listed, which is home/ in the fixture.
  s = ReadCommandLine({"/FULL", "S"}, env);
  EXPECT_EQ(s.Parts.FileSpec, fx.dir() / "home/");
  EXPECT_EQ(s.Parts.FileMask, "*");
  EXPECT_TRUE(s.Switches.Recurse);

  s = ReadCommandLine({"C:\\X\\*", "FULL"}, env);  // FULL only without a specification
  EXPECT_EQ(s.Parts.FileSpec, "C:\\X\\");
}

// The seconds may be left out because DateText shows hours and minutes only; the midnight case
// passes 58 to show that they are dropped.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second = 0) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return PackTime(t);
}

// A one-digit hour is padded with a blank, which keeps the text at 21 characters, the width the
// table's Date column counts on. Hours 0 and 12 both print as 12, and 13 becomes 1 PM.
TEST(LorvaneTexts, Date) {
  EXPECT_EQ(DateText(Packed(1996, 3, 7, 21, 5)), "03/07/1996 ( 9:05 PM)");
  EXPECT_EQ(DateText(Packed(2024, 12, 31, 0, 0, 58)), "12/31/2024 (12:00 AM)");  // midnight
  EXPECT_EQ(DateText(Packed(2024, 1, 2, 12, 0)), "01/02/2024 (12:00 PM)");       // noon
  EXPECT_EQ(DateText(Packed(2024, 1, 2, 13, 5)), "01/02/2024 ( 1:05 PM)");
  EXPECT_EQ(DateText(Packed(2024, 1, 2, 11, 59)), "01/02/2024 (11:59 AM)");
  EXPECT_EQ(DateText(Packed(1980, 1, 1, 0, 0)), "01/01/1980 (12:00 AM)");
  EXPECT_EQ(DateText(Packed(2107, 12, 31, 23, 59)), "12/31/2107 (11:59 PM)");
  // The year is counted from 1980 while month and day show as stored, hence 00/00 beside a
  // plausible year.
  EXPECT_EQ(DateText(0), "00/00/1980 (12:00 AM)");  // a time that could not be packed
}

TEST(LorvaneTexts, SizeIsTheTrueSize) {
  EXPECT_EQ(SizeText(0), "0");
  EXPECT_EQ(SizeText(999999999), "999999999");
  // Ten digits are one more than the table's size column holds; the number is still written in
  // full.
  EXPECT_EQ(SizeText(1000000000), "1000000000");
  EXPECT_EQ(SizeText(5000000000ull), "5000000000");  // beyond 32 bits
}

// A list filled by hand, for the layout of the table.
class LorvaneTable : public ::testing::Test {
 protected:
  void Add(std::string name, uint64_t size, uint32_t crc, uint32_t time) {
    ListedFile& f = list_.Files().emplace_back();
    f.Name = std::move(name);
    // With HasValues set the table prints the values given here, though no file of that name
    // exists.
    f.HasValues = true;
    f.Size = size;
    f.Values.FileSize = static_cast<int32_t>(size);
    f.Values.Crc32 = crc;
    f.Values.FileTime = time;
    // Multiples of 17 are the bytes 0x00, 0x11 up to 0xFF, so a byte lost or out of order shows at
    // once in the printed digits.
    for (int i = 0; i < 16; ++i) f.Values.Md5[i] = static_cast<uint8_t>(i * 17);
  }
  std::string Table(const ListerSwitches& sw) {
    std::string text;
    // The largest size_t as the limit means that no write is refused.
    testing::StringFile file(&text, static_cast<size_t>(-1), 0);
    OutputBuffer out(&file);
    WriteTable(list_, sw, out);
    // The text is complete only after Close, because the buffer holds bytes back until then.
    EXPECT_EQ(out.Close(), 0);
    return text;
  }

  testing::TempDir dir_;
  // Members are built in the order of declaration, and list_ takes reader_, so the reader must
  // stay above it.
  LorvaneReader reader_;
  FileList list_{reader_, true};
};

TEST_F(LorvaneTable, AllColumns) {
  Add("C:\\X\\LONGNAME.TXT", 9, 0x0A1B2C3D, Packed(1996, 3, 7, 21, 5));
  Add("C:\\X\\B", 123456789, 0xCBF43926, Packed(2000, 1, 1, 0, 0));
  // W is the length of the longest name, C:\X\LONGNAME.TXT. The column is W plus one blank, 18
  // characters, of which "Name" fills 4 and the 14 blanks the rest.
  const std::string name_col = "Name" + std::string(17 - 3, ' ');  // W = 17
  EXPECT_EQ(Table(Sw(0, 0, 1, 1, 1, 1)), name_col +
                                             "Size      Date                  CRC32    MD5\r\n"
                                             "\r\n"
                                             "C:\\X\\LONGNAME.TXT         9 03/07/1996 ( 9:05 PM) "
                                             "0A1B2C3D 00112233445566778899AABBCCDDEEFF\r\n"
                                             "C:\\X\\B            123456789 01/01/2000 (12:00 AM) "
                                             "CBF43926 00112233445566778899AABBCCDDEEFF\r\n"
                                             "\r\n"
                                             "2 Files\r\n");
}

// The size column is 9 wide plus a blank. 1000000000 has ten digits, so its CRC starts one place
// further right than the CRC of the row below, and no digit is lost.
TEST_F(LorvaneTable, WideTextShiftsTheRestOfItsRow) {
  Add("C:\\A", 1000000000, 0xCBF43926, 0);
  Add("C:\\B", 7, 0, 0);
  EXPECT_EQ(Table(Sw(0, 0, 1, 0, 1, 0)),
            "Name Size      CRC32    \r\n"
            "\r\n"
            "C:\\A 1000000000 CBF43926 \r\n"
            "C:\\B         7 00000000 \r\n"
            "\r\n"
            "2 Files\r\n");
}

// The longest name has 2 characters, which makes the column 3 wide, less than the word "Name". The
// header is not cut, so its Date stands one place right of the dates in the rows.
TEST_F(LorvaneTable, ShortNamesKeepTheHeaderWhole) {
  Add("A", 1, 0, 0);
  Add("BB", 2, 0, 0);
  EXPECT_EQ(Table(Sw(0, 0, 0, 1, 0, 1)),
            "NameDate                  MD5\r\n"
            "\r\n"
            "A  00/00/1980 (12:00 AM) 00112233445566778899AABBCCDDEEFF\r\n"
            "BB 00/00/1980 (12:00 AM) 00112233445566778899AABBCCDDEEFF\r\n"
            "\r\n"
            "2 Files\r\n");
}

TEST_F(LorvaneTable, NamesOnlyAndEmptyList) {
  // An empty list gets no header row, only the empty line and the total.
  EXPECT_EQ(Table(Sw(0, 0, 0, 0, 0, 0)), "\r\nNo Files\r\n");
  Add("C:\\NAME", 1, 0, 0);
  EXPECT_EQ(Table(Sw(0, 0, 0, 0, 0, 0)), "Name    \r\n\r\nC:\\NAME \r\n\r\n1 Files\r\n");
}

TEST(LorvaneOutput, TableStopsAtTheFirstFailedWrite) {
  testing::LorvaneFixture fx;  // catches the console lines of the reader
  LorvaneReader reader;
  FileList list(reader, false);
  // The names are not on the drive and have no values yet, so making a row sends the reader to a
  // missing file, which leaves a line on the console.
  for (int i = 0; i < 100; ++i)
    list.Files().push_back({"C:\\GONE" + std::to_string(i), {}, 0, false});
  std::string text;
  // The file refuses what would pass 64 bytes and the buffer holds 32, so the failure comes within
  // the first few of the 100 rows.
  testing::StringFile file(&text, 64, ENOSPC);
  OutputBuffer out(&file, 32);
  WriteTable(list, Sw(0, 0, 0, 0, 1, 0), out);
  EXPECT_EQ(out.error(), ENOSPC);
  // Each row asks the reader again; the rows after the failure are never made.
  const std::string console = fx.env().Console();
  // The console's line count stands for the number of rows attempted; the bound of 10 leaves room
  // for rows made before the buffer was written out.
  const size_t lines = static_cast<size_t>(std::count(console.begin(), console.end(), '\n'));
  EXPECT_GE(lines, 1u);
  EXPECT_LT(lines, 10u) << console;
}

TEST(LorvaneOutput, FirstFailureSticksAndLaterWritesAreDropped) {
  std::string text;
  testing::StringFile file(&text, 10, ENOSPC);
  OutputBuffer out(&file, 8);
  // Exactly 8 bytes fill the buffer without forcing a write, so nothing has reached the file yet.
  out.Append("12345678");
  EXPECT_EQ(out.error(), 0);
  out.Append("9");  // the first 8 bytes go out
  EXPECT_EQ(out.error(), 0);
  out.Append("abcdefgh");  // "9" goes out
  EXPECT_EQ(out.error(), 0);
  out.Append("more");  // 9 + 8 bytes pass the limit of 10
  EXPECT_EQ(out.error(), ENOSPC);
  out.Append("dropped");
  // Close reports the first error again. StringFile takes a write whole or not at all, so the text
  // keeps its 9 bytes and no part of "abcdefgh".
  EXPECT_EQ(out.Close(), ENOSPC);
  EXPECT_EQ(text, "123456789");
  // A buffer without a file accepts text, but Flush must report an error, or lost output would
  // pass for success.
  OutputBuffer none(nullptr);
  none.Append("x");
  EXPECT_NE(none.Flush(), 0);
}

}  // namespace
}  // namespace vk
