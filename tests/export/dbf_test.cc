/*
 * Takes dBase tables through create, append, put and close, then reads the finished files back as
 * raw bytes and, in some tests, through Python's dbfread as well. The calls return nothing, so
 * after a step the tests ask DbfStatus: 0 is success, ENOENT or ENOSPC comes from the system, and
 * values such as -2 are the writer's own codes. Clock, drive map and free disk space come from the
 * fixture's host, which makes dates and full disks repeatable.
 */
#include "export/dbf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_fixture.h"

namespace vk {
namespace {

using testing::HostFixture;
using testing::ReadFile;

// Each byte goes through uint8_t first because a plain char may be signed: 193 is stored as C1 00,
// and C1 taken as a signed char would give -63. Two bytes must be left at the index, which
// operator[] does not check.
uint32_t Le16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}
// The low half comes first, so the bytes 02 00 00 00 give 2. Le16 returns an unsigned value, which
// keeps the shift by 16 from overflowing a signed one.
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

DbfField Field(std::string name, char type, uint8_t length, uint8_t decimals = 0) {
  DbfField f;
  f.name = std::move(name);
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  return f;
}

// The export's table: Name 24, Size 10, Date 32, CRC32 8, MD5 32.
void ExportFields(DbfTable& t) {
  t.fields = {Field("Name", 'C', 24), Field("Size", 'C', 10), Field("Date", 'C', 32),
              Field("CRC32", 'C', 8), Field("MD5", 'C', 32)};
}

// googletest builds a new fixture object for each test, so a clock or disk limit set on the host
// in one test does not reach the next.
class DbfTest : public ::testing::Test {
 protected:
  std::string Path(std::string_view name) const { return host.dir() / std::string(name); }
  HostFixture host;
};

TEST_F(DbfTest, ExportTableHeaderAndRecordLayout) {
  host.env().now = LocalTime{2024, 3, 9, 10, 0, 0, 0};
  DbfTable t;
  ExportFields(t);
  DbfCreate(Path("out.dbf"), t);
  ASSERT_EQ(DbfStatus(t), 0);
  // 32 bytes of header, five descriptors of 32 and the 0D that ends them make 193; a flag byte and
  // 24 + 10 + 32 + 8 + 32 make 107. Offsets leave the flag byte out, so Date starts at 24 + 10 =
  // 34.
  EXPECT_EQ(t.header_length, 193);
  EXPECT_EQ(t.record_length, 107);
  EXPECT_EQ(t.fields[2].offset, 34);
  const std::vector<std::vector<std::string>> rows = {
      {"C:\\A.EXE", "10", "12/21/1999 (2/05 PM)", "0000ABCD", std::string(32, 'F')},
      {"C:\\LONGER\\NAME.DLL", "123456", "1/1/1980 (12/00 AM)", "FFFFFFFF", std::string(32, '0')},
  };
  for (const auto& row : rows) {
    DbfAppendBlank(t);
    ASSERT_EQ(DbfStatus(t), 0);
    for (size_t i = 0; i < row.size(); ++i) {
      DbfPutField(t, t.fields[i].name, row[i]);
      ASSERT_EQ(DbfStatus(t), 0);
    }
  }
  // The clock moves on between create and close, so the header shows which of the two dates it
  // keeps.
  host.env().now = LocalTime{2025, 12, 31, 10, 0, 0, 0};
  DbfClose(t);
  ASSERT_EQ(DbfStatus(t), 0);

  const std::string b = ReadFile(Path("out.dbf"));
  // The one byte beyond the header and both records is the end mark 1A, which belongs to no
  // record.
  ASSERT_EQ(b.size(), 193u + 107u * 2 + 1);
  EXPECT_EQ(b[0], 3);
  // The year is kept as years since 1900, here 2025 - 1900.
  EXPECT_EQ(b[1], 125);  // the date of the close after changes
  EXPECT_EQ(b[2], 12);
  EXPECT_EQ(b[3], 31);
  EXPECT_EQ(Le32(b, 4), 2u);
  EXPECT_EQ(Le16(b, 8), 193u);
  EXPECT_EQ(Le16(b, 10), 107u);
  EXPECT_EQ(b.substr(12, 20), std::string(20, '\0'));
  const char* names[] = {"Name", "Size", "Date", "CRC32", "MD5"};
  const uint8_t lengths[] = {24, 10, 32, 8, 32};
  for (size_t i = 0; i < 5; ++i) {
    const std::string d = b.substr(32 + 32 * i, 32);
    std::string name(names[i]);
    // A descriptor gives the name 11 bytes filled up with NUL, so the expected string gets the
    // same tail.
    name.resize(11, '\0');
    EXPECT_EQ(d.substr(0, 11), name);
    EXPECT_EQ(d[11], 'C');
    EXPECT_EQ(d.substr(12, 4), std::string(4, '\0'));
    EXPECT_EQ(static_cast<uint8_t>(d[16]), lengths[i]);
    EXPECT_EQ(d.substr(17), std::string(15, '\0'));
  }
  EXPECT_EQ(b[192], 0x0D);
  // The leading blank is the flag of a record that is not deleted. The values follow without
  // separators, each filled up to its field's length.
  std::string first = " ";
  for (size_t i = 0; i < 5; ++i) {
    std::string v = rows[0][i];
    v.resize(lengths[i], ' ');
    first += v;
  }
  EXPECT_EQ(b.substr(193, 107), first);
  // The flag and the 18 characters of the name make the 19 bytes compared.
  EXPECT_EQ(b.substr(193 + 107, 19), " C:\\LONGER\\NAME.DLL");
  EXPECT_EQ(b.back(), 0x1A);

  const std::string python = testing::DbfPython();
  // The skip ends the test at this point, so it stands after the byte checks, which then run on a
  // machine without dbfread too.
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  EXPECT_EQ(testing::ReadDbf(python, Path("out.dbf")),
            "fields Name/C/24 Size/C/10 Date/C/32 CRC32/C/8 MD5/C/32\n"
            "count 2\n"
            "row C:\\A.EXE|10|12/21/1999 (2/05 PM)|0000ABCD|" +
                std::string(32, 'F') +
                "\n"
                "row C:\\LONGER\\NAME.DLL|123456|1/1/1980 (12/00 AM)|FFFFFFFF|" +
                std::string(32, '0') + "\n");
}

TEST_F(DbfTest, ValuesAreCutToTheirFieldAndPaddedWithBlanks) {
  DbfTable t;
  t.fields = {Field("A", 'C', 4), Field("B", 'C', 3)};
  DbfCreate(Path("cut.dbf"), t);
  DbfAppendBlank(t);
  DbfPutField(t, "A", "ABCDEFG");
  DbfPutField(t, "B", "x");
  DbfClose(t);
  ASSERT_EQ(DbfStatus(t), 0);
  const std::string b = ReadFile(Path("cut.dbf"));
  // The header takes 32 + 2 * 32 + 1 = 97 bytes and the record 1 + 4 + 3 = 8: ABCDEFG loses its
  // last three letters, x gains two blanks.
  ASSERT_EQ(b.size(), 97u + 8 + 1);
  EXPECT_EQ(b.substr(97, 8), " ABCDx  ");
  // Writing a field again overwrites all of it, nothing of the longer value stays.
  DbfTable u;
  u.fields = {Field("A", 'C', 4)};
  DbfCreate(Path("again.dbf"), u);
  DbfAppendBlank(u);
  DbfPutField(u, "A", "WXYZ");
  DbfPutField(u, "A", "Q");
  DbfClose(u);
  EXPECT_EQ(ReadFile(Path("again.dbf")).substr(65, 5), " Q   ");
}

// A full stop anywhere in the given name keeps .DBF off, even one that belongs to a directory, as
// in C:\DIR.X\OUT.
TEST_F(DbfTest, NameWithoutFullStopGetsDbfExtension) {
  struct Case {
    const char* given;
    const char* file;
  } cases[] = {
      {"C:\\OUT", "C:\\OUT.DBF"},
      {"C:\\OUT.TXT", "C:\\OUT.TXT"},
      {"C:\\DIR.X\\OUT", "C:\\DIR.X\\OUT"},
      {"/tmp/out", "/tmp/out.DBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(DbfFileName(c.given), c.file) << c.given;

  DbfTable t;
  t.fields = {Field("A", 'C', 1)};
  DbfCreate("C:\\TABLE", t);
  ASSERT_EQ(DbfStatus(t), 0);
  EXPECT_EQ(t.file_name, "C:\\TABLE.DBF");
  DbfClose(t);
  EXPECT_EQ(ReadFile(host.Host("C:\\TABLE.DBF")).size(), 32u + 32 + 1 + 1);
}

// Both refusals concern the one call and not the table: after -3 an append works, and after -2 a
// put with the right name gives 0 again. Asking for the status does not clear it, so two questions
// in a row get the same answer.
TEST_F(DbfTest, UnknownFieldAndMissingRecordLeaveTheFileUnchanged) {
  DbfTable t;
  t.fields = {Field("Name", 'C', 5)};
  DbfCreate(Path("s.dbf"), t);
  DbfPutField(t, "Name", "X");
  EXPECT_EQ(DbfStatus(t), kDbfNoCurrentRecord);
  EXPECT_EQ(DbfStatus(t), -3);
  const std::string before = ReadFile(Path("s.dbf"));
  // Create already writes the end mark, so a table without records is a complete file before its
  // close.
  EXPECT_EQ(before.size(), 65u + 1);
  DbfAppendBlank(t);
  ASSERT_EQ(DbfStatus(t), 0);
  const std::string blank = ReadFile(Path("s.dbf"));
  DbfPutField(t, "NAME", "X");  // differs only in letter case
  EXPECT_EQ(DbfStatus(t), kDbfUnknownField);
  EXPECT_EQ(DbfStatus(t), -2);
  EXPECT_EQ(ReadFile(Path("s.dbf")), blank);
  DbfPutField(t, "Name", "X");
  EXPECT_EQ(DbfStatus(t), 0);
  DbfClose(t);
  EXPECT_EQ(DbfStatus(t), 0);
}

// Closing a table that got no record leaves the date of its creation: the clock stands in 2030 by
// then, yet the year byte is 2024 - 1900 = 124.
TEST_F(DbfTest, TableWithoutRecordsKeepsCountZeroAndCreationDate) {
  host.env().now = LocalTime{2024, 1, 2, 0, 0, 0, 0};
  DbfTable t;
  ExportFields(t);
  DbfCreate(Path("empty.dbf"), t);
  host.env().now = LocalTime{2030, 6, 7, 0, 0, 0, 0};
  DbfClose(t);
  ASSERT_EQ(DbfStatus(t), 0);
  const std::string b = ReadFile(Path("empty.dbf"));
  ASSERT_EQ(b.size(), 32u + 32 * 5 + 1 + 1);
  EXPECT_EQ(b[1], 124);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[3], 2);
  EXPECT_EQ(Le32(b, 4), 0u);
  EXPECT_EQ(b[b.size() - 2], 0x0D);
  EXPECT_EQ(b.back(), 0x1A);
}

// Create corrects the layout it is given: the D field asked for with 10 bytes gets 8 and the L
// field asked for with 5 gets 1, while N and C keep their lengths.
TEST_F(DbfTest, FieldTypesFixTheirLengths) {
  DbfTable t;
  t.fields = {Field("D", 'D', 10), Field("L", 'L', 5), Field("N", 'N', 6, 2), Field("C", 'C', 3, 2),
              Field("ABCDEFGHIJKL", 'C', 2)};
  DbfCreate(Path("types.dbf"), t);
  ASSERT_EQ(DbfStatus(t), 0);
  EXPECT_EQ(t.record_length, 1 + 8 + 1 + 6 + 3 + 2);
  const std::string b = ReadFile(Path("types.dbf"));
  // Descriptor i starts at 32 + 32 * i; its byte 16 is the length and its byte 17 the number of
  // decimals.
  EXPECT_EQ(static_cast<uint8_t>(b[32 + 16]), 8);
  EXPECT_EQ(static_cast<uint8_t>(b[64 + 16]), 1);
  EXPECT_EQ(static_cast<uint8_t>(b[96 + 17]), 2);   // decimals kept for N
  EXPECT_EQ(static_cast<uint8_t>(b[128 + 17]), 0);  // and only for N
  // The twelve letters are cut to ten, which leaves a NUL at the end of the 11 bytes. Later calls
  // must use the cut name, as the put below does.
  EXPECT_EQ(b.substr(160, 11), std::string("ABCDEFGHIJ") + '\0');
  DbfAppendBlank(t);
  DbfPutField(t, "ABCDEFGHIJ", "zz");
  EXPECT_EQ(DbfStatus(t), 0);
  DbfClose(t);
}

// As no file was opened, the status of the create outlasts append, put and close, so a caller that
// asks at the end still learns the first cause.
TEST_F(DbfTest, FailedCreateTouchesNothingAndKeepsItsStatus) {
  DbfTable t;
  t.fields = {Field("A", 'C', 1)};
  DbfCreate(Path("missing-dir/x.dbf"), t);
  EXPECT_EQ(DbfStatus(t), ENOENT);
  DbfAppendBlank(t);
  EXPECT_EQ(DbfStatus(t), ENOENT);
  DbfPutField(t, "A", "x");
  EXPECT_EQ(DbfStatus(t), ENOENT);
  DbfClose(t);
  EXPECT_EQ(DbfStatus(t), ENOENT);
  EXPECT_FALSE(t.file);
}

// Tables of 0 and 51 fields are refused and one of 50 is accepted. The refusal leaves no file
// behind, and an append afterwards still reports it.
TEST_F(DbfTest, LayoutBeyondTheFormatIsRefused) {
  struct Case {
    const char* what;
    size_t fields;
  } cases[] = {{"no fields", 0}, {"51 fields", 51}};
  for (const Case& c : cases) {
    DbfTable t;
    for (size_t i = 0; i < c.fields; ++i)
      t.fields.push_back(Field("F" + std::to_string(i), 'C', 10));
    DbfCreate(Path("big.dbf"), t);
    EXPECT_EQ(DbfStatus(t), kDbfBadLayout) << c.what;
    EXPECT_FALSE(std::filesystem::exists(Path("big.dbf"))) << c.what << ": no file is made";
    DbfAppendBlank(t);
    EXPECT_EQ(DbfStatus(t), kDbfBadLayout);
  }
  DbfTable fifty;
  for (size_t i = 0; i < 50; ++i) fifty.fields.push_back(Field("F" + std::to_string(i), 'C', 255));
  DbfCreate(Path("fifty.dbf"), fifty);
  EXPECT_EQ(DbfStatus(fifty), 0);
  // 1 + 50 * 255 = 12751 fits the 16 bits that the header has for the record length.
  EXPECT_EQ(fifty.record_length, 1 + 50 * 255);
  DbfClose(fifty);
}

TEST_F(DbfTest, OperationsAfterCloseAreRefused) {
  DbfTable t;
  t.fields = {Field("A", 'C', 1)};
  DbfCreate(Path("closed.dbf"), t);
  DbfClose(t);
  ASSERT_EQ(DbfStatus(t), 0);
  const std::string before = ReadFile(Path("closed.dbf"));
  DbfAppendBlank(t);
  EXPECT_EQ(DbfStatus(t), kDbfNotOpen);
  EXPECT_EQ(ReadFile(Path("closed.dbf")), before);
}

TEST_F(DbfTest, FullDiskKeepsTheWholeRecordsReadable) {
  DbfTable t;
  t.fields = {Field("Name", 'C', 10)};
  DbfCreate(Path("full.dbf"), t);
  ASSERT_EQ(DbfStatus(t), 0);
  // Room for two records (the field writes go into the blanks already there) and half
  // of a third.
  host.env().disk_left = 2 * 11 + 6;
  int status = 0;
  int written = 0;
  for (int i = 0; i < 5 && status == 0; ++i) {
    DbfAppendBlank(t);
    // Leaving before the put keeps ENOSPC in status, and written counts only rows whose append and
    // put both worked.
    if ((status = DbfStatus(t)) != 0) break;
    DbfPutField(t, "Name", "ROW" + std::to_string(i));
    if ((status = DbfStatus(t)) == 0) ++written;
  }
  EXPECT_EQ(status, ENOSPC);
  EXPECT_EQ(written, 2);
  host.env().disk_left = -1;
  DbfClose(t);
  ASSERT_EQ(DbfStatus(t), 0);
  const std::string b = ReadFile(Path("full.dbf"));
  // The third append found room for 6 of its 11 bytes, so the count covers the two whole records
  // and a reader stops before the piece.
  EXPECT_EQ(Le32(b, 4), 2u);
  const std::string python = testing::DbfPython();
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  EXPECT_EQ(testing::ReadDbf(python, Path("full.dbf")),
            "fields Name/C/10\ncount 2\nrow ROW0\nrow ROW1\n");
}

}  // namespace
}  // namespace vk
