// Profiles: the .PRF file as written and read, its edge cases, and the defaults.
#include "settings/profile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/keyed_text_file.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

// Fixture whose helpers take bare file names and put them under the directory of env_. GoogleTest
// builds a new fixture for each test, so the same name, such as X.PRF, can be used again without
// one test seeing the other's file.
class ProfileTest : public ::testing::Test {
 protected:
  std::string Path(std::string_view name) const { return env_.dir() / name; }
  void Put(std::string_view name, std::string_view text) { testing::WriteFile(Path(name), text); }
  std::string Get(std::string_view name) const { return testing::ReadFile(Path(name)); }
  // Starts from a plain Profile rather than DefaultProfile(), so what a test sees came from the
  // file. A failed load is reported with EXPECT_TRUE because the ASSERT macros need a function
  // that returns void. Loading also writes the file back, so Get() afterwards shows the rewritten
  // text.
  Profile Load(std::string_view name) {
    Profile p;
    EXPECT_TRUE(LoadProfile(p, Path(name)));
    return p;
  }

  testing::TestEnv env_;
};

// A name already ending in .prf in any case is returned unchanged. Otherwise the text from the
// last dot of the final name part is replaced, so A.B.C gives A.B.PRF, while the dots in DIR.X and
// dir.d belong to directories and are left alone. A name without a dot gets the extension
// appended.
TEST(ProfileHelpers, ReplaceExtension) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"PROFILE", "PROFILE.PRF"},
      {"PROFILE.TXT", "PROFILE.PRF"},
      {"PROFILE.PRF", "PROFILE.PRF"},
      {"A.B.C", "A.B.PRF"},
      {"C:\\DIR.X\\PROF", "C:\\DIR.X\\PROF.PRF"},
      {"C:PROF.TXT", "C:PROF.PRF"},
      {"C:.", "C:.PRF"},
      {"/tmp/dir.d/prof", "/tmp/dir.d/prof.PRF"},
      {"/tmp/dir.d/prof.txt", "/tmp/dir.d/prof.PRF"},
      {"", ".PRF"},
      {"/tmp/at-08:00.d/prof", "/tmp/at-08:00.d/prof.PRF"},  // a colon inside a host name
      {"/tmp/x/a:b.txt", "/tmp/x/a:b.PRF"},
      {"/tmp/x/night.prf", "/tmp/x/night.prf"},
      {"C:\\X\\Night.Prf", "C:\\X\\Night.Prf"},
      {"night.prfx", "night.PRF"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceExtension(c.in, ".PRF"), c.out) << c.in;
}

// Reading skips blanks in front, takes one sign and an optional $ for hexadecimal, and stops at
// the first character that does not fit. For 2147483648 the last 8 would pass the 32-bit limit, so
// the nine digits before it, 214748364, are the result. Hexadecimal takes up to eight digits as a
// bit pattern, which makes $FFFFFFFF -1 and drops the 9 of $123456789.
TEST(ProfileHelpers, ReadNumber) {
  struct Case {
    const char* in;
    int32_t out;
  } cases[] = {
      {"16", 16},
      {"  16 \t", 16},
      {"+7", 7},
      {"-12", -12},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"$", 0},
      {"2147483647", 2147483647},
      {"2147483648", 214748364},  // read as far as it stays a 32-bit number
      {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$123456789", 0x12345678},
      {"0016", 16},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadNumber(c.in), c.out) << c.in;
}

TEST_F(ProfileTest, DefaultsCheckEveryFileOfEveryAvailableDrive) {
  const Profile p = DefaultProfile();
  EXPECT_EQ(p.ScanDrives, AvailableDrives());
  EXPECT_TRUE(p.ExtensionList.empty());
  EXPECT_TRUE(p.ExcludeList.empty());
  // The two flags are the numbers 16 and 2 in the file, as the next test shows by saving a default
  // profile.
  EXPECT_EQ(p.ScanOptions, kUseMd5);
  EXPECT_EQ(p.ProgramOptions, kAppendReport);
  EXPECT_EQ(p.LogFileName, "");
  EXPECT_TRUE(p.BadValues.empty());
}

