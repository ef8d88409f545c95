/*
 * Runs whole exports against a fake host: the tests put files on its drives, accept them into a
 * drive's database or store values there directly, fill an ExportSettings and start RunExport,
 * ExportThread or the command. They then compare the bytes of the written file and the returned
 * error code with text spelled out by hand, so a changed width, separator or order shows. Several
 * tests use one ExportSettings for more than one run, and a column switched off for the first
 * format is then still off for the next.
 */
#include "export/export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "database/drive_database.h"
#include "export/dbf.h"
#include "platform/local_time.h"
#include "platform/sync.h"
#include "platform/window_poster.h"
#include "resources/strings/strings.h"
#include "settings/national.h"
#include "tests/support/host_fixture.h"

namespace vk {
namespace {

using testing::HostFixture;
using testing::MakeValues;
using testing::ReadFile;

// The checksums of these ten digits stand below as fixed text, so an export is compared with
// values that were not computed during the test.
constexpr std::string_view kTenBytes = "0123456789";
constexpr std::string_view kTenCrc = "A684C7C6";
constexpr std::string_view kTenMd5 = "781E5E245D69B566979B86E28D23F2C7";
constexpr std::string_view kDate = "12/21/1999 (2/05 PM)";  // 21 Dec 1999 14:05, default national

// Splits at CR LF only, so a bare line feed stays inside its line and shows up in a comparison. A
// last piece without a line end gets a marker: "a\r\nb" gives "a" and "b<no line end>". Empty text
// gives no lines, and a final CR LF adds no empty one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

class ExportTest : public ::testing::Test {
 protected:
  // Sets just the name, the drives and the format. What else ExportSettings holds keeps its
  // defaults, on which the tests build: all four columns on, accessible files only, no extension
  // filter.
  ExportSettings Settings(int format, std::string drives = "C") {
    ExportSettings s;
    s.ExportFileName = out;
    s.ExportDrives = std::move(drives);
    s.ExportFormat = format;
    return s;
  }
  std::string Output() const { return ReadFile(out); }

