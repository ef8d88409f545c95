/*
 * Computes SHA-256 digests piece by piece and HMACs in one call, and compares and prints the
 * results. Update gathers small pieces in the context's buffer, Flush hands them to libcrypto, and
 * Final flushes the rest before it takes the digest. The first libcrypto failure clears ok_, and
 * data given after that is dropped until Reset.
 */
#include "engine/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

namespace vk {

namespace {
constexpr size_t kGather = 16384;
}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  unsigned char buffer[kGather];
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  ok_ = context_->md != nullptr && EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::Reset() {
  held_ = 0;
  // Also clears an earlier failure, but a context that could not be allocated stays failed.
  ok_ = context_->md != nullptr && EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) == 1;
}

void Sha256::Flush() {
  if (held_ == 0) return;
  if (ok_) ok_ = EVP_DigestUpdate(context_->md, context_->buffer, held_) == 1;
  held_ = 0;
}

void Sha256::Update(const void* data, size_t n) {
  if (n >= kGather / 2) {
    // What is held goes first, so the hash sees the bytes in the order given.
    Flush();
    if (ok_) ok_ = EVP_DigestUpdate(context_->md, data, n) == 1;
    return;
  }
  // Here n is below 8192, so it always fits an emptied buffer: with 16000 bytes held, 500 more
  // would pass 16384 and flush first.
  if (held_ + n > kGather) Flush();
  std::memcpy(context_->buffer + held_, data, n);
  held_ += n;
}

Digest256 Sha256::Final() {
  Flush();
  Digest256 digest{};
  unsigned int size = 0;
  if (ok_)
    ok_ = EVP_DigestFinal_ex(context_->md, digest.data(), &size) == 1 && size == digest.size();
  if (!ok_) digest.fill(0);
  return digest;
}

bool HmacSha256(std::string_view key, const void* data, size_t n, Digest256* mac) {
  unsigned int size = 0;
  // An empty key is still a key to HMAC; libcrypto wants a pointer for it all the same.
  static const unsigned char kNoKey = 0;
  const void* key_bytes = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
  if (HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
           static_cast<const unsigned char*>(data), n, mac->data(), &size) == nullptr ||
      size != mac->size()) {
    mac->fill(0);
    return false;
  }
  return true;
}

bool SameDigest(const Digest256& a, const Digest256& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string DigestHex(const Digest256& digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    // High half first: 0xA7 gives "A7".
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

}  // namespace vk
