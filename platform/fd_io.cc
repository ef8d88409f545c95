/*
 * Closes owned descriptors and repeats write(2) until a buffer is out.
 */
#include "platform/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace vk::fd {

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      // Nothing was written, so p and n still hold.
      if (errno == EINTR) continue;
      return errno;
    }
    // If 3 of 10 bytes went out, 7 remain.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace vk::fd
