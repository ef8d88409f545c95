// One lock per drive letter. Every load-modify-save sequence on a drive's database file
// holds the drive's lock; readers that only look do not.
#pragma once

#include <string_view>

#include "platform/sync.h"

namespace vk {

// The process-wide lock of drive A..Z (lower case counts as upper case). Any other
// character shares one extra lock, so a stray letter never indexes outside the table.
MutexSem& DriveLock(char letter);

// The whole drive lock: the process-wide lock, then the lock file (beside the drive's
// database) that keeps other processes of the system out, each waited for at most
// timeout_ms. Nested calls of the holding thread only count. A lock file that cannot
// be used at all (a read-only directory) leaves the process-wide lock alone in force.
bool LockDrive(char letter, std::string_view lock_file, int timeout_ms);
void UnlockDrive(char letter);

}  // namespace vk
