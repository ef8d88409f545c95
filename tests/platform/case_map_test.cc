#include "platform/case_map.h"

#include <gtest/gtest.h>

#include "platform/local_time.h"

namespace vk {
namespace {

TEST(CaseMapTest, FixedUpperCaseMapsAsciiAndThreeUmlauts) {
  EXPECT_EQ(FixedUpperCase("abcxyz.exe"), "ABCXYZ.EXE");
  EXPECT_EQ(FixedUpperCase("\x81\x84\x94"), "\x9A\x8E\x99");
  EXPECT_EQ(FixedUpperCase("\x82\xE9-_1"), "\x82\xE9-_1");  // everything else stays
}

TEST(CaseMapTest, MasksMatchCaseInsensitively) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"file.exe", "*.EXE", true},   {"FILE.EXE", "*.exe", true}, {"file.exe.bak", "*.EXE", false},
      {"a.b.c", "*", true},          {"noext", "*.*", false},     {"x.y", "*.*", true},
      {"abc", "a?c", true},          {"ac", "a?c", false},        {"aXbXc", "a*b*c", true},
      {"", "*", true},               {"abcabd", "*abd", true},    {"abc", "abc*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(CaseMapTest, NamesWithBackslashOrControlBytesCannotBeCarried) {
  EXPECT_TRUE(IsCarriableName("ok name.txt"));
  EXPECT_FALSE(IsCarriableName("a\\b"));
  EXPECT_FALSE(IsCarriableName("line\rbreak"));
  EXPECT_EQ(PrintableName("line\rbreak\x01"), "line?break?");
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
