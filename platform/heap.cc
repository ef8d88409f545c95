#include "platform/heap.h"

#include <cstdlib>  // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vk {

void PrepareHeapForThreads() {
#if defined(__GLIBC__)
  // The padding is asked for whenever a heap is made or the main heap grows; at 64 MB,
  // glibc's largest thread heap, a thread's heap is writable whole from the start.
  constexpr int kTopPad = 64 * 1024 * 1024;
  (void)mallopt(M_TOP_PAD, kTopPad);
#endif
}

}  // namespace vk
