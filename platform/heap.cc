#include "platform/heap.h"

#include <sys/resource.h>

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vk {

void PrepareHeapForThreads() {
#if defined(__GLIBC__)
  // Under a limit of address space (ulimit -v, a unit's LimitAS=) every thread's heap
  // of 64 MB counts whole: a few heaps shared by the threads, each grown as it fills,
  // keep a scan within the limit.
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    (void)mallopt(M_ARENA_MAX, 2);
    return;
  }
  // The padding is asked for whenever a heap is made or the main heap grows; at 64 MB,
  // glibc's largest thread heap, a thread's heap is writable whole from the start.
  constexpr int kTopPad = 64 * 1024 * 1024;
  (void)mallopt(M_TOP_PAD, kTopPad);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

}  // namespace vk