  HostFixture host;
  // Built from host, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  std::string out = host.dir() / "out.txt";
};

TEST_F(ExportTest, ListWithDefaultsGivesTheEightyTwoCharacterRow) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  ASSERT_EQ(RunExport(Settings(kExportList)), 0);
  const std::vector<std::string> lines = Lines(Output());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Name     Size       Date                 CRC32    MD5");
  EXPECT_EQ(lines[1], std::string(82, '-'));
  // The name takes 8 characters, and each further column brings a blank in front of it: 8 + 11 +
  // 21 + 9 + 33 = 82.
  const std::string row = "C:\\A.EXE 10         " + std::string(kDate) + " " +
                          std::string(kTenCrc) + " " + std::string(kTenMd5);
  EXPECT_EQ(lines[2], row);
  EXPECT_EQ(lines[2].size(), 82u);
}

// With a two-digit hour the date has 21 characters. The List's column holds 20, so the closing
// bracket is lost; the dBase field holds 32 and keeps it, followed by 11 blanks.
TEST_F(ExportTest, ListCutsALongDateWhileDbaseKeepsIt) {
  host.MakeFile("C:\\NOON.EXE", "x", 1999, 12, 21, 12, 5);
  host.Accept({"C:\\NOON.EXE"});
  ExportSettings s = Settings(kExportList);
  s.ExportSize = s.ExportCrc = s.ExportMd5 = false;
  ASSERT_EQ(RunExport(s), 0);
  EXPECT_EQ(Lines(Output())[2], "C:\\NOON.EXE 12/21/1999 (12/05 PM");

  // Size, CRC and MD5 are still switched off here, so the table has just the fields Name and Date.
  s.ExportFormat = kExportDbase;
  s.ExportFileName = host.dir() / "noon.dbf";
  ASSERT_EQ(RunExport(s), 0);
  const std::string b = ReadFile(s.ExportFileName);
  // Header 32 + 2 * 32 + 1; the record: flag, Name (11), Date (32).
  EXPECT_EQ(b.substr(97 + 1 + 11, 32), "12/21/1999 (12/05 PM)           ");
}

TEST_F(ExportTest, NameHeadingIsCutToNarrowNames) {
  // The entry is named C: alone, two characters, so the name column is narrower than its own
  // heading. It is no file on the drive, hence AccessibleOnly is turned off below.
  host.Store("C:", MakeValues(0, 5, 0xABCD, 0));
  ExportSettings s = Settings(kExportList);
  s.AccessibleOnly = false;
  s.ExportDate = s.ExportMd5 = false;
  ASSERT_EQ(RunExport(s), 0);
  const std::vector<std::string> lines = Lines(Output());
  ASSERT_EQ(lines.size(), 3u);
  // CRC32 is filled up to the 8 characters of its column although nothing follows it.
  EXPECT_EQ(lines[0], "Na Size       CRC32   ");
  EXPECT_EQ(lines[1], std::string(2 + 11 + 9, '-'));
  EXPECT_EQ(lines[2], "C: 5          0000ABCD");
}

// The List's columns line up for every name: its widths count characters. The dBase
// table keeps byte widths, so its name field holds the name with the most bytes whole.
TEST_F(ExportTest, ListColumnsLineUpForEveryNameAndDbaseKeepsByteWidths) {
  struct Case {
    std::string name;
    size_t characters;
  } cases[] = {
      {"C:\\PLAIN.EXE", 12},
      {"C:\\CAF\xC3\x89.EXE", 11},  // two-byte É
      {"C:\\\xE2\x82\xAC"
       "URO.EXE",
       11},                             // three-byte €
      {"C:\\\xF0\x9F\x98\x80.EXE", 8},  // four bytes
      {"C:\\\xC4RGER.EXE", 12},         // Latin-1, not UTF-8
      // The most bytes (27) but not the most characters (16).
      {"C:\\\xC3\x84\xC3\x96\xC3\x9C\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xE2\x82\xAC\xE2\x82\xAC.EXE",
       16},
      {"C:\\EXACTLY-THE-WIDEST.EXE", 25},  // W
  };
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  // One set of values is stored under all the names without making any files, so the rows differ
  // in their names alone and the export must not ask for accessible files.
  host.Store(names,
             MakeValues(PackTime(LocalTime{1999, 12, 21, 14, 5, 0, 0}), 10, 0xA684C7C6, 0xAB));
  ExportSettings s = Settings(kExportList);
  s.AccessibleOnly = false;
  ASSERT_EQ(RunExport(s), 0);
  const std::vector<std::string> lines = Lines(Output());
  ASSERT_EQ(lines.size(), 2 + std::size(cases));
  const size_t w = 25;
  const std::string& heading = lines[0];
  // The widest name has 25 characters and one blank follows it, so Size starts at 26. The later
  // comparisons rest on this heading, so a wrong one ends the test.
  ASSERT_EQ(heading.find("Size"), w + 1) << heading;
  EXPECT_EQ(lines[1], std::string(w + 11 + 21 + 9 + 33, '-'));
  std::string md5;
  for (int i = 0; i < 16; ++i) md5 += "AB";
  for (const Case& c : cases) {
    // A row is looked up by the bytes of its name, so the test does not depend on the order in
    // which the export sorts these names.
    const auto row = std::find_if(lines.begin() + 2, lines.end(), [&](const std::string& l) {
      return l.compare(0, c.name.size(), c.name) == 0;
    });
    ASSERT_NE(row, lines.end()) << c.name;
    // Everything after the name is ASCII: a byte offset less the name's extra bytes is
    // the character offset.
    const size_t extra = c.name.size() - c.characters;
    // The search starts behind the name, so text inside a name can not match. For the name with É,
    // 12 bytes but 11 characters, the size is found at byte 27; less the one extra byte that is
    // 26, where Size stands in the heading.
    auto at = [&](std::string_view text) { return row->find(text, c.name.size()) - extra; };
    EXPECT_EQ(at("10 "), heading.find("Size")) << c.name;
    EXPECT_EQ(at(kDate), heading.find("Date")) << c.name;
    EXPECT_EQ(at(kTenCrc), heading.find("CRC32")) << c.name;
    EXPECT_EQ(at(md5), heading.find("MD5")) << c.name;
    // The row is as long as the dashed line in characters: 25 + 11 + 21 + 9 + 33 = 99.
    EXPECT_EQ(row->size() - extra, lines[1].size()) << c.name;
  }

  s.ExportFormat = kExportDbase;
  s.ExportFileName = host.dir() / "names.dbf";
  ASSERT_EQ(RunExport(s), 0);
  const std::string b = ReadFile(s.ExportFileName);
  ASSERT_GT(b.size(), 32u + 17);
  EXPECT_EQ(static_cast<unsigned char>(b[32 + 16]), 27u);  // the Name field's length
  for (const Case& c : cases) {
    // dBase fields have no separators, so the size follows the name directly once that is filled
    // up to 27 bytes. The Latin-1 name, 12 bytes long, gets 15 blanks.
    EXPECT_NE(b.find(c.name + std::string(27 - c.name.size(), ' ') + "10 "), std::string::npos)
        << c.name;
  }
}

// The name width has to be known before the first line is written, so it comes from the names of
// both drives: C:\A.EXE, 8 characters, is filled up to the 15 of the longer name on D.
TEST_F(ExportTest, TwoDrivesShareOneHeadingAndOneNameWidth) {
  host.AddDrive('D');
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.MakeFile("D:\\LONGER\\B.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE", "D:\\LONGER\\B.EXE"});
  ExportSettings s = Settings(kExportList, "CD");
  s.ExportSize = s.ExportDate = s.ExportMd5 = false;
  ASSERT_EQ(RunExport(s), 0);
  // The name column is as wide as the longest name of both drives, 15.
  EXPECT_EQ(Output(), "Name" + std::string(11, ' ') + " CRC32   \r\n" + std::string(15 + 9, '-') +
                          "\r\n" + "C:\\A.EXE" + std::string(7, ' ') + " A684C7C6\r\n" +
                          "D:\\LONGER\\B.EXE A684C7C6\r\n");
  // The order of the drives is the order asked for.
  s.ExportDrives = "DC";
  ASSERT_EQ(RunExport(s), 0);
  const std::vector<std::string> lines = Lines(Output());
  // A heading, a dashed line and two rows: the second run replaced the file of the first and did
  // not add to it.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].substr(0, 3), "D:\\");
  EXPECT_EQ(lines[3].substr(0, 3), "C:\\");
}

