// Making a rename durable: the directory that holds the name is flushed to the disk.
#pragma once

#include <string_view>

namespace vk {

// Flushes the directory that holds the file of this system path (the parent of its
// last component). Returns 0 or errno.
[[nodiscard]] int SyncDirectoryOf(std::string_view system_path);

}  // namespace vk
