#include "platform/case_map.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/local_time.h"

namespace vk {
namespace {

TEST(CaseMapTest, FixedUpperCaseMapsAsciiAndThreeUmlauts) {
  EXPECT_EQ(FixedUpperCase("abcxyz.exe"), "ABCXYZ.EXE");
  EXPECT_EQ(FixedUpperCase("\xC3\xA4\xC3\xB6\xC3\xBC"), "\xC3\x84\xC3\x96\xC3\x9C");  // äöü
  // Upper-case letters and other letters whose UTF-8 form holds the old code pages'
  // umlaut bytes stay as they are: Ä, Á, Ô, é.
  EXPECT_EQ(FixedUpperCase("\xC3\x84\xC3\x81\xC3\x94\xC3\xA9-_1"),
            "\xC3\x84\xC3\x81\xC3\x94\xC3\xA9-_1");
  EXPECT_EQ(FixedUpperCase("\xC3"), "\xC3");  // a cut sequence at the end
  // A Latin-1 name: C3 is a letter of its own there, and the letter after it still
  // counts: "\xC3" "abc" is "\xC3" "ABC".
  EXPECT_EQ(FixedUpperCase("\xC3"
                           "abc.exe"),
            "\xC3"
            "ABC.EXE");
}

TEST(CaseMapTest, MasksMatchCaseInsensitively) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"file.exe", "*.EXE", true},
      {"FILE.EXE", "*.exe", true},
      {"file.exe.bak", "*.EXE", false},
      {"a.b.c", "*", true},
      {"noext", "*.*", true},
      {"x.y", "*.*", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"aXbXc", "a*b*c", true},
      {"", "*", true},
      {"abcabd", "*abd", true},
      {"abc", "abc*", true},
      {"README", "READ*.*", true},
      {"README", "*.TXT", false},
      {"a.b", "x*.*", false},
      {"\xC3\xA4rger.txt", "\xC3\x84RGER.*", true},  // ärger.txt against ÄRGER.*
      // "?" is one character, also where UTF-8 takes several bytes for it.
      {"b\xC3\xA4r.txt", "B?R.TXT", true},  // bär.txt
      {"\xC3\xA4", "??", false},
      {"\xE2\x82\xAC"
       "1",
       "??", true},  // €1
      {"x\xE2\x82\xAC", "*??", true},
      {"\xE2\x82\xAC", "*??", false},
      {"\xE4r", "?R", true},  // a single Latin-1 byte is a character
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

// Each control character is one "?", whatever its bytes; everything else, valid UTF-8
// or not, stays byte for byte.
TEST(CaseMapTest, ShownNamesHoldNoControlCharacter) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"ok name.txt", "ok name.txt"},
      {"C:\\a/b\\c", "C:\\a/b\\c"},
      {"line\nbreak\r\t.exe", "line?break??.exe"},
      {std::string("\x01"
                   "a\x1f\x7f",
                   4),
       "?a??"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "??\xC2\xA0"},  // U+0080, U+009F; U+00A0 stays
      {"\x80\x9F\xA0\xFF", "??\xA0\xFF"},          // raw C1 bytes; others stay
      {"\xC3\x9C\xC3\x85", "\xC3\x9C\xC3\x85"},    // a 0x9C or 0x85 inside a letter
      {"a\xE2\x80\xA8z\xE2\x80\xA9", "a?z?"},      // U+2028, U+2029
      {"\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC", "\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC"},
      {"\xE2\x80", "\xE2?"},  // a cut sequence: raw bytes
      {"\xC2", "\xC2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShownName(c.name), c.shown) << testing::PrintToString(c.name);
}

TEST(LocalTimeTest, PacksAndUnpacksWithinTheRange) {
  LocalTime t{1999, 12, 21, 14, 5, 59, 0};
  const uint32_t packed = PackTime(t);
  EXPECT_EQ(packed >> 16, (19u << 9) | (12u << 5) | 21u);
  EXPECT_EQ(packed & 0xFFFF, (14u << 11) | (5u << 5) | 29u);
  LocalTime back = UnpackTime(packed);
  EXPECT_EQ(back.year, 1999);
  EXPECT_EQ(back.second, 58);
  EXPECT_EQ(PackTime(LocalTime{1979, 12, 31, 23, 59, 59, 0}), 0u);
  EXPECT_EQ(PackTime(LocalTime{2108, 1, 1, 0, 0, 0, 0}), 0u);
  EXPECT_NE(PackTime(LocalTime{2107, 12, 31, 23, 59, 58, 0}), 0u);
}

}  // namespace
}  // namespace vk
