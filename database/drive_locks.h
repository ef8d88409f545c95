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
// timeout_ms. Nested calls of the holding thread only count. False when either was
// not obtained: *error (if given) is 0 when another holder kept it for the whole wait,
// else the host's error number for a lock file that can not be used at all (a
// directory or a link in its place, a read-only file system, another user's file).
// Without its lock file a drive is not locked: a concurrent scan's work would be lost.
[[nodiscard]] bool LockDrive(char letter, std::string_view lock_file, int timeout_ms,
                             int* error = nullptr);
void UnlockDrive(char letter);

}  // namespace vk
