// The MD5 library on libmd. The caller's context is only guaranteed to be 88 bytes,
// not aligned for libmd's 64-bit counter, so each call works on an aligned copy.
#include "md5/md5.h"

#include <md5.h>  // libmd

#include <cstring>

static_assert(sizeof(MD5_CTX) == vk::kMd5ContextSize, "libmd's context is the RFC 1321 one");

#ifndef VK_LIBMD_VERSION
#define VK_LIBMD_VERSION "unknown"
#endif

namespace {

MD5_CTX Load(const void* context) {
  MD5_CTX ctx;
  std::memcpy(&ctx, context, sizeof ctx);
  return ctx;
}

void Store(void* context, const MD5_CTX& ctx) { std::memcpy(context, &ctx, sizeof ctx); }

}  // namespace

extern "C" {

void MD5INIT(void* context) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  Store(context, ctx);
}

void MD5UPDATE(void* context, const void* data, uint32_t length) {
  if (length == 0) return;
  MD5_CTX ctx = Load(context);
  MD5Update(&ctx, static_cast<const uint8_t*>(data), length);
  Store(context, ctx);
}

void MD5FINAL(uint8_t digest[16], void* context) {
  MD5_CTX ctx = Load(context);
  MD5Final(digest, &ctx);
  Store(context, ctx);
}

const char* MD5VERSION(void) { return "MD5 library on libmd " VK_LIBMD_VERSION; }

}  // extern "C"
