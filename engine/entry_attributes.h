// What a read finds out about a file besides its values record: the host's attributes
// and, when asked for, the SHA-256 of its content. Kept beside the database in the
// attribute file (database/attribute_file.h).
#pragma once

#include <array>
#include <cstdint>

#include "platform/file_attributes.h"

namespace vk {

struct EntryAttributes {
  FileAttributes file;
  bool has_sha256 = false;
  std::array<uint8_t, 32> sha256{};

  bool operator==(const EntryAttributes&) const = default;
};

}  // namespace vk
