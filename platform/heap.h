// How the C library's heap grows, set once at the start of a program.
#pragma once

namespace vk {

// Makes each thread's heap writable in one piece when it is created, instead of a page
// at a time as it fills. Growing it a page at a time takes the process's memory-map
// lock for writing each time, and every other thread that touches a new page of its
// own waits for it: a scan adding 100,000 entries on its checking thread took that
// lock about 4,000 times while the workers read. Only address space is set aside;
// pages are still used as they are touched. Call before the program starts threads.
void PrepareHeapForThreads();

// Gives the pages of freed memory back to the system, after a phase that freed much of
// it (a drive's read-ahead, once its walk is checked): otherwise the heaps keep them,
// and the drive's save, allocating anew, adds its memory on top.
void ReturnFreedMemory();

}  // namespace vk
