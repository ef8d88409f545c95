/* The MD5 library: RFC 1321 digests in a context that the caller allocates.
 * Both programs bind these four functions by name when they start. */
#ifndef VK_MD5_MD5_H
#define VK_MD5_MD5_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
namespace vk {
/* Bytes of storage a caller allocates per digest in progress; any alignment will do. */
inline constexpr std::size_t kMd5ContextSize = 88;
inline constexpr std::size_t kMd5DigestSize = 16;
}  // namespace vk
extern "C" {
#endif

#if defined(VK_MD5_BUILDING)
#define VK_MD5_API __attribute__((visibility("default")))
#else
#define VK_MD5_API
#endif

/* Starts a digest in the caller's 88-byte context. */
VK_MD5_API void MD5INIT(void* context);
/* Feeds length bytes (0 is allowed). */
VK_MD5_API void MD5UPDATE(void* context, const void* data, uint32_t length);
/* Writes the 16-byte digest; the context is finished afterwards. */
VK_MD5_API void MD5FINAL(uint8_t digest[16], void* context);
/* The library's version text, NUL-terminated, never freed. */
VK_MD5_API const char* MD5VERSION(void);

#ifdef __cplusplus
}
#endif

#endif
