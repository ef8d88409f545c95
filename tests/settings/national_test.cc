// National settings: where they come from and the date and time texts.
#include "settings/national.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/config_dir.h"
#include "platform/local_time.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

NationalSettings Make(int32_t idate, char sdate, int32_t itime, char stime) {
  NationalSettings n;
  n.iDate = idate;
  n.sDate = sdate;
  n.iTime = itime;
  n.sTime = stime;
  return n;
}

class NationalTest : public ::testing::Test {
 protected:
  // SetNational changes settings that outlive a test, so the defaults are put back here.
  // ValuesDateText relies on this: it sets nothing and expects the month first and "/" in both the
  // date and the time.
  void TearDown() override { SetNational(NationalSettings{}); }
};

// An iDate of 0 puts the month first, 1 the day and 2 the year; the 5 here reads like 0. An iTime
// of 0 gives the 12-hour clock and 1 the 24-hour clock, as does 7. Hours have no leading zero but
// minutes have two digits, so 9:01 without separators becomes "901". Hour 0 shows as 12 AM and
// hour 12 as 12 PM.
TEST_F(NationalTest, StampTexts) {
  struct Case {
    NationalSettings n;
    LocalTime t;
    const char* text;
  } cases[] = {
      {NationalSettings{}, {1996, 2, 7, 21, 5, 0, 0}, "2/7/1996 (9/05 PM)"},
      {Make(2, '-', 0, ':'), {1980, 1, 1, 0, 0, 0, 0}, "1980-1-1 (12:00 AM)"},
      {Make(1, '.', 1, ':'), {1999, 12, 21, 14, 5, 0, 0}, "21.12.1999 (14:05)"},
      {Make(0, '/', 0, ':'), {2024, 10, 3, 12, 30, 0, 0}, "10/3/2024 (12:30 PM)"},
      {Make(0, '/', 0, ':'), {2024, 10, 3, 0, 5, 0, 0}, "10/3/2024 (12:05 AM)"},
      {Make(5, '/', 7, ':'), {2024, 10, 3, 23, 7, 0, 0}, "10/3/2024 (23:07)"},
      {Make(0, '\0', 1, '\0'), {1999, 12, 21, 9, 1, 0, 0}, "12211999 (901)"},
      // Month and day differ, so every order shows where each number stands.
      {Make(0, '/', 0, ':'), {2031, 11, 4, 17, 9, 0, 0}, "11/4/2031 (5:09 PM)"},
      {Make(0, '/', 1, ':'), {2031, 11, 4, 17, 9, 0, 0}, "11/4/2031 (17:09)"},
      {Make(1, '.', 0, ':'), {2031, 11, 4, 17, 9, 0, 0}, "4.11.2031 (5:09 PM)"},
      {Make(1, '.', 1, ':'), {2031, 11, 4, 17, 9, 0, 0}, "4.11.2031 (17:09)"},
      {Make(2, '-', 0, '.'), {2031, 11, 4, 17, 9, 0, 0}, "2031-11-4 (5.09 PM)"},
      {Make(2, '-', 1, '.'), {2031, 11, 4, 17, 9, 0, 0}, "2031-11-4 (17.09)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The settings must be in place first: StampText is given only the packed time and takes the
    // rest from them.
    SetNational(c.n);
    EXPECT_EQ(StampText(PackTime(c.t)), c.text);
  }
}

// The date text of a database entry's values; none without values.
TEST_F(NationalTest, ValuesDateText) {
  ValuesRecord values{};
  // The 58 seconds must neither show nor round the minute up, so the text stays at 2/05.
  values.FileTime = PackTime(LocalTime{1999, 12, 21, 14, 5, 58, 0});
  EXPECT_EQ(ValuesDateText(&values), "12/21/1999 (2/05 PM)");
  EXPECT_EQ(ValuesDateText(nullptr), "");
}

TEST_F(NationalTest, StampShowsNoSecondsEvenWithAFullTwoSecondCount) {
  // The low five bits count two-second steps, so 0x1F means 62 seconds, more than a minute holds.
  // That must not carry over: the text stays 14:05 and does not become 14:06.
  const uint32_t packed = PackTime(LocalTime{1999, 12, 21, 14, 5, 0, 0}) | 0x1F;
  SetNational(Make(1, '.', 1, ':'));
  EXPECT_EQ(StampText(packed), "21.12.1999 (14:05)");
}

TEST_F(NationalTest, NowTextUsesTheHostClock) {
  testing::TestEnv env;
  // Declared before the ScopedEnv, so it is still alive when the installation is undone at the end
  // of the test.
  testing::FaultEnv clock(env.env());
  clock.now = LocalTime{1999, 12, 21, 14, 5, 42, 0};
  ScopedEnv use(&clock);
  SetNational(Make(1, '.', 1, ':'));
  EXPECT_EQ(NowText(), "21.12.1999, 14:05");
  SetNational(NationalSettings{});
  EXPECT_EQ(NowText(), "12/21/1999, 2/05 PM");
}

// Each field is settled on its own: the file first, then the locale format, then the default. In
// "file keys win one by one" the file gives iTime 0 and the "-", while "%d.%m.%Y" still puts the
// day first and "%H.%M.%S" gives the time separator. A separator key with empty text counts as
// given and yields '\0'.
TEST_F(NationalTest, SettingsFromFileAndLocale) {
  struct Case {
    const char* what;
    const char* file;
    const char* date_format;
    const char* time_format;
    NationalSettings want;
  } cases[] = {
      {"nothing anywhere", "", "", "", NationalSettings{}},
      {"file only", "iDate=1\nsDate=.\n", "", "", Make(1, '.', 0, '/')},
      {"German locale", "", "%d.%m.%Y", "%H:%M:%S", Make(1, '.', 1, ':')},
      {"US locale", "", "%m/%d/%Y", "%r", Make(0, '/', 0, ':')},
      {"ISO locale", "", "%Y-%m-%d", "%T", Make(2, '-', 1, ':')},
      {"composite date", "", "%D", "%I:%M:%S %p", Make(0, '/', 0, ':')},
      {"modifiers", "", "%e.%-m.%Y", "%k.%M", Make(1, '.', 1, '.')},
      {"file keys win one by one", "iTime=0\r\nsDate=-\r\n", "%d.%m.%Y", "%H.%M.%S",
       Make(1, '-', 0, '.')},
      {"empty separator text", "sDate=\nsTime=\n", "%d.%m.%Y", "%H:%M", Make(1, '\0', 1, '\0')},
      {"longer separator text", "sDate=ab\n", "", "", Make(0, 'a', 0, '/')},
      {"first of two lines", "iDate=2\niDate=1\n", "", "", Make(2, '/', 0, '/')},
      {"other lines ignored", "# note\nfoo=bar\niDate\n", "", "", NationalSettings{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NationalSettings n = ParseNationalSettings(c.file, c.date_format, c.time_format);
    EXPECT_EQ(n.iDate, c.want.iDate);
    EXPECT_EQ(n.sDate, c.want.sDate);
    EXPECT_EQ(n.iTime, c.want.iTime);
    EXPECT_EQ(n.sTime, c.want.sTime);
  }
}

using testing::ScopedVariable;

TEST_F(NationalTest, ReadsTheNationalFileOfTheConfigDirectory) {
  testing::TempDir dir;
  // Together with LC_ALL, which overrides the other locale variables, this keeps the user's own
  // setup out of the result.
  ScopedVariable xdg("XDG_CONFIG_HOME", dir.path().c_str());
  ScopedVariable all("LC_ALL", "C");
  EXPECT_EQ(ConfigDirectory(), dir.path() + "/varkolen/");

  ReadNationalSettings();  // no file, C locale: the defaults
  EXPECT_EQ(National().iDate, 0);
  EXPECT_EQ(National().sDate, '/');

  testing::WriteFile(dir / "varkolen/national", "iDate=2\r\nsDate=-\r\niTime=1\r\n");
  ReadNationalSettings();
  EXPECT_EQ(National().iDate, 2);
  EXPECT_EQ(National().sDate, '-');
  EXPECT_EQ(National().iTime, 1);
  // The file has no sTime line and the C locale offers no format, so the default stays.
  EXPECT_EQ(National().sTime, '/');
}

TEST_F(NationalTest, CLocaleHoldsNothing) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    ScopedVariable all("LC_ALL", name);
    const LocaleTimeFormats f = UserLocaleTimeFormats();
    EXPECT_EQ(f.date_format, "") << name;
    EXPECT_EQ(f.time_format, "") << name;
  }
  ScopedVariable all("LC_ALL", "xx_NOWHERE.UTF-8");  // not installed
  EXPECT_EQ(UserLocaleTimeFormats().date_format, "");
}

}  // namespace
}  // namespace vk
