// The user's national date and time conventions and the two date-and-time texts
// built from them. Read once at start-up, before any worker thread exists; read-only
// afterwards, so the texts can be made on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/values_record.h"

namespace vk {

struct NationalSettings {
  int32_t iDate = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  int32_t iTime = 0;  // 0 12-hour clock with " AM"/" PM", anything else 24-hour clock
  char sDate = '/';   // between the date numbers
  char sTime = '/';   // between hours and minutes
};

// Fills the settings from the file "national" in the configuration directory
// ($XDG_CONFIG_HOME/varkolen/, default ~/.config/varkolen/; lines such as iDate=1,
// sDate=.) and, for a key it does not hold, from the LC_TIME locale's date and time
// formats. In the C or POSIX locale the defaults of NationalSettings stay.
void ReadNationalSettings();
const NationalSettings& National();
// Replaces the settings (start-up and tests; never while other threads run).
void SetNational(const NationalSettings& settings);

// The settings that a national file's text and a locale's D_FMT / T_FMT give
// (empty formats: nothing from the locale). The work of ReadNationalSettings.
NationalSettings ParseNationalSettings(const std::string& file_text, const std::string& date_format,
                                       const std::string& time_format);

// "12/21/1999" by iDate and sDate; numbers without leading zeros.
std::string DatePart(int year, int month, int day);
// "2:05 PM" or "14:05" by iTime and sTime; never seconds.
std::string TimePart(int hour, int minute);
// The current local date and time: date part, ", ", time part.
std::string NowText();
// A packed date and time: date part, " (", time part, ")".
std::string StampText(uint32_t packed);
// The date text of a file's values (a database entry's saved or current ones): the
// StampText of their last-write time; empty when there are none.
std::string ValuesDateText(const ValuesRecord* values);

}  // namespace vk