TEST_F(ProfileTest, TheSixOs2ExtensionsGiveTheDocumentedFileAndStay) {
  Profile p = DefaultProfile();
  p.ExtensionList = {"ADD", "COM", "DLL", "EXE", "IFS", "SYS"};
  p.ScanDrives = "CDE";
  p.LogFileName = "C:\\REPORT.TXT";
  ASSERT_TRUE(SaveProfile(p, Path("DEFAULT.PRF")));
  // Keys are in sorted order, not in the order of the fields. The empty exclude list still writes
  // its count of 0, and Version is written although no field was set for it.
  EXPECT_EQ(Get("DEFAULT.PRF"),
            "[Varkolen]\r\n"
            "Extension[0]=ADD\r\nExtension[1]=COM\r\nExtension[2]=DLL\r\n"
            "Extension[3]=EXE\r\nExtension[4]=IFS\r\nExtension[5]=SYS\r\n"
            "LogFileName=C:\\REPORT.TXT\r\n"
            "NumExcludes=0\r\n"
            "NumExtensions=6\r\n"
            "ProgramOptions=2\r\n"
            "ScanDrives=CDE\r\n"
            "ScanOptions=16\r\n"
            "Version=1.0\r\n");
  const Profile back = Load("DEFAULT.PRF");
  EXPECT_EQ(back.ScanDrives, "CDE");
  EXPECT_EQ(back.ExtensionList, p.ExtensionList);
  EXPECT_EQ(back.ScanOptions, 16u);
  EXPECT_EQ(back.ProgramOptions, 2u);
  EXPECT_EQ(back.LogFileName, "C:\\REPORT.TXT");
}

// The file opens, although it has just been made, so its missing keys replace the defaults:
// ScanOptions goes from 16 to 0 and ScanDrives becomes empty. A load that can not open its file
// keeps those fields instead.
TEST_F(ProfileTest, MissingFileIsCreatedAndLoadsEmpty) {
  Profile p = DefaultProfile();
  ASSERT_TRUE(LoadProfile(p, Path("NEW.TXT")));
  EXPECT_TRUE(std::filesystem::exists(Path("NEW.PRF")));
  EXPECT_FALSE(std::filesystem::exists(Path("NEW.TXT")));
  EXPECT_EQ(p.ScanDrives, "");
  EXPECT_TRUE(p.ExtensionList.empty());
  EXPECT_EQ(p.ScanOptions, 0u);
  EXPECT_EQ(p.ProgramOptions, 0u);
  EXPECT_EQ(p.LogFileName, "");
}

TEST_F(ProfileTest, LoadingTxtReadsPrf) {
  Put("PROF.PRF", "[Varkolen]\r\nScanDrives=XY\r\n");
  Put("PROF.TXT", "[Varkolen]\r\nScanDrives=NO\r\n");
  // The extension is changed before the file is opened, so PROF.TXT names PROF.PRF and the XY
  // there is read.
  EXPECT_EQ(Load("PROF.TXT").ScanDrives, "XY");
}

// Keys sort as text, so Extension[10] comes before Extension[1]: after the common "Extension[1"
// the character 0 sorts ahead of the closing bracket. Reading back must still give all eleven
// entries.
TEST_F(ProfileTest, ElevenExtensionsSortTheirKeysAndLoadBack) {
  Profile p;
  for (char c = 'A'; c <= 'K'; ++c) p.ExtensionList.push_back(std::string(3, c));
  ASSERT_TRUE(SaveProfile(p, Path("X.PRF")));
  const std::string text = Get("X.PRF");
  const std::vector<std::string> order = {"Extension[0]=AAA", "Extension[10]=KKK",
                                          "Extension[1]=BBB", "Extension[2]=CCC",
                                          "Extension[9]=JJJ", "NumExtensions=11"};
  size_t at = 0;
  for (const std::string& line : order) {
    // Each search starts at the top of the text, so a line that is out of order is found at a
    // position below the last one and fails the check. The line end in the search text keeps a
    // value from matching as the start of a longer one.
    const size_t found = text.find(line + "\r\n");
    ASSERT_NE(found, std::string::npos) << line;
    EXPECT_GE(found, at) << line;
    at = found;
  }
  EXPECT_EQ(Load("X.PRF").ExtensionList, p.ExtensionList);
}

