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

// What a read finds out besides the values record, when asked: the file's attributes
// (one more host call a file) and, with them, its SHA-256 (a second digest over every
// byte).
struct ReadExtras {
  bool attributes = false;
  bool sha256 = false;
};

}  // namespace vk
