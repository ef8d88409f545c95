// Small helpers on host file descriptors, shared inside the platform layer only.
#pragma once

#include <cstddef>

namespace vk::fd {

// Writes all n bytes, going on after interrupted or partial writes. Returns 0 or errno.
[[nodiscard]] int WriteAll(int fd, const void* data, size_t n);

}  // namespace vk::fd