TEST_F(ProfileTest, ExtensionKeysAreUpperCasedDeduplicatedAndBoundedByTheCount) {
  Put("E.PRF",
      "[Varkolen]\r\nNumExtensions=4\r\nExtension[0]=exe\r\nExtension[1]=EXE\r\n"
      "Extension[2]=com\r\nExtension[3]=\r\nExtension[4]=DLL\r\nExtension[01]=SYS\r\n");
  // The count of 4 admits indexes 0 to 3. Those give EXE, EXE again, COM and an empty value, so
  // two entries remain, and they come back sorted rather than by index. Extension[4] is past the
  // count, and Extension[01] is not the spelling of index 1.
  EXPECT_EQ(Load("E.PRF").ExtensionList, (std::vector<std::string>{"COM", "EXE"}));

  Put("F.PRF", "[Varkolen]\r\nNumExtensions=3\r\nExtension[0]=ADD\r\n");
  // Indexes 1 and 2 are within the count but have no line; the gaps are skipped and add no empty
  // entries.
  EXPECT_EQ(Load("F.PRF").ExtensionList, std::vector<std::string>{"ADD"});

  // A count as large as a number can be costs no more than the keys that are there.
  Put("G.PRF", "[Varkolen]\r\nNumExtensions=2147483647\r\nExtension[2147483646]=EXE\r\n");
  // Index 2147483646 is the last one this count admits, so the test also covers the upper edge of
  // the range.
  EXPECT_EQ(Load("G.PRF").ExtensionList, std::vector<std::string>{"EXE"});
}

TEST_F(ProfileTest, DuplicateKeysTheFirstInSortedOrderWinsAndTheNextSaveLeavesOne) {
  Put("D.PRF", "[Varkolen]\r\nScanOptions=3\r\nScanOptions=16\r\n");
  Profile p = Load("D.PRF");
  // The lines are compared as text, and "16" sorts before "3" because of its first character. So
  // 16 is read even though the line with 3 comes first in the file.
  EXPECT_EQ(p.ScanOptions, 16u);
  EXPECT_NE(Get("D.PRF").find("ScanOptions=3"), std::string::npos);  // a load keeps both
  // Saving replaces all lines of the key with one, which is how the unused ScanOptions=3 goes
  // away.
  ASSERT_TRUE(SaveProfile(p, Path("D.PRF")));
  const std::string text = Get("D.PRF");
  EXPECT_EQ(text.find("ScanOptions=3"), std::string::npos);
  EXPECT_NE(text.find("ScanOptions=16\r\n"), std::string::npos);
}

TEST_F(ProfileTest, ForeignLinesSectionsAndBlankedKeysSurvive) {
  Put("K.PRF",
      "[Other]\r\nz=1\r\n[Varkolen]\r\nScanOptions = 16\r\nCustom=yes\r\nScanOptions=32\r\n");
  Profile p = Load("K.PRF");
  EXPECT_EQ(p.ScanOptions, 32u);  // the line with blanks is not the key
  ASSERT_TRUE(SaveProfile(p, Path("K.PRF")));
  // Saving touches its own keys and leaves the rest: [Other], Custom and the line whose key ends
  // in a blank are all still there. The counts, ProgramOptions and Version are added because a
  // save writes them even when the file had none.
  EXPECT_EQ(Get("K.PRF"),
            "[Other]\r\nz=1\r\n"
            "[Varkolen]\r\nCustom=yes\r\nNumExcludes=0\r\nNumExtensions=0\r\nProgramOptions=0\r\n"
            "ScanOptions = 16\r\nScanOptions=32\r\nVersion=1.0\r\n");
}

