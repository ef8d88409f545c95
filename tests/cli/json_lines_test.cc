/*
 * Pins the exact text the JSON helpers give for strings, for a values record and for local times.
 * The string cases come from a table and need no time zone. The dates carry an offset from UTC, so
 * those tests hold a scoped object that sets TZ before anything is formatted and puts the old zone
 * back when its scope ends.
 */
#include "cli/json_lines.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/local_time.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

TEST(JsonStringTest, EscapesWhatJsonNeedsAndCarriesEveryByte) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "C:\\BIN\\X.EXE", R"("C:\\BIN\\X.EXE")"},
      {"quote", "a\"b", R"("a\"b")"},
      {"control characters", std::string("a\nb\rc\td\x01", 8) + std::string(1, '\0'),
       R"("a\nb\rc\td\u0001\u0000")"},
      {"valid UTF-8 stays", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80",
       "\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\""},
      {"a stray byte",
       "a\xFF"
       "b",
       R"("a\udcffb")"},
      {"a cut sequence", "\xE6\x97", R"("\udce6\udc97")"},
      {"a sequence cut by an ASCII byte",
       "\xC3"
       "A",
       R"("\udcc3A")"},
      {"an overlong form", "\xC0\xAF", R"("\udcc0\udcaf")"},
      {"an overlong three-byte form", "\xE0\x80\xAF", R"("\udce0\udc80\udcaf")"},
      {"a surrogate in UTF-8", "\xED\xA0\x80", R"("\udced\udca0\udc80")"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},
      {"DEL is a control character too", "\x7F", R"("\u007f")"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.what;
}

// Sets TZ for one test and puts the old zone back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : variable_(std::in_place, "TZ", zone) { tzset(); }
  ~ScopedZone() {
    // The member must go before tzset runs: left to the implicit destruction after this body, TZ
    // would be restored too late and the C library would keep the test's zone.
    variable_.reset();
    tzset();
  }

 private:
  std::optional<testing::ScopedVariable> variable_;
};

TEST(JsonValuesTest, GivesTheStoredFieldsAndNullForAnUnknownDate) {
  ScopedZone zone("UTC0");
  ValuesRecord values;
  values.FileTime = PackTime({1999, 12, 21, 14, 5, 30});
  values.FileSize = -1;  // a file of 4 GiB - 1: the field is unsigned
  values.Crc32 = 0xCBF43926;
  values.Md5[0] = 0xD4;
  values.Md5[15] = 0x7E;
  EXPECT_EQ(JsonValues(values),
            R"({"size":4294967295,"date":"1999-12-21T14:05:30+00:00","crc32":"CBF43926",)"
            R"("md5":"D400000000000000000000000000007E"})");
  values.FileTime = 0;
  EXPECT_NE(JsonValues(values).find(R"("date":null)"), std::string::npos);
}

TEST(Iso8601TextTest, CarriesTheOffsetOfThatLocalTime) {
  {
    // POSIX zone strings count westward: CET-1 lies one hour ahead of UTC, EST5 five hours behind.
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(Iso8601Text({2026, 12, 25, 17, 1, 0}), "2026-12-25T17:01:00+01:00");
    EXPECT_EQ(Iso8601Text({2026, 7, 1, 8, 0, 0}), "2026-07-01T08:00:00+02:00");
  }
  ScopedZone zone("EST5");
  EXPECT_EQ(Iso8601Text({2000, 1, 2, 3, 4, 5}), "2000-01-02T03:04:05-05:00");
}

}  // namespace
}  // namespace vk
