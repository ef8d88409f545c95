#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vk {

int UsableCpuCount() {
  // Large enough for any machine: the mask grows until the host accepts its size.
  for (int cpus = 1024; cpus <= 1 << 16; cpus *= 4) {
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus),
                                                         [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) return 1;
    CPU_ZERO_S(bytes, set.get());
    if (sched_getaffinity(0, bytes, set.get()) == 0)
      return std::max(1, CPU_COUNT_S(bytes, set.get()));
    if (errno != EINVAL) return 1;
  }
  return 1;
}

int ChecksumWorkerCount() {
  if (const char* text = std::getenv("VARKOLEN_JOBS"); text && *text) {
    int n = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, n);
    if (ec == std::errc() && ptr == end && n >= 1 && n <= kMaxChecksumWorkers) return n;
  }
  return std::min(UsableCpuCount(), kMaxChecksumWorkers);
}

}  // namespace vk
