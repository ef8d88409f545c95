// KeyedTextFile: reading, the sorted write-back, lines ahead of the first header.
#include "settings/keyed_text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_support.h"

namespace vk {
namespace {

// Parse comes first and SelectSection second, so reads and writes on the returned object go to the
// chosen section, while Text() still gives the whole file.
KeyedTextFile Parsed(std::string_view text, std::string_view section = "Varkolen") {
  KeyedTextFile f;
  f.Parse(text);
  f.SelectSection(section);
  return f;
}

TEST(KeyedTextFile, WritesSectionsAndLinesSortedAndMergesDuplicates) {
  KeyedTextFile f =
      Parsed("[Varkolen]\r\nb=2\r\na=1\r\n[Other]\r\nz=9\r\n[Varkolen]\r\nb=2\r\nc=3\r\n");
  // The two [Varkolen] blocks become one. The repeated b=2 is an identical line and is written
  // once, and [Other] sorts ahead of [Varkolen].
  EXPECT_EQ(f.Text(), "[Other]\r\nz=9\r\n[Varkolen]\r\na=1\r\nb=2\r\nc=3\r\n");
  EXPECT_EQ(f.ReadString("b"), "2");
  EXPECT_EQ(f.ReadString("z"), "");  // another section
  f.SelectSection("Other");
  EXPECT_EQ(f.ReadString("z"), "9");
}

TEST(KeyedTextFile, LinesAheadOfTheFirstHeaderAreKeptInOrderButNeverFound) {
  KeyedTextFile f = Parsed(
      "; made by hand\r\nScanDrives=Z\r\n\r\nScanDrives=Y\r\n[Varkolen]\r\nNumExtensions=0\r\n");
  // ScanDrives=Z stands above any header and so belongs to no section. The write below therefore
  // adds a new line under [Varkolen] and leaves both early lines, and the empty one between them,
  // as they were.
  EXPECT_EQ(f.ReadString("ScanDrives"), "");
  f.WriteString("ScanDrives", "C");
  EXPECT_EQ(f.Text(),
            "; made by hand\r\nScanDrives=Z\r\n\r\nScanDrives=Y\r\n"
            "[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\n");
}

// The cut of a long line counts its section header: "[S]k=" takes 5 of the 255 characters, so 250
// of the 300 x's stay. Two empty lines are duplicates and become one, which sorts to the top of
// its section. In the control-Z case the letter after \x1A must not be a hex digit, or the
// compiler would take it into the escape.
TEST(KeyedTextFile, LineEndsEmptyLinesControlZAndLongLines) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"line feeds only", "[S]\nk=v\n", "[S]\r\nk=v\r\n"},
      {"carriage returns only", "[S]\rk=v\r", "[S]\r\nk=v\r\n"},
      {"no final line end", "[S]\r\nk=v", "[S]\r\nk=v\r\n"},
      {"an empty line stands right after its header", "[S]\r\nk=v\r\n\r\n\r\n",
       "[S]\r\n\r\nk=v\r\n"},
      {"control-Z ends the file", std::string("[S]\r\nk=v\r\n\x1Am=w\r\n"), "[S]\r\nk=v\r\n"},
      {"long line cut", "[S]\r\nk=" + std::string(300, 'x') + "\r\n",
       "[S]\r\nk=" + std::string(255 - 5, 'x') + "\r\n"},
      {"brackets alone are not a header", "[\r\n[S]\r\n ]\r\n", "[\r\n[S]\r\n ]\r\n"},
      {"empty file", "", ""},
      {"byte-order marks at the start are dropped", "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nk=v\r\n",
       "[S]\r\nk=v\r\n"},
      {"a byte-order mark inside is text", "[S]\r\n\xEF\xBB\xBFk=v\r\n",
       "[S]\r\n\xEF\xBB\xBFk=v\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parsed(c.in).Text(), c.out);
  }
}

// A key has to match exactly up to the equals sign, so writing k replaces k=1 and k=2 with one
// line but leaves "k =4" and kk=3 alone. The blank sorts before "=", and "=" before "k", which
// gives the order expected below.
TEST(KeyedTextFile, WriteStringReplacesEveryLineOfTheKeyAndEmptyRemoves) {
  KeyedTextFile f = Parsed("[Varkolen]\r\nk=1\r\nk=2\r\nkk=3\r\nk =4\r\n");
  EXPECT_EQ(f.ReadString("k"), "1");
  f.WriteString("k", "5");
  EXPECT_EQ(f.Text(), "[Varkolen]\r\nk =4\r\nk=5\r\nkk=3\r\n");
  f.WriteString("kk", "");
  f.WriteString("absent", "");
  EXPECT_EQ(f.Text(), "[Varkolen]\r\nk =4\r\nk=5\r\n");
  f.WriteString("long", std::string(400, 'v'));
  // The header counts here too: "[Varkolen]long=" is 15 characters, so 240 of the 400 are kept.
  EXPECT_EQ(f.ReadString("long").size(), 255u - std::string("[Varkolen]long=").size());
}

TEST(KeyedTextFile, OpenCreatesAMissingFileAndFailsOnADirectory) {
  testing::TestEnv env;
  const std::string path = env.dir() / "NEW.PRF";
  KeyedTextFile f;
  ASSERT_TRUE(f.Open(path, "Varkolen"));
  // Open itself creates the file, still empty. The line written next is on disk once Close has
  // succeeded.
  EXPECT_EQ(testing::ReadFile(path), "");
  f.WriteString("a", "1");
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(testing::ReadFile(path), "[Varkolen]\r\na=1\r\n");

  testing::MakeDirs(env.dir() / "ADIR.PRF");
  KeyedTextFile d;
  EXPECT_FALSE(d.Open(env.dir() / "ADIR.PRF", "Varkolen"));
  // Opening a pipe for reading normally blocks until a writer appears, so an Open that did not
  // look at the file type first could hang the test here.
  ASSERT_EQ(mkfifo((env.dir() / "PIPE.PRF").c_str(), 0600), 0);
  KeyedTextFile fifo;
  EXPECT_FALSE(fifo.Open(env.dir() / "PIPE.PRF", "Varkolen"));  // and does not block
  KeyedTextFile nowhere;
  EXPECT_FALSE(nowhere.Open(env.dir() / "no/such/dir/X.PRF", "Varkolen"));
}

TEST(KeyedTextFile, ANameHoldingWildcardsIsTheFileOfThatNameNotAMask) {
  // "P?.PRF" is a name of its own on this host; "PA.PRF" beside it must not count.
  testing::TestEnv env;
  testing::WriteFile(env.dir() / "PA.PRF", "[Varkolen]\r\nfrom=PA\r\n");
  KeyedTextFile f;
  ASSERT_TRUE(f.Open(env.dir() / "P?.PRF", "Varkolen"));
  // If the question mark were matched as a mask, PA.PRF would be opened and this would read "PA".
  EXPECT_EQ(f.ReadString("from"), "");
  f.WriteString("from", "P?");
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(testing::ReadFile(env.dir() / "P?.PRF"), "[Varkolen]\r\nfrom=P?\r\n");
  EXPECT_EQ(testing::ReadFile(env.dir() / "PA.PRF"), "[Varkolen]\r\nfrom=PA\r\n");
}

}  // namespace
}  // namespace vk
