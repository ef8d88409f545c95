/*
 * Converts between host time stamps, broken-down local time, the packed form and ISO text. Host
 * stamps pass through localtime_r and FromTm; PackHostTime then packs the result and remembers it
 * per thread, so its table needs no lock.
 */
#include "platform/local_time.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace vk {

uint32_t PackTime(const LocalTime& t) {
  // The year has seven bits, 0 to 127 counted from 1980, hence the bound of 2107.
  if (t.year < 1980 || t.year > 2107) return 0;
  // 2026-12-25 17:01:00 gives 46 << 9 | 12 << 5 | 25 = 0x5D99 and 17 << 11 | 1 << 5 | 0 = 0x8820,
  // packed 0x5D998820.
  const uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) |
                        (static_cast<uint32_t>(t.month) << 5) | static_cast<uint32_t>(t.day);
  const uint32_t time = (static_cast<uint32_t>(t.hour) << 11) |
                        (static_cast<uint32_t>(t.minute) << 5) |
                        static_cast<uint32_t>(t.second / 2);
  return (date << 16) | time;
}

// Zero gets no special treatment: it unpacks to month 0 and day 0 of 1980, so callers must test
// for it first.
LocalTime UnpackTime(uint32_t packed) {
  LocalTime t;
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xFFFF;
  t.year = 1980 + static_cast<int>(date >> 9);
  t.month = static_cast<int>((date >> 5) & 0x0F);
  t.day = static_cast<int>(date & 0x1F);
  t.hour = static_cast<int>(time >> 11);
  t.minute = static_cast<int>((time >> 5) & 0x3F);
  t.second = static_cast<int>(time & 0x1F) * 2;
  return t;
}

namespace {

LocalTime FromTm(const std::tm& tm) {
  LocalTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return out;
}

}  // namespace

LocalTime ToLocalTime(std::time_t t, long nanoseconds) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return LocalTime{};
  LocalTime out = FromTm(tm);
  out.hundredths = static_cast<int>(nanoseconds / 10'000'000);
  return out;
}

uint32_t PackHostTime(std::time_t t) {
  // Every conversion takes the C library's time-zone lock, and the checksum workers,
  // each packing the time of every file it opens, would queue for it. Files often share
  // their second, so each thread keeps the last times it packed.
  struct Packed {
    std::time_t t = 0;
    uint32_t packed = 0;
    bool known = false;
  };
  thread_local std::array<Packed, 64> recent;
  Packed& slot = recent[static_cast<uint64_t>(t) % recent.size()];
  // Without known, an untouched slot would match t == 0 and return 0 for it.
  if (slot.known && slot.t == t) return slot.packed;
  std::tm tm{};
  const uint32_t packed = localtime_r(&t, &tm) ? PackTime(FromTm(tm)) : 0;
  slot = {t, packed, true};
  return packed;
}

std::string Iso8601Text(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // -1 leaves it to mktime to find out whether daylight saving time applies.
  tm.tm_isdst = -1;
  std::tm normalised = tm;
  const long offset =
      mktime(&normalised) == static_cast<std::time_t>(-1) ? 0 : normalised.tm_gmtoff;
  // The sign is printed apart from the size: an offset of -12600 seconds makes 210 minutes,
  // written "-03:30".
  const long minutes = std::labs(offset) / 60;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year, t.month,
                t.day, t.hour, t.minute, t.second, offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

}  // namespace vk
