#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace vk {
namespace {

// The packed host time is the local time packed, whatever this thread packed before:
// the same second again, another second in the same remembered place (64 apart), and
// times that can not be packed. Compared with the conversion itself, so any time zone
// will do.
TEST(PackHostTime, AlwaysGivesTheConversionOfItsOwnTime) {
  const std::time_t base = 1'600'000'000;  // 2020
  const std::vector<std::time_t> times = {
      base,      base, base + 64, base,      base + 1,      base + 128,
      base + 64, 0,    0,         base - 64, 4'400'000'000, base + 3600 * 24 * 180};
  for (std::time_t t : times) {
    SCOPED_TRACE(t);
    EXPECT_EQ(PackHostTime(t), PackTime(ToLocalTime(t)));
  }
  // 1970 and 2109 lie outside what a packed time holds.
  EXPECT_EQ(PackHostTime(0), 0u);
  EXPECT_EQ(PackHostTime(4'400'000'000), 0u);
  EXPECT_NE(PackHostTime(base), 0u);
}

}  // namespace
}  // namespace vk
