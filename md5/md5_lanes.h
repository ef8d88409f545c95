// Several independent MD5 digests at once, one to each 32-bit lane of a vector
// register. MD5 is serial within one message, but every one of its 64 steps is the same
// operations on every message, so 8 (AVX2) or 16 (AVX-512) messages share a register.
//
// A lane carries a digest between whole 64-byte blocks; libmd adds the rest of the
// message, the padding and the final, so the values are libmd's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk {

// One MD5 digest in progress between whole 64-byte blocks: the four state words and the
// bytes digested so far (always a multiple of 64).
struct Md5Lane {
  uint32_t abcd[4];
  uint64_t bytes;
};

// The initial state of RFC 1321, 0 bytes.
void Md5LaneInit(Md5Lane* lane);

inline constexpr int kMd5MaxLanes = 16;
inline constexpr size_t kMd5BlockSize = 64;

enum class Md5LanesForm {
  kScalar,  // one lane after the other, each step on general registers
  kAvx2,    // 8 lanes in a 256-bit register, two registers side by side
  kAvx512,  // 16 lanes in 512-bit registers
};

// Whether this processor and the operating system can run the form (kScalar always).
bool Md5LanesFormAvailable(Md5LanesForm form);
// The best available form; decided on first use.
Md5LanesForm Md5LanesFastForm();
const char* Md5LanesFormName(Md5LanesForm form);
// The lanes one call digests at full speed: 1 for kScalar, 16 for the others. A vector
// form costs as much for one live lane as for all of them (kAvx2: up to 8 live lanes
// cost one register's work, 9 to 16 a little more than that).
int Md5LanesWidth(Md5LanesForm form);

// Digests `blocks` 64-byte blocks of every lane i < count whose data[i] is not null,
// reading data[i][0 .. blocks * 64). A lane whose data[i] is null is left exactly as it
// is, and lanes[i] is not even read then (it may be null too). count is 0 to
// kMd5MaxLanes; live lanes must be distinct. Data needs no alignment. The form must be
// available (an unavailable one does nothing).
void Md5LanesUpdate(Md5LanesForm form, Md5Lane* const lanes[], const uint8_t* const data[],
                    int count, size_t blocks);
// The same in the fast form.
void Md5LanesUpdate(Md5Lane* const lanes[], const uint8_t* const data[], int count, size_t blocks);

// Finishes the digest with the rest of the message (any length n, also 64 or more; rest
// may be null when n is 0): libmd's MD5Update and MD5Final on a context made from the
// lane. The lane itself is not changed.
void Md5LaneFinal(const Md5Lane& lane, const uint8_t* rest, size_t n, uint8_t digest[16]);

}  // namespace vk
