// One process-wide lock per drive letter. Every load-modify-save sequence on a
// drive's database file holds the drive's lock; readers that only look do not.
#pragma once

#include "platform/sync.h"

namespace vk {

// The lock of drive A..Z (lower case counts as upper case). Any other character
// shares one extra lock, so a stray letter never indexes outside the table.
MutexSem& DriveLock(char letter);

}  // namespace vk