TEST_F(ProfileTest, AnEmptyListRemovesTheExtensionKeysTheCountNamed) {
  Put("R.PRF",
      "[Varkolen]\r\nNumExtensions=2\r\nExtension[0]=A\r\nExtension[1]=B\r\nExtension[7]=Q\r\n"
      "ScanDrives=C\r\nLogFileName=X\r\n");
  Profile p = Load("R.PRF");
  p.ExtensionList.clear();
  p.ScanDrives.clear();
  p.LogFileName.clear();
  ASSERT_TRUE(SaveProfile(p, Path("R.PRF")));
  // The old count of 2 tells the save to remove Extension[0] and Extension[1]; Extension[7] lies
  // past it and stays. Empty strings remove the ScanDrives and LogFileName lines, while numbers
  // are written as 0.
  EXPECT_EQ(
      Get("R.PRF"),
      "[Varkolen]\r\nExtension[7]=Q\r\nNumExcludes=0\r\nNumExtensions=0\r\nProgramOptions=0\r\n"
      "ScanOptions=0\r\nVersion=1.0\r\n");
}

TEST_F(ProfileTest, LinesBeforeTheFirstHeaderAreKept) {
  Put("P.PRF", "ScanDrives=Z\r\n; note\r\n[Varkolen]\r\nScanDrives=C\r\n");
  Profile p = Load("P.PRF");
  EXPECT_EQ(p.ScanDrives, "C");
  ASSERT_TRUE(SaveProfile(p, Path("P.PRF")));
  // "Num" is the start of NumExcludes, the first key in sorted order when both lists are empty.
  // Finding it right after the header shows that nothing was moved into the section from above.
  EXPECT_TRUE(Get("P.PRF").starts_with("ScanDrives=Z\r\n; note\r\n[Varkolen]\r\nNum"))
      << Get("P.PRF");
}

TEST_F(ProfileTest, FailedWriteKeepsTheOldProfile) {
  const std::string old = "[Varkolen]\r\nScanDrives=C\r\nScanOptions=3\r\n";
  Put("W.PRF", old);
  testing::FaultEnv failing(env_.env());
  // The first 10 bytes of a written file go through and then the write fails with ENOSPC, so the
  // failure comes in the middle of the new text.
  failing.Every().write_error_after = 10;
  // Declared after failing, so it is destroyed first and does not outlive the environment it
  // points to.
  ScopedEnv use(&failing);
  Profile p = DefaultProfile();
  EXPECT_FALSE(SaveProfile(p, Path("W.PRF")));
  EXPECT_EQ(Get("W.PRF"), old);
  // A load whose write-back fails has read the values all the same.
  Profile q;
  // The return value covers the write-back as well as the reading, so false does not mean that q
  // is empty.
  EXPECT_FALSE(LoadProfile(q, Path("W.PRF")));
  EXPECT_EQ(q.ScanDrives, "C");
  EXPECT_EQ(q.ScanOptions, 3u);
  EXPECT_EQ(Get("W.PRF"), old);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(env_.dir().path()))
    files.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  // Capitals sort first, which puts W.PRF ahead of c and home. No other name may be there: a
  // half-written file must not be left behind by either failure.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"W.PRF", "c", "home"}));
}

// The exclude list and the bad values are emptied along with the extension list, so entries of an
// earlier profile can not pass for this one's. The other fields keep what they held before the
// call, here CD and the default 16.
TEST_F(ProfileTest, LoadThatCannotOpenEmptiesOnlyTheExtensionList) {
  Profile p = DefaultProfile();
  p.ScanDrives = "CD";
  p.ExcludeList = {"C:\\TMP\\*"};
  p.BadValues = {{"ScanOptions", "x"}};
  EXPECT_FALSE(LoadProfile(p, Path("no/such/dir/P.PRF")));
  EXPECT_TRUE(p.ExtensionList.empty());
  EXPECT_TRUE(p.ExcludeList.empty());
  EXPECT_TRUE(p.BadValues.empty());
  EXPECT_EQ(p.ScanDrives, "CD");
  EXPECT_EQ(p.ScanOptions, 16u);
}

