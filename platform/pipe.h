// An anonymous pipe: a read end and a write end, close-on-exec, with a small kernel
// buffer so that a writer blocks soon when its reader falls behind. Made through
// Env::Get() (Env::MakePipe).
#pragma once

#include <cstddef>

namespace vk {

inline constexpr size_t kPipeBufferSize = 4096;

class Pipe {
 public:
  // Creates the pipe and asks for `buffer_size` bytes of buffer (the host's default
  // stays where it refuses). ok() tells whether the pipe exists.
  explicit Pipe(size_t buffer_size = kPipeBufferSize);
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return read_fd_ >= 0 && write_fd_ >= 0; }

  // Writes all n bytes, blocking while the buffer is full. Returns 0 or errno.
  [[nodiscard]] int Write(const void* data, size_t n);
  // Blocks until at least one byte is there and reads what is there, up to n bytes.
  // *got is 0 only when every write end is closed. Returns 0 or errno.
  [[nodiscard]] int Read(void* buffer, size_t n, size_t* got);

  // Closing one end early (the other end then sees the end of the stream or EPIPE).
  void CloseWriteEnd();
  void CloseReadEnd();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace vk