// The comma formats write neither heading nor dashed line. A column switched off takes its comma
// with it, so with all four off a line is the name alone. In the quoted format the size is quoted
// like the rest.
TEST_F(ExportTest, CommaDelimitedFormats) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  const std::string all =
      std::string(kDate) + "," + std::string(kTenCrc) + "," + std::string(kTenMd5);
  struct Case {
    int format;
    bool size, date, crc, md5;
    std::string line;
  } cases[] = {
      {kExportCommaDelimited, true, true, true, true,
       "\"C:\\A.EXE\",\"10\",\"" + std::string(kDate) + "\",\"" + std::string(kTenCrc) + "\",\"" +
           std::string(kTenMd5) + "\""},
      {kExportCommaNoQuotes, true, true, true, true, "C:\\A.EXE,10," + all},
      {kExportCommaDelimited, false, false, true, false, "\"C:\\A.EXE\",\"A684C7C6\""},
      {kExportCommaNoQuotes, false, false, false, false, "C:\\A.EXE"},
  };
  for (const Case& c : cases) {
    ExportSettings s = Settings(c.format);
    s.ExportSize = c.size;
    s.ExportDate = c.date;
    s.ExportCrc = c.crc;
    s.ExportMd5 = c.md5;
    ASSERT_EQ(RunExport(s), 0);
    EXPECT_EQ(Output(), c.line + "\r\n");
  }
}

// Names on this host may hold double quotes and commas: the quoted format doubles the
// quotes so that a CSV reader gets the name back as one field.
TEST_F(ExportTest, CommaDelimitedDoublesQuotesInsideAName) {
  host.MakeFile("C:\\SAY \"HI\", BOB.EXE", kTenBytes);
  host.Accept({"C:\\SAY \"HI\", BOB.EXE"});
  ExportSettings s = Settings(kExportCommaDelimited);
  s.ExportSize = true;
  s.ExportDate = s.ExportCrc = s.ExportMd5 = false;
  ASSERT_EQ(RunExport(s), 0);
  // The comma inside the name needs no treatment of its own because the whole field stands in
  // quotes.
  EXPECT_EQ(Output(), "\"C:\\SAY \"\"HI\"\", BOB.EXE\",\"10\"\r\n");
  s.ExportFormat = kExportCommaNoQuotes;
  ASSERT_EQ(RunExport(s), 0);
  // The format without quotes writes the name as it stands and doubles nothing.
  EXPECT_EQ(Output(), "C:\\SAY \"HI\", BOB.EXE,10\r\n");
}

