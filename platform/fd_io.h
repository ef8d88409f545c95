// Small helpers on host file descriptors, shared inside the platform layer only.
#pragma once

#include <cstddef>

namespace vk::fd {

// Owns a host file descriptor and closes it when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_;
};

// Writes all n bytes, going on after interrupted or partial writes. Returns 0 or errno.
[[nodiscard]] int WriteAll(int fd, const void* data, size_t n);

}  // namespace vk::fd
