// How many threads the checksum work may use: the CPUs this process may run on, or
// the number the user asked for in VARKOLEN_JOBS.
#pragma once

namespace vk {

// The CPUs of the process's affinity mask (Env::CpuCount); at least 1.
int UsableCpuCount();

// The number of threads that read and check files at once. VARKOLEN_JOBS=N (1 to
// kMaxChecksumWorkers) sets it; anything else there is ignored. Without it, the usable
// CPUs, at most kMaxChecksumWorkers, and at least 2: even on one CPU the workers'
// lanes digest several files side by side, far faster than one file after the other.
// 1 means the one-thread reading of old.
inline constexpr int kMaxChecksumWorkers = 256;
int ChecksumWorkerCount();

}  // namespace vk