// The database knows four names, but one file exists: GONE.EXE was removed after it was accepted,
// DIR.EXE is a directory, and K?PT.EXE has to be looked up as a plain name, not as a pattern.
TEST_F(ExportTest, AccessibleOnlyLeavesOutFilesThatAreGone) {
  host.MakeFile("C:\\GONE.EXE", "1");
  host.MakeFile("C:\\KEPT.EXE", "2");
  host.Accept({"C:\\GONE.EXE", "C:\\KEPT.EXE"});
  std::filesystem::remove(host.Host("C:\\GONE.EXE"));
  std::filesystem::create_directories(host.Host("C:\\DIR.EXE"));
  host.Store("C:\\DIR.EXE", MakeValues(0, 1, 1, 0));   // now a directory
  host.Store("C:\\K?PT.EXE", MakeValues(0, 1, 1, 0));  // a mask would match KEPT.EXE
  ExportSettings s = Settings(kExportCommaNoQuotes);
  s.ExportSize = s.ExportDate = s.ExportCrc = s.ExportMd5 = false;
  ASSERT_EQ(RunExport(s), 0);
  EXPECT_EQ(Output(), "C:\\KEPT.EXE\r\n");
  s.AccessibleOnly = false;
  ASSERT_EQ(RunExport(s), 0);
  // The rows come in the byte order of the names: the question mark (3F) sorts before E (45), so
  // K?PT.EXE precedes KEPT.EXE.
  EXPECT_EQ(Output(), "C:\\DIR.EXE\r\nC:\\GONE.EXE\r\nC:\\K?PT.EXE\r\nC:\\KEPT.EXE\r\n");
}

TEST_F(ExportTest, ExtensionFilterComparesTheKeyWithoutLetterCase) {
  for (const char* name : {"C:\\X.EXE", "C:\\X.EXEC", "C:\\README", "C:\\lower.exe", "C:\\A.DLL"}) {
    host.Store(name, MakeValues(0, 1, 1, 0));
  }
  ExportSettings s = Settings(kExportCommaNoQuotes);
  s.AccessibleOnly = false;
  s.ExportSize = s.ExportDate = s.ExportCrc = s.ExportMd5 = false;
  s.ExportExtensions = ExportExtensionKeys({"exe"});
  ASSERT_EQ(RunExport(s), 0);
  // A match ignores letter case, but the name is written as it was stored, and upper case sorts
  // before lower. X.EXEC is left out because the whole extension has to be equal, not just its
  // beginning.
  EXPECT_EQ(Output(), "C:\\X.EXE\r\nC:\\lower.exe\r\n");

  struct Case {
    const char* name;
    bool passes;
  } cases[] = {{"C:\\PROG.EXE", true},
               {"C:\\prog.Exe", true},
               {"C:\\PROG.EXEC", false},
               {"C:\\EXE", false},
               {"EXE", false},
               {"C:\\A.B.EXE", true},
               {"C:\\.EXE", true},
               {"C:\\PROG.DLL", true},
               {"C:\\PROG.DL", false},
               // Short extensions select by the part after the last full stop.
               {"C:\\lib\\libc.so", true},
               {"C:\\lib\\libc.so.6", false},
               {"C:\\DIR.SO\\FILE", false},
               {"C:\\SO", false}};
  // Keys are made in upper case with a full stop in front, sorted and without duplicates. The
  // empty text yields no key, and EXE and exe become one.
  const auto keys = ExportExtensionKeys({"EXE", "dll", "exe", "", "so"});
  EXPECT_EQ(keys, (std::vector<std::string>{".DLL", ".EXE", ".SO"}));
  for (const Case& c : cases) EXPECT_EQ(PassesExportFilter(c.name, keys), c.passes) << c.name;
  // No list at all means no filter, so even a name without an extension passes.
  EXPECT_TRUE(PassesExportFilter("C:\\README", std::nullopt));
}

