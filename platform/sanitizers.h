// Whether this build runs under a sanitizer. A few things are done differently there:
// instrumented frames need larger stacks, the thread sanitizer takes one descriptor
// number in two tables for one descriptor, and memory left to the process's end would
// read as a leak.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VK_SANITIZE_THREAD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VK_SANITIZE_THREAD 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VK_SANITIZE_ADDRESS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VK_SANITIZE_ADDRESS 1
#endif
#endif

namespace vk {

#ifdef VK_SANITIZE_THREAD
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#ifdef VK_SANITIZE_ADDRESS
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr bool kSanitized = kThreadSanitizer || kAddressSanitizer;

}  // namespace vk
