/*
 * Owns both descriptors of a pipe; -1 marks an end never made or already closed, which turns Write
 * or Read into EBADF and a repeated close into nothing.
 */
#include "platform/pipe.h"

#include <unistd.h>

#include <cerrno>

#include "platform/env.h"
#include "platform/fd_io.h"

namespace vk {

Pipe::Pipe(size_t buffer_size) {
  int read_fd = -1, write_fd = -1;
  if (Env::Get().MakePipe(buffer_size, &read_fd, &write_fd) != 0) return;
  read_fd_ = read_fd;
  write_fd_ = write_fd;
}

Pipe::~Pipe() {
  CloseWriteEnd();
  CloseReadEnd();
}

int Pipe::Write(const void* data, size_t n) {
  if (write_fd_ < 0) return EBADF;
  return fd::WriteAll(write_fd_, data, n);
}

int Pipe::Read(void* buffer, size_t n, size_t* got) {
  *got = 0;
  if (read_fd_ < 0) return EBADF;
  for (;;) {
    const ssize_t r = ::read(read_fd_, buffer, n);
    // End of stream is a success too, with *got at 0, so callers must check both.
    if (r >= 0) {
      *got = static_cast<size_t>(r);
      return 0;
    }
    // A signal that interrupts the wait just restarts the read.
    if (errno != EINTR) return errno;
  }
}

void Pipe::CloseWriteEnd() {
  if (write_fd_ >= 0) ::close(write_fd_);
  write_fd_ = -1;
}

void Pipe::CloseReadEnd() {
  if (read_fd_ >= 0) ::close(read_fd_);
  read_fd_ = -1;
}

}  // namespace vk
