// Local date and time of day, and the packed 32-bit form that the system stores:
// date in the high 16 bits ((year - 1980) << 9 | month << 5 | day), time in the low
// 16 bits (hour << 11 | minute << 5 | seconds / 2).
#pragma once

#include <cstdint>
#include <ctime>

namespace vk {

struct LocalTime {
  int year = 1980;
  int month = 1;   // 1-12
  int day = 1;     // 1-31
  int hour = 0;    // 0-23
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

}  // namespace vk
