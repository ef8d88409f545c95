/*
 * After the first error, buffered text is dropped unwritten, but Close still closes the file.
 */
#include "lister/output_buffer.h"

#include <cerrno>

namespace vk {

OutputBuffer::OutputBuffer(WritableFile* out, size_t capacity) : out_(out), capacity_(capacity) {
  // Blanks appends without a capacity check; the spare 1024 bytes absorb short padding without
  // reallocation.
  buffer_.reserve(capacity_ + 1024);
}

void OutputBuffer::FlushBuffer() {
  if (buffer_.empty()) return;
  if (error_ == 0) error_ = out_ ? out_->Write(buffer_) : EBADF;
  buffer_.clear();
}

int OutputBuffer::Flush() {
  FlushBuffer();
  if (error_ == 0 && out_) error_ = out_->Flush();
  return error_;
}

int OutputBuffer::Close() {
  (void)Flush();  // a failure stays in error_, which Close returns
  if (out_) {
    const int closed = out_->Close();
    if (error_ == 0) error_ = closed;
    // A repeated Close then skips the file.
    out_ = nullptr;
  }
  return error_;
}

}  // namespace vk
