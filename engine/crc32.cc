#include "engine/crc32.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vk {

namespace {

// Slicing tables: Slices[k][i] is the CRC of byte i followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlices() {
  std::array<std::array<uint32_t, 256>, 8> s{};
  s[0] = CrcTable;
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) s[k][i] = (s[k - 1][i] >> 8) ^ CrcTable[s[k - 1][i] & 0xFF];
  return s;
}
constexpr auto Slices = MakeSlices();

uint32_t TableBytes(uint32_t crc, const uint8_t* p, size_t n) {
  while (n--) crc = (crc >> 8) ^ CrcTable[(crc ^ *p++) & 0xFF];
  return crc;
}

uint32_t SlicingBytes(uint32_t crc, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint32_t lo;
    uint32_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= crc;
    crc = Slices[7][lo & 0xFF] ^ Slices[6][(lo >> 8) & 0xFF] ^ Slices[5][(lo >> 16) & 0xFF] ^
          Slices[4][lo >> 24] ^ Slices[3][hi & 0xFF] ^ Slices[2][(hi >> 8) & 0xFF] ^
          Slices[1][(hi >> 16) & 0xFF] ^ Slices[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  return TableBytes(crc, p, n);
}

#if defined(__x86_64__)

// Folding by carry-less multiplication. Eight 16-byte lanes run side by side; each
// step multiplies a lane by x^(8*128) mod P (split in two 64-bit halves) and adds the
// next 16 bytes. The constants are the bit-reflected residues x^k mod P, shifted one
// bit for the reflected product, as in Intel's "Fast CRC Computation Using PCLMULQDQ".
// What is left after folding is 16 bytes whose CRC from 0 equals the CRC of all the
// data, so the table finishes it.
constexpr uint64_t XPowModP(uint32_t k) {
  // x^k mod P in bit-reflected form (bit 31 is x^0), for the reflected polynomial.
  uint32_t r = 0x80000000u;  // x^0
  for (uint32_t i = 0; i < k; ++i) r = (r & 1) ? (r >> 1) ^ kCrc32Polynomial : r >> 1;
  return r;
}
// Fold constant for moving a 64-bit half d bits forward: reflected (x^(d-32) mod P),
// shifted one bit because the reflected 64x64 product comes out one bit short.
constexpr uint64_t FoldConstant(uint32_t d) { return uint64_t{XPowModP(d - 32)} << 1; }
static_assert(FoldConstant(4 * 128 + 64) == 0x154442bd4 && FoldConstant(4 * 128) == 0x1c6e41596);
static_assert(FoldConstant(128 + 64) == 0x1751997d0 && FoldConstant(128) == 0xccaa009e);

constexpr size_t kLanes = 8;             // 16-byte lanes folded side by side
constexpr size_t kStride = 16 * kLanes;  // bytes per folding step
// Low half: the earlier bytes, 64 bits farther from the end than the high half.
constexpr uint64_t kWideLow = FoldConstant(kStride * 8 + 64);
constexpr uint64_t kWideHigh = FoldConstant(kStride * 8);
constexpr uint64_t kOneLow = FoldConstant(128 + 64);
constexpr uint64_t kOneHigh = FoldConstant(128);

#define VK_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#define VK_WIDE_CLMUL_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

VK_CLMUL_TARGET inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds the eight lanes into one, then the remaining whole 16-byte blocks, and
// finishes the last 16 folded bytes and the tail with the tables.
VK_CLMUL_TARGET uint32_t FinishLanes(const __m128i* lane, const uint8_t* p, size_t n) {
  const __m128i fold_one =
      _mm_set_epi64x(static_cast<long long>(kOneHigh), static_cast<long long>(kOneLow));
  __m128i acc = lane[0];
  for (size_t i = 1; i < kLanes; ++i) acc = Fold(acc, fold_one, lane[i]);
  while (n >= 16) {
    acc = Fold(acc, fold_one, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    n -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), acc);
  return SlicingBytes(SlicingBytes(0, rest, 16), p, n);
}

VK_CLMUL_TARGET uint32_t ClmulBytes(uint32_t crc, const uint8_t* p, size_t n) {
  if (n < 2 * kStride) return SlicingBytes(crc, p, n);
  const __m128i fold_wide =
      _mm_set_epi64x(static_cast<long long>(kWideHigh), static_cast<long long>(kWideLow));
  __m128i lane[kLanes];
  for (size_t i = 0; i < kLanes; ++i)
    lane[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(static_cast<int>(crc)));
  for (p += kStride, n -= kStride; n >= kStride; p += kStride, n -= kStride) {
    for (size_t i = 0; i < kLanes; ++i)
      lane[i] =
          Fold(lane[i], fold_wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
  }
  return FinishLanes(lane, p, n);
}

// The same eight lanes, two to a 256-bit register.
VK_WIDE_CLMUL_TARGET uint32_t WideClmulBytes(uint32_t crc, const uint8_t* p, size_t n) {
  constexpr size_t kPairs = kLanes / 2;
  if (n < 2 * kStride) return SlicingBytes(crc, p, n);
  const __m256i fold_wide =
      _mm256_set_epi64x(static_cast<long long>(kWideHigh), static_cast<long long>(kWideLow),
                        static_cast<long long>(kWideHigh), static_cast<long long>(kWideLow));
  __m256i pair[kPairs];
  for (size_t i = 0; i < kPairs; ++i)
    pair[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
  pair[0] = _mm256_xor_si256(pair[0], _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc)));
  for (p += kStride, n -= kStride; n >= kStride; p += kStride, n -= kStride) {
    for (size_t i = 0; i < kPairs; ++i) {
      const __m256i lo = _mm256_clmulepi64_epi128(pair[i], fold_wide, 0x00);
      const __m256i hi = _mm256_clmulepi64_epi128(pair[i], fold_wide, 0x11);
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      pair[i] = _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
    }
  }
  __m128i lane[kLanes];
  for (size_t i = 0; i < kPairs; ++i) {
    lane[2 * i] = _mm256_castsi256_si128(pair[i]);
    lane[2 * i + 1] = _mm256_extracti128_si256(pair[i], 1);
  }
  return FinishLanes(lane, p, n);
}

#endif

using CrcFn = uint32_t (*)(uint32_t, const uint8_t*, size_t);

CrcFn FormFunction(CrcForm form) {
  switch (form) {
    case CrcForm::kTable:
      return TableBytes;
    case CrcForm::kSlicing8:
      return SlicingBytes;
#if defined(__x86_64__)
    case CrcForm::kClmul:
      return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") ? ClmulBytes
                                                                                  : nullptr;
    case CrcForm::kWideClmul:
      return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") &&
                     __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")
                 ? WideClmulBytes
                 : nullptr;
#endif
    default:
      return nullptr;
  }
}

CrcForm ChooseForm() {
  for (CrcForm form : {CrcForm::kWideClmul, CrcForm::kClmul})
    if (FormFunction(form)) return form;
  return CrcForm::kSlicing8;
}

// Chosen on first use, so that callers in other files' static initialisers are safe.
CrcFn FastCrc() {
  static const CrcFn fn = FormFunction(ChooseForm());
  return fn;
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length) {
  return FastCrc()(crc, static_cast<const uint8_t*>(data), length);
}

uint32_t Crc32UpdateLong(uint32_t crc, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t at = 0; at < length; at += kPiece)
    crc = Crc32Update(crc, bytes + at, static_cast<uint32_t>(std::min(length - at, kPiece)));
  return crc;
}

uint32_t Crc32UpdateTable(uint32_t crc, const void* data, uint32_t length) {
  return TableBytes(crc, static_cast<const uint8_t*>(data), length);
}

bool CrcFormAvailable(CrcForm form) { return FormFunction(form) != nullptr; }

CrcForm Crc32FastForm() {
  static const CrcForm form = ChooseForm();
  return form;
}

const char* CrcFormName(CrcForm form) {
  switch (form) {
    case CrcForm::kTable:
      return "table, byte at a time";
    case CrcForm::kSlicing8:
      return "slicing-by-8";
    case CrcForm::kClmul:
      return "carry-less multiply, 128-bit";
    case CrcForm::kWideClmul:
      return "carry-less multiply, 256-bit";
  }
  return "?";
}

uint32_t Crc32UpdateForm(CrcForm form, uint32_t crc, const void* data, uint32_t length) {
  CrcFn fn = FormFunction(form);
  return fn ? fn(crc, static_cast<const uint8_t*>(data), length) : crc;
}

std::string FormatCrc32(uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

std::string LowerHexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 0xF];
  }
  return text;
}

std::string FormatMd5(const uint8_t digest[16]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  return text;
}

}  // namespace vk