TEST_F(ExportTest, DbaseExportReadsBackInDbfread) {
  host.AddDrive('D');
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.MakeFile("D:\\SUB\\B.DLL", "");
  host.Accept({"C:\\A.EXE", "D:\\SUB\\B.DLL"});
  ExportSettings s = Settings(kExportDbase, "CD");
  // The name has no full stop, so the table is written to table.DBF.
  s.ExportFileName = host.dir() / "table";
  ASSERT_EQ(RunExport(s), 0);
  const std::string file = host.dir() / "table.DBF";
  const std::string b = ReadFile(file);
  // The longest name, D:\SUB\B.DLL, has 12 bytes, so a record takes 1 + 12 + 10 + 32 + 8 + 32 = 95
  // bytes and the file 193 + 190 + 1 = 384.
  ASSERT_EQ(b.size(), 193u + 2 * (1 + 12 + 10 + 32 + 8 + 32) + 1);
  const std::string python = testing::DbfPython();
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  EXPECT_EQ(testing::ReadDbf(python, file),
            "fields Name/C/12 Size/C/10 Date/C/32 CRC32/C/8 MD5/C/32\ncount 2\n"
            "row C:\\A.EXE|10|" +
                std::string(kDate) + "|" + std::string(kTenCrc) + "|" + std::string(kTenMd5) +
                "\n"
                "row D:\\SUB\\B.DLL|0|" +
                std::string(kDate) + "|00000000|D41D8CD98F00B204E9800998ECF8427E\n");
}

// Where the attribute file holds SHA-256 digests, every format gains a column of 64
// digits for them, empty for an entry without one.
TEST_F(ExportTest, SavedSha256DigestsGetAColumnInEveryFormat) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.MakeFile("C:\\B.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE", "C:\\B.EXE"});
  {
    // The inner block ends this object's life before an export reads the drive, so the export
    // works from what Save wrote.
    DriveDatabase db('C');
    ASSERT_TRUE(db.Load());
    EntryAttributes a;
    a.has_sha256 = true;
    // The 32 bytes are A0 to AF twice over, which is the text that sha is built to below.
    for (size_t i = 0; i < 32; ++i) a.sha256[i] = static_cast<uint8_t>(0xA0 + i % 16);
    db.FindOrAdd("C:\\A.EXE")->SetSavedAttributes(a);
    // B.EXE gets attributes without a digest and stands for the entries whose column must stay
    // empty.
    db.FindOrAdd("C:\\B.EXE")->SetSavedAttributes(EntryAttributes{});
    ASSERT_TRUE(db.Save());
  }
  std::string sha;
  for (int i = 0; i < 32; ++i) sha += "A" + std::string(1, "0123456789ABCDEF"[i % 16]);
  ExportSettings list = Settings(kExportList);
  // None of the settings asks for digests: the column appears because the drive's saved attributes
  // hold one.
  list.ExportSize = list.ExportDate = list.ExportCrc = false;
  ASSERT_EQ(RunExport(list), 0);
  const std::vector<std::string> lines = Lines(Output());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Name     MD5                              SHA256");
  EXPECT_EQ(lines[1], std::string(8 + 33 + 65, '-'));
  EXPECT_EQ(lines[2], "C:\\A.EXE " + std::string(kTenMd5) + " " + sha);
  // The blank before the empty digest is still written, but the row is not filled up to the 64
  // characters.
  EXPECT_EQ(lines[3], "C:\\B.EXE " + std::string(kTenMd5) + " ");

  ExportSettings comma = Settings(kExportCommaNoQuotes);
  comma.ExportSize = comma.ExportDate = comma.ExportCrc = comma.ExportMd5 = false;
  ASSERT_EQ(RunExport(comma), 0);
  // The comma stays behind B.EXE, so both lines have the same number of fields.
  EXPECT_EQ(Output(), "C:\\A.EXE," + sha + "\r\nC:\\B.EXE,\r\n");

  ExportSettings dbase = Settings(kExportDbase);
  dbase.ExportFileName = host.dir() / "table";
  dbase.ExportSize = dbase.ExportDate = dbase.ExportCrc = dbase.ExportMd5 = false;
  ASSERT_EQ(RunExport(dbase), 0);
  const std::string python = testing::DbfPython();
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  EXPECT_EQ(testing::ReadDbf(python, host.dir() / "table.DBF"),
            "fields Name/C/8 SHA256/C/64\ncount 2\nrow C:\\A.EXE|" + sha + "\nrow C:\\B.EXE|\n");
}

