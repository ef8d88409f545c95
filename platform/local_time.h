// Local date and time of day, and the packed 32-bit form that the system stores:
// date in the high 16 bits ((year - 1980) << 9 | month << 5 | day), time in the low
// 16 bits (hour << 11 | minute << 5 | seconds / 2).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vk {

struct LocalTime {
  int year = 1980;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;   // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// 0 when the time lies outside 1980-01-01 .. 2107-12-31 (cannot be packed).
uint32_t PackTime(const LocalTime& t);
LocalTime UnpackTime(uint32_t packed);  // seconds are the two-second count times two
// A host time stamp in local time, packed; 0 when it cannot be packed.
uint32_t PackHostTime(std::time_t t);
LocalTime ToLocalTime(std::time_t t, long nanoseconds = 0);
// ISO 8601 with the host's offset from UTC at that local time, to the second:
// "2026-12-25T17:01:00+01:00". A time in a gap or overlap of a clock change takes the
// offset mktime chooses.
std::string Iso8601Text(const LocalTime& t);

}  // namespace vk
