// Standard output for the listing: one large buffer written out in big chunks. The
// first failed write sticks; the caller ends the run when it sees it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace vk {

class OutputBuffer {
 public:
  static constexpr size_t kCapacity = 1 << 20;

  // `out` may be null (no standard output): every flush then fails.
  explicit OutputBuffer(WritableFile* out, size_t capacity = kCapacity);

  void Append(std::string_view text) {
    if (buffer_.size() + text.size() > capacity_) FlushBuffer();
    buffer_.append(text);
  }
  void Blanks(size_t count) { buffer_.append(count, ' '); }
  void EndLine() { Append("\r\n"); }

  // Hands everything buffered to the host. Returns the error state afterwards.
  [[nodiscard]] int Flush();
  // Flushes, then closes the file. Returns 0 or the first error met.
  [[nodiscard]] int Close();
  // 0 or the errno of the first failed write.
  int error() const { return error_; }

 private:
  void FlushBuffer();

  WritableFile* out_;
  size_t capacity_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace vk