// Without a drive the export is still a success. The text formats make no file at all, while the
// dBase format leaves a complete table without records: 193 bytes of header and the end mark.
TEST_F(ExportTest, NoDriveChosen) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  for (int format : {kExportList, kExportCommaDelimited, kExportCommaNoQuotes}) {
    ASSERT_EQ(RunExport(Settings(format, "")), 0);
    EXPECT_FALSE(std::filesystem::exists(out)) << format;
  }
  ExportSettings s = Settings(kExportDbase, "");
  s.ExportFileName = host.dir() / "none.dbf";
  ASSERT_EQ(RunExport(s), 0);
  const std::string b = ReadFile(s.ExportFileName);
  ASSERT_EQ(b.size(), 193u + 1);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(b.back(), 0x1A);
}

// The format is refused with EINVAL and no file is made, so an unknown number can not leave an
// empty export behind.
TEST_F(ExportTest, UnknownFormatWritesNothing) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  for (int format : {0, 5}) EXPECT_EQ(RunExport(Settings(format)), EINVAL) << format;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Q has no database, which counts as a drive with no entries: the export goes on to C and reports
// success.
TEST_F(ExportTest, DriveWithoutDatabaseContributesNothing) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  ExportSettings s = Settings(kExportCommaNoQuotes, "QC");
  s.ExportSize = s.ExportDate = s.ExportCrc = s.ExportMd5 = false;
  ASSERT_EQ(RunExport(s), 0);
  EXPECT_EQ(Output(), "C:\\A.EXE\r\n");
}

TEST_F(ExportTest, ADatabaseThatCannotBeReadFailsTheExport) {
  host.AddDrive('D');
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.MakeFile("D:\\B.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  host.Accept({"D:\\B.EXE"});
  // Drive D's database exists but can not be opened. This has to fail the export with the cause,
  // unlike a database that is not there.
  host.env().For(host.Home() + "/VRKDB_D.DAT").open_error = EIO;
  for (int format : {kExportList, kExportCommaNoQuotes, kExportDbase}) {
    SCOPED_TRACE(format);
    // All three formats write to out.txt, the dBase one too because that name has a full stop. The
    // check after the loop therefore sees the file of the last run, the table.
    ExportSettings s = Settings(format, "CD");
    EXPECT_EQ(RunExport(s), EIO);  // not a success that leaves drive D out
  }
  // What was written before stays.
  EXPECT_NE(Output().find("C:\\A.EXE"), std::string::npos);
}

class FullDiskTest : public ExportTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 400; ++i) {
      // Counting from 1000 to 1399 gives the names equal length, 19 characters, so the rows of one
      // format are equally long and sort in the order of their numbers.
      names.push_back("C:\\DIR\\FILE" + std::to_string(1000 + i) + ".EXE");
    }
    host.Store(names, MakeValues(0x27955400, 123, 0xABCDEF, 7));
  }
  std::vector<std::string> names;
};

TEST_F(FullDiskTest, TextExportStopsAndKeepsWhatWasWritten) {
  for (int format : {kExportList, kExportCommaDelimited}) {
    // Naming drive C twice writes its entries twice, which makes the export longer. This first
    // run, without a disk limit, gives the text that the cut one is compared with.
    ExportSettings s = Settings(format, "CC");
    s.AccessibleOnly = false;
    s.ExportFileName = host.dir() / "whole.txt";
    ASSERT_EQ(RunExport(s), 0);
    const std::string whole = ReadFile(s.ExportFileName);

    s.ExportFileName = out;
    // Every stored name ends in .EXE, so the filter changes nothing in the output. It is set so
    // that the thread has keys to destroy.
    s.ExportExtensions = ExportExtensionKeys({"EXE"});
    host.env().disk_left = static_cast<long>(whole.size() / 3);
    WaitingPoster poster;
    {
      // s goes to the thread by reference, so it has to outlive it. The Thread object is gone at
      // the end of this block, before the settings are looked at.
      Thread thread;
      ASSERT_TRUE(thread.Start([&] { ExportThread(s, poster); }, 65536));
      EXPECT_EQ(poster.WaitForExport(), ENOSPC);
    }
    EXPECT_FALSE(s.ExportExtensions) << "the thread destroys the keys at its end";
    host.env().disk_left = -1;
    const std::string kept = Output();
    // The file is filled to the last free byte and may end in the middle of a line. What was
    // written is not taken back, and it is the exact beginning of the whole export.
    EXPECT_EQ(kept.size(), whole.size() / 3) << format;
    EXPECT_EQ(kept, whole.substr(0, kept.size())) << format;
  }
}