// ---- exclusions ----

TEST_F(ProfileTest, ExcludesRoundTripInTheirOrderWithTheirCase) {
  Profile p;
  // Eleven, so that Exclude[10] sorts before Exclude[2] in the file.
  p.ExcludeList = {"C:\\var\\log\\*", "*\\__pycache__\\*", "c:\\Tmp\\?x", "E:\\adjtime"};
  // The letters a to g add seven entries to the four above, so the last index is 10 and holds
  // D:\g*.
  for (char c = 'a'; c <= 'g'; ++c) p.ExcludeList.push_back(std::string("D:\\") + c + "*");
  ASSERT_TRUE(SaveProfile(p, Path("X.PRF")));
  const std::string text = Get("X.PRF");
  EXPECT_NE(
      text.find(
          "Exclude[0]=C:\\var\\log\\*\r\nExclude[10]=D:\\g*\r\nExclude[1]=*\\__pycache__\\*\r\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("NumExcludes=11\r\n"), std::string::npos) << text;
  EXPECT_EQ(Load("X.PRF").ExcludeList, p.ExcludeList);

  // A shorter list removes the keys the old count named, and only those.
  Put("Y.PRF", text + "Exclude[11]=kept\r\n");
  Profile q = Load("Y.PRF");
  // One entry replaces eleven. Exclude[0] is overwritten, indexes 1 to 10 are removed because the
  // old count was 11, and Exclude[11] was outside that count and so stays.
  q.ExcludeList = {"*\\core"};
  ASSERT_TRUE(SaveProfile(q, Path("Y.PRF")));
  const std::string shorter = Get("Y.PRF");
  EXPECT_NE(shorter.find("Exclude[0]=*\\core\r\nExclude[11]=kept\r\nNumExcludes=1\r\n"),
            std::string::npos)
      << shorter;
  EXPECT_EQ(shorter.find("Exclude[1]="), std::string::npos) << shorter;
}

TEST_F(ProfileTest, ExcludeKeysLoadByIndexDroppingDuplicatesAndEmptiesAndKeepingCase) {
  // Entries are taken by the number in the key, not by the sorted text, so index 5 comes before
  // index 10. Index 2 is empty, and 3 and 11 repeat 0 and 1 exactly. Index 10 differs from index 1
  // in case alone and is kept as an entry of its own.
  Put("E.PRF",
      "[Varkolen]\r\nNumExcludes=12\r\nExclude[0]=C:\\b\\*\r\nExclude[1]=C:\\A\\*\r\n"
      "Exclude[2]=\r\nExclude[3]=C:\\b\\*\r\nExclude[10]=c:\\a\\*\r\nExclude[11]=C:\\A\\*\r\n"
      "Exclude[12]=beyond the count\r\nExclude[04]=not a "
      "key\r\nExclude[5]=first\r\nExclude[5]=second\r\n");
  // The two lines of Exclude[5]: the first in sorted order is its value.
  EXPECT_EQ(Load("E.PRF").ExcludeList,
            (std::vector<std::string>{"C:\\b\\*", "C:\\A\\*", "first", "c:\\a\\*"}));

  // A file of an older program has neither key: nothing is excluded, and the next save
  // says so in a count of its own.
  Put("OLD.PRF", "[Varkolen]\r\nNumExtensions=1\r\nExtension[0]=EXE\r\nScanOptions=16\r\n");
  Profile old = Load("OLD.PRF");
  EXPECT_TRUE(old.ExcludeList.empty());
  EXPECT_TRUE(old.BadValues.empty());
  EXPECT_EQ(old.ExtensionList, std::vector<std::string>{"EXE"});
  ASSERT_TRUE(SaveProfile(old, Path("OLD.PRF")));
  EXPECT_EQ(Get("OLD.PRF"),
            "[Varkolen]\r\nExtension[0]=EXE\r\nNumExcludes=0\r\nNumExtensions=1\r\n"
            "ProgramOptions=0\r\nScanOptions=16\r\nVersion=1.0\r\n");
}

// The result tells whether the entry was added: an empty text and an exact repeat are refused.
// Nothing is trimmed or folded, so "a*" and "A*" are two entries, and so are "b*" and " b* ".
TEST(ProfileHelpers, AddToExcludeListKeepsTheGivenOrderAndCase) {
  std::vector<std::string> list;
  EXPECT_TRUE(AddToExcludeList(list, "b*"));
  EXPECT_TRUE(AddToExcludeList(list, "A*"));
  EXPECT_TRUE(AddToExcludeList(list, "a*"));
  EXPECT_FALSE(AddToExcludeList(list, "b*"));
  EXPECT_FALSE(AddToExcludeList(list, ""));
  EXPECT_TRUE(AddToExcludeList(list, " b* "));
  EXPECT_EQ(list, (std::vector<std::string>{"b*", "A*", "a*", " b* "}));
}

// ---- values that are not numbers ----

TEST(ProfileBadValues, AValueIsBadUnlessItIsAWholeNumber) {
  // A bad value is still read, so the table holds both results: "16x" puts 16 into ScanOptions and
  // also leaves an entry in BadValues.
  struct Case {
    const char* value;  // nullptr: no line for the key
    bool bad;
    // The field is unsigned, so a negative number arrives as its 32-bit pattern: -1 becomes
    // 0xFFFFFFFF and -$10, which is -16, becomes 0xFFFFFFF0. Neither counts as bad.
    uint32_t read;  // what ScanOptions holds all the same, as ReadNumber reads it
  } cases[] = {
      {"sixteen", true, 0},
      {"16x", true, 16},
      {"1 6", true, 1},
      {"16.0", true, 16},
      {"", false, 0},  // an empty value is no line at all
      {nullptr, false, 0},
      {" 16 ", false, 16},
      {"\t16\t", false, 16},
      {"$10", false, 16},
      {" $ff", false, 255},
      {"-1", false, 0xFFFFFFFFu},
      {"+48", false, 48},
      {"-$10", false, 0xFFFFFFF0u},
      {"0016", false, 16},
      {"- 1", true, 0},
      {"$", true, 0},
      {"+", true, 0},
      {"$1G", true, 1},
      {"2147483648", true, 214748364},  // more than a 32-bit number holds
      {"$123456789", true, 0x12345678},
  };
  for (const Case& c : cases) {
    KeyedTextFile file;
    // A null value leaves the whole line out, which is a different input from "ScanOptions=" with
    // nothing after it. Both must read as 0 without a warning.
    file.Parse(std::string("[Varkolen]\r\nScanDrives=C\r\n") +
               (c.value ? std::string("ScanOptions=") + c.value + "\r\n" : std::string()));
    file.SelectSection(kProfileSection);
    Profile p;
    // ReadProfileKeys works on text that is already parsed and has its section selected, so the
    // table needs no file on disk.
    ReadProfileKeys(file, p);
    const std::string label = c.value ? c.value : "(absent)";
    EXPECT_EQ(p.ScanOptions, c.read) << label;
    if (c.bad) {
      // Has to be an ASSERT, since the next two lines use element 0.
      ASSERT_EQ(p.BadValues.size(), 1u) << label;
      EXPECT_EQ(p.BadValues[0].key, "ScanOptions") << label;
      EXPECT_EQ(p.BadValues[0].value, c.value) << label;
    } else {
      EXPECT_TRUE(p.BadValues.empty()) << label;
    }
  }
}

TEST_F(ProfileTest, EveryNumberKeyIsCheckedAndTheFileKeepsTheTextsAsWritten) {
  // The lines are already sorted and end in \r\n, so the write-back of the load can be compared
  // with this text byte for byte.
  const std::string text =
      "[Varkolen]\r\nExclude[0]=C:\\tmp\\*\r\nExtension[0]=EXE\r\nNumExcludes=one\r\n"
      "NumExtensions=1x\r\nProgramOptions=$2\r\nScanDrives=C\r\nScanOptions=sixteen\r\n";
  Put("BAD.PRF", text);
  Profile p = DefaultProfile();
  // An entry left from an earlier load: if loading added to the list instead of starting it
  // afresh, the count below would be 4.
  p.BadValues = {{"Stale", "from before"}};
  ASSERT_TRUE(LoadProfile(p, Path("BAD.PRF")));
  // ProgramOptions=$2 is a proper hexadecimal number, so three of the four number keys are
  // reported. Their order is not that of the file, where NumExcludes comes before NumExtensions.
  ASSERT_EQ(p.BadValues.size(), 3u);
  EXPECT_EQ(p.BadValues[0].key, "NumExtensions");
  EXPECT_EQ(p.BadValues[0].value, "1x");
  EXPECT_EQ(p.BadValues[1].key, "NumExcludes");
  EXPECT_EQ(p.BadValues[1].value, "one");
  EXPECT_EQ(p.BadValues[2].key, "ScanOptions");
  EXPECT_EQ(p.BadValues[2].value, "sixteen");
  // The fields hold what ReadNumber makes of the texts.
  EXPECT_EQ(p.ExtensionList, std::vector<std::string>{"EXE"});
  // "one" reads as 0, so Exclude[0] lies outside the count and is not loaded. "1x" reads as 1,
  // which is why Extension[0] is.
  EXPECT_TRUE(p.ExcludeList.empty());
  EXPECT_EQ(p.ScanOptions, 0u);
  EXPECT_EQ(p.ProgramOptions, 2u);
  // Loading writes the file back, with the user's texts where they were.
  EXPECT_EQ(Get("BAD.PRF"), text);
  // A clean file clears what the last one found.
  Put("GOOD.PRF", "[Varkolen]\r\nScanOptions=16\r\n");
  ASSERT_TRUE(LoadProfile(p, Path("GOOD.PRF")));
  EXPECT_TRUE(p.BadValues.empty());
}

// The value is shown as written except that each control character becomes a question mark. DEL,
// 0x7F, counts as one along with the line feed and the tab.
TEST(ProfileBadValues, TheWarningNamesKeyAndValueInOneLine) {
  EXPECT_EQ(ProfileBadValueText({"ScanOptions", "sixteen"}),
            "The profile value ScanOptions=sixteen is not a number.");
  // Control characters can not start or forge a line; a "%1" in the value stays text.
  EXPECT_EQ(ProfileBadValueText({"NumExcludes", "2\n3\t%1\x7f"}),
            "The profile value NumExcludes=2?3?%1? is not a number.");
}

// A and B have a real directory and still do not appear, since the range starts at C. G is mapped
// to a directory that does not exist and so does not answer. Z is set before C and E, yet the
// result is in letter order.
TEST_F(ProfileTest, AvailableDrivesAreTheAnsweringDrivesCToZ) {
  DriveMap map;
  map.Set('A', env_.dir().path());
  map.Set('B', env_.dir().path());
  map.Set('Z', env_.dir().path());
  map.Set('C', env_.DriveRoot());
  map.Set('G', env_.dir() / "missing");
  map.Set('E', env_.Home());
  PosixEnv env(map, env_.Home() + "/");
  // AvailableDrives() and DefaultProfile() take no argument and look at the environment in use, so
  // the new map counts once this line has put env in place.
  ScopedEnv use(&env);
  EXPECT_EQ(AvailableDrives(), "CEZ");
  EXPECT_EQ(DefaultProfile().ScanDrives, "CEZ");
}

}  // namespace
}  // namespace vk
