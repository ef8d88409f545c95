// SHA-256 and HMAC-SHA-256 (from libcrypto, which uses the processor's SHA instructions),
// for sealing database files and for the files' own SHA-256 on request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vk {

using Digest256 = std::array<unsigned char, 32>;

// An incremental SHA-256. Small pieces (a database record at a time) are gathered and
// handed on in blocks: libcrypto's cost per call would otherwise outweigh the hashing.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t n);
  // The digest of everything given since construction (or Reset); the object is spent
  // afterwards until Reset.
  Digest256 Final();
  // Begins a new digest, keeping what it has set up.
  void Reset();
  // False when libcrypto could not set up the hash (out of memory): Final then gives
  // zeros, which match no file.
  bool ok() const { return ok_; }

 private:
  void Flush();

  // On the heap with its buffer: loads and saves run on small thread stacks.
  struct Context;
  std::unique_ptr<Context> context_;
  bool ok_ = false;
  size_t held_ = 0;
};

// HMAC-SHA-256 of data under key. False when libcrypto failed.
[[nodiscard]] bool HmacSha256(std::string_view key, const void* data, size_t n, Digest256* mac);

// Equal contents in a time that does not tell where they differ.
bool SameDigest(const Digest256& a, const Digest256& b);

// 64 upper-case hexadecimal digits.
std::string DigestHex(const Digest256& digest);

}  // namespace vk