TEST_F(FullDiskTest, DbaseExportStopsAndClosesTheTable) {
  ExportSettings s = Settings(kExportDbase);
  s.AccessibleOnly = false;
  s.ExportFileName = host.dir() / "full.dbf";
  // The 400 names have 19 bytes each, so a record takes 1 + 19 + 10 + 32 + 8 + 32 = 102 bytes, of
  // which the eleventh gets room for 50.
  const size_t record = 1 + 19 + 10 + 32 + 8 + 32;
  // The header, ten whole records and part of the eleventh.
  host.env().disk_left = static_cast<long>(194 + 10 * record + 50);
  EXPECT_EQ(RunExport(s), ENOSPC);
  host.env().disk_left = -1;
  const std::string b = ReadFile(s.ExportFileName);
  ASSERT_GE(b.size(), 193u + 10 * record);
  // The limit was still in force when the export closed its table, yet the header has the right
  // count. The lowest byte of it is enough for 10.
  EXPECT_EQ(static_cast<uint8_t>(b[4]), 10);
  const std::string python = testing::DbfPython();
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  const std::string read = testing::ReadDbf(python, s.ExportFileName);
  EXPECT_NE(read.find("count 10\n"), std::string::npos) << read;
  // The tenth record is whole, values included: the names start at FILE1000, so it is FILE1009.
  EXPECT_NE(read.find("row C:\\DIR\\FILE1009.EXE|123|"), std::string::npos) << read;
}

// ---- varkolen-cli export ----

int RunCli(std::vector<std::string> args) {
  // The command expects its own name as argv[0]. It goes in before the pointers are taken, because
  // inserting later could move the strings and leave argv pointing at freed memory.
  args.insert(args.begin(), "export");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return RunExportCommand(static_cast<int>(argv.size()), argv.data());
}

// An export of root's to a name where another user put a link to a file of root's: every
// format fails as a file that can not be created, and the file stays as it was.
TEST_F(ExportTest, ALinkPlantedByAnotherUserIsRefusedAndItsTargetUntouched) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  const std::string victim = host.dir() / "victim";
  testing::WriteFile(victim, "root's own\n");
  // An empty result means that the link could not be made, and the test is then skipped. Otherwise
  // the name of the export, out.txt, is a link to the victim.
  const std::string planted = testing::PlantLinkAsNobody(host.dir().path(), "out.txt", victim);
  if (planted.empty()) GTEST_SKIP() << "needs root and the user nobody";
  for (int format : {kExportList, kExportCommaDelimited, kExportCommaNoQuotes, kExportDbase}) {
    SCOPED_TRACE(format);
    ExportSettings s = Settings(format);
    s.ExportFileName = planted;
    EXPECT_EQ(RunExport(s), EACCES);
    // The target is compared after each format, so opening or shortening it by just one of the
    // writers would be noticed.
    EXPECT_EQ(ReadFile(victim), "root's own\n");
  }
}

