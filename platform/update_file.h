// A file written at chosen positions and read back (the dBase table, whose header is
// rewritten when the table is closed). Opened through Env::OpenForUpdate, so tests can
// inject a full disk the same way as for the sequential files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk {

class UpdatableFile {
 public:
  virtual ~UpdatableFile() = default;
  // Writes all n bytes at the offset or fails. Returns 0 or errno.
  [[nodiscard]] virtual int WriteAt(uint64_t offset, const void* data, size_t n) = 0;
  // Reads up to n bytes at the offset; *got is the count read. Returns 0 or errno.
  [[nodiscard]] virtual int ReadAt(uint64_t offset, void* data, size_t n, size_t* got) = 0;
  // Returns 0 or errno. Called at most once; the destructor closes quietly otherwise.
  [[nodiscard]] virtual int Close() = 0;
};

}  // namespace vk
