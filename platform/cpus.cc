/*
 * Chooses the checksum thread count: a valid VARKOLEN_JOBS wins, otherwise the usable CPU count
 * held between 2 and kMaxChecksumWorkers.
 */
#include "platform/cpus.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"

namespace vk {

int UsableCpuCount() { return std::max(1, Env::Get().CpuCount()); }

int ChecksumWorkerCount() {
  if (const char* text = std::getenv("VARKOLEN_JOBS"); text && *text) {
    int n = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, n);
    // The number must fill the whole text, so "8x" falls through to the CPU count.
    if (ec == std::errc() && ptr == end && n >= 1 && n <= kMaxChecksumWorkers) return n;
  }
  return std::clamp(UsableCpuCount(), 2, kMaxChecksumWorkers);
}

}  // namespace vk