TEST_F(ExportTest, ARootExportIsPrivate) {
  // Run by another user the test has nothing to say, so it is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "the mode of a root process's files";
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  for (int format : {kExportList, kExportDbase}) {
    SCOPED_TRACE(format);
    // Each format gets a file name of its own, so the mode checked is that of a newly made file
    // and not one left by the run before.
    const std::string name = host.dir() / (format == kExportDbase ? "private.dbf" : "private.txt");
    ExportSettings s = Settings(format);
    s.ExportFileName = name;
    ASSERT_EQ(RunExport(s), 0);
    // The file must be readable and writable for its owner and closed to group and others, mode
    // 0600.
    EXPECT_EQ(std::filesystem::status(name).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

TEST_F(ExportTest, CommandUsesTheDialogDefaultsAndTheProfile) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.MakeFile("C:\\B.TXT", kTenBytes);
  host.MakeFile("C:\\GONE.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE", "C:\\B.TXT", "C:\\GONE.EXE"});
  std::filesystem::remove(host.Host("C:\\GONE.EXE"));
  EXPECT_EQ(RunCli({out}), 0);
  EXPECT_EQ(host.env().Stdout(), LoadText(kTextExportDone) + "\n");
  // The built-in profile has no extension list: every file; accessible files only.
  const std::vector<std::string> lines = Lines(Output());
  ASSERT_EQ(lines.size(), 4u);
  // The name width counts C:\GONE.EXE, which is left out as inaccessible only later.
  EXPECT_EQ(lines[2].size(), 11u + 74u);
  // C:\A.EXE has 8 characters: three blanks fill it up to the 11 of the column and the fourth
  // separates it from the size.
  EXPECT_EQ(lines[2].substr(0, 12), "C:\\A.EXE    ");
  EXPECT_EQ(lines[3].substr(0, 12), "C:\\B.TXT    ");

  host.env().ClearOutput();
  // Values may follow an equals sign or stand as the next argument, extensions may be in lower
  // case with blanks after the comma, and so may the drive letter. With --all-files the removed
  // GONE.EXE is in the output again.
  EXPECT_EQ(RunCli({out, "--format", "csv-noquotes", "--fields=crc", "--ext", "txt, exe",
                    "--all-files", "--drives", "c"}),
            0);
  EXPECT_EQ(Output(), "C:\\A.EXE,A684C7C6\r\nC:\\B.TXT,A684C7C6\r\nC:\\GONE.EXE,A684C7C6\r\n");
  // An empty list of fields leaves the name alone, while an empty list of extensions means no
  // filter, so B.TXT is exported as well. GONE.EXE is missing because --all-files is not given.
  EXPECT_EQ(RunCli({out, "--format=csv", "--fields", "", "--ext", "", "--all-drives"}), 0);
  EXPECT_EQ(Output(), "\"C:\\A.EXE\"\r\n\"C:\\B.TXT\"\r\n");
}

// A failed export ends with 1 and not with kExitUsage, so a script can tell it from wrong
// arguments. Nothing goes to standard output; the message goes to the console.
TEST_F(ExportTest, CommandReportsAFailureWithText11) {
  host.MakeFile("C:\\A.EXE", kTenBytes);
  host.Accept({"C:\\A.EXE"});
  host.env().disk_left = 10;
  EXPECT_EQ(RunCli({out}), 1);
  host.env().disk_left = -1;
  EXPECT_EQ(host.env().Stdout(), "");
  // Only the beginning is compared, so what the command prints after this first line is left open.
  EXPECT_EQ(host.env().Console().substr(0, LoadText(kTextExportFailed).size() + 1),
            LoadText(kTextExportFailed) + "\n");
  // The ten bytes that found room stay in the file after the failure.
  EXPECT_EQ(Output().size(), 10u);
  // A file that can not be created ends with the same code as a full disk.
  EXPECT_EQ(RunCli({(host.dir() / "no-such-dir/out.txt")}), 1);
}

TEST_F(ExportTest, CommandUsageErrors) {
  // The cases cover no file name, an unknown format, an unknown option, two options that exclude
  // each other, a drive that is not a letter, an extension of four letters, an unknown field, an
  // option without its value, a value for an option that takes none, a second file name and a
  // profile that does not exist.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {out, "--format", "xml"},
      {out, "--bogus"},
      {out, "--drives", "C", "--all-drives"},
      {out, "--drives", "C1"},
      {out, "--ext", "EXEC"},
      {out, "--fields", "size,name"},
      {out, "--format"},
      {out, "--all-files=yes"},
      {out, "second"},
      {out, "--profile", host.dir() / "missing"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(RunCli(args), kExitUsage) << (args.size() > 1 ? args[1] : "no arguments");
  }
  // Arguments are checked before the export file is created, so none of these runs may leave one.
  // Looking for a profile must not create it either; its name gets .PRF added when it has no
  // extension.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(host.dir() / "missing.PRF"));
  // The message names the file that was looked for.
  EXPECT_NE(host.env().Console().find("the profile " + (host.dir() / "missing.PRF") +
                                      " can not be loaded."),
            std::string::npos)
      << host.env().Console();
}

}  // namespace
}  // namespace vk
