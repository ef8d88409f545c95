// Multi-buffer MD5: the steps of RFC 1321 on 8 or 16 messages at once. Each lane's block
// is loaded as it lies in memory and transposed, so that register k holds message word k
// of every lane; a step is then the same few instructions for all of them. The scalar
// form takes one lane at a time on general registers, for a single stream.
#include "md5/md5_lanes.h"

#include <md5.h>  // libmd

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start from a self-initialised "undefined" register, which
// its own uninitialised-use warnings then report in every caller.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

static_assert(sizeof(MD5_CTX) == 88, "libmd's context is the RFC 1321 one");

namespace vk {
namespace {

// T[i] of RFC 1321: the integer part of 2^32 * |sin(i + 1)|.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The message word step i adds: in order in round 1, then from 1, 5 and 0 in strides of
// 5, 3 and 7.
constexpr int WordOf(int i) {
  const int j = i % 16;
  switch (i / 16) {
    case 0:
      return j;
    case 1:
      return (1 + 5 * j) % 16;
    case 2:
      return (5 + 3 * j) % 16;
    default:
      return (7 * j) % 16;
  }
}

// The left rotation of step i: four per round, repeating every four steps.
constexpr int ShiftOf(int i) {
  constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  return kShift[i / 16][i % 4];
}

// The 64 steps; each names its inputs so that the four state registers rotate by name and
// never by moves: step i updates the first of them from the other three.
#define VK_MD5_FOUR_STEPS(STEP, i) \
  STEP(i, a, b, c, d)              \
  STEP(i + 1, d, a, b, c)          \
  STEP(i + 2, c, d, a, b)          \
  STEP(i + 3, b, c, d, a)
#define VK_MD5_ROUND(STEP, i)    \
  VK_MD5_FOUR_STEPS(STEP, i)     \
  VK_MD5_FOUR_STEPS(STEP, i + 4) \
  VK_MD5_FOUR_STEPS(STEP, i + 8) \
  VK_MD5_FOUR_STEPS(STEP, i + 12)
#define VK_MD5_ALL_STEPS(STEP) \
  VK_MD5_ROUND(STEP, 0)        \
  VK_MD5_ROUND(STEP, 16)       \
  VK_MD5_ROUND(STEP, 32)       \
  VK_MD5_ROUND(STEP, 48)

// How many blocks ahead of the current one each lane's data is prefetched.
constexpr int kPrefetchBlocks = 8;

// What a lane that is not digested reads, so that the vector forms need no branches.
alignas(64) constexpr uint8_t kZeroBlock[kMd5BlockSize] = {};

// The lanes of one group: where each reads its next block and how far it moves per block
// (0 for a lane left alone). The vector forms move each lane's four state words as one
// 16-byte piece: a call that follows another on the same lanes then reads what the last
// one stored straight from the store, where word-sized pieces would wait for the cache.
template <int kWidth>
struct Group {
  const uint8_t* next[kWidth];
  size_t stride[kWidth];

  // Lanes at n and above, and those without data, read the zero block.
  void Load(const uint8_t* const data[], int n) {
    for (int i = 0; i < kWidth; ++i) {
      const bool live = i < n && data[i] != nullptr;
      next[i] = live ? data[i] : kZeroBlock;
      stride[i] = live ? kMd5BlockSize : 0;
    }
  }

  bool Live(int i) const { return stride[i] != 0; }

  // Moves to the next blocks and asks for those `kAhead` blocks further on: sixteen
  // streams are more than the hardware prefetcher follows, and the steps leave the
  // load ports idle. An address past a lane's end is only a hint, never read.
  template <int kAhead>
  void Advance() {
    for (int i = 0; i < kWidth; ++i) {
      next[i] += stride[i];
      __builtin_prefetch(
          reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(next[i]) + kAhead * stride[i]));
    }
  }

  void CountBytes(Md5Lane* const lanes[], size_t blocks) const {
    for (int i = 0; i < kWidth; ++i)
      if (Live(i)) lanes[i]->bytes += blocks * kMd5BlockSize;
  }
};

#define VK_ALWAYS_INLINE inline __attribute__((always_inline))

// The state words wait on the step before, and the chain of steps sets the speed (a
// vector step's result even comes two cycles after its inputs on some processors).
// Everything else in a step is kept off that chain; `sum` (a + X[k] + T[i]) is made
// opaque so that the compiler can not re-associate the additions and put a or the
// constant back on it.
#define VK_OPAQUE(reg, v) asm("" : "+" reg(v))

// ---- Scalar: one lane at a time ----

// a = b + ((a + f(b, c, d) + X[k] + T[i]) <<< s). b is the word the step before made, so
// only what needs b is on the chain: F and I take two operations after it, G and H one
// (G's two halves never share a bit, so its OR is an addition, and the half without b
// goes into `sum` early).
template <int I>
VK_ALWAYS_INLINE void ScalarStep(uint32_t& a, uint32_t b, uint32_t c, uint32_t d,
                                 const uint32_t* x) {
  uint32_t sum = a + (x[WordOf(I)] + kSine[I]);
  uint32_t f;
  if constexpr (I < 16) {
    f = ((c ^ d) & b) ^ d;
  } else if constexpr (I < 32) {
    sum += c & ~d;
    f = b & d;
  } else if constexpr (I < 48) {
    f = b ^ (c ^ d);
  } else {
    f = c ^ (b | ~d);
  }
  VK_OPAQUE("r", sum);
  a = b + std::rotl(sum + f, ShiftOf(I));
}

#define VK_SCALAR_STEP(i, a, b, c, d) ScalarStep<i>(a, b, c, d, x);

// One lane's blocks, its state in registers from the first block to the last.
void ScalarBlocks(uint32_t abcd[4], const uint8_t* p, size_t blocks) {
  uint32_t a = abcd[0], b = abcd[1], c = abcd[2], d = abcd[3];
  for (size_t block = 0; block < blocks; ++block, p += kMd5BlockSize) {
    uint32_t x[16];
    std::memcpy(x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big)
      for (uint32_t& word : x) word = __builtin_bswap32(word);
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    VK_MD5_ALL_STEPS(VK_SCALAR_STEP)
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  abcd[0] = a;
  abcd[1] = b;
  abcd[2] = c;
  abcd[3] = d;
}

void ScalarUpdate(Md5Lane* const lanes[], const uint8_t* const data[], int n, size_t blocks) {
  for (int i = 0; i < n; ++i) {
    if (data[i] == nullptr) continue;
    ScalarBlocks(lanes[i]->abcd, data[i], blocks);
    lanes[i]->bytes += blocks * kMd5BlockSize;
  }
}

#if defined(__x86_64__)

#define VK_AVX2_TARGET __attribute__((target("avx2")))
#define VK_AVX512_TARGET __attribute__((target("avx512f")))
// ---- AVX2: 8 lanes a register, two registers side by side for 9 to 16 lanes ----

template <int kShift>
VK_AVX2_TARGET VK_ALWAYS_INLINE __m256i Rotl256(__m256i x) {
  return _mm256_or_si256(_mm256_slli_epi32(x, kShift), _mm256_srli_epi32(x, 32 - kShift));
}

// a = b + ((a + f(b, c, d) + X[k] + T[i]) <<< s) on each chain. G's two halves never
// share a bit, so its OR is an addition and its half without b is added early too.
template <int I, int kChains>
VK_AVX2_TARGET VK_ALWAYS_INLINE void Avx2Step(__m256i* a, const __m256i* b, const __m256i* c,
                                              const __m256i* d, const __m256i (*w)[16]) {
  const __m256i sine = _mm256_set1_epi32(static_cast<int>(kSine[I]));
#pragma GCC unroll 2
  for (int ch = 0; ch < kChains; ++ch) {
    __m256i sum = _mm256_add_epi32(a[ch], _mm256_add_epi32(w[ch][WordOf(I)], sine));
    __m256i f;
    if constexpr (I < 16) {
      f = _mm256_xor_si256(_mm256_and_si256(_mm256_xor_si256(c[ch], d[ch]), b[ch]), d[ch]);
    } else if constexpr (I < 32) {
      sum = _mm256_add_epi32(sum, _mm256_andnot_si256(d[ch], c[ch]));
      f = _mm256_and_si256(b[ch], d[ch]);
    } else if constexpr (I < 48) {
      f = _mm256_xor_si256(b[ch], _mm256_xor_si256(c[ch], d[ch]));
    } else {
      f = _mm256_xor_si256(c[ch],
                           _mm256_or_si256(b[ch], _mm256_xor_si256(d[ch], _mm256_set1_epi32(-1))));
    }
    VK_OPAQUE("x", sum);
    a[ch] = _mm256_add_epi32(b[ch], Rotl256<ShiftOf(I)>(_mm256_add_epi32(sum, f)));
  }
}

// A 4 x 4 transpose of 32-bit words within each 128-bit half.
VK_AVX2_TARGET VK_ALWAYS_INLINE void Avx2Transpose4(__m256i& r0, __m256i& r1, __m256i& r2,
                                                    __m256i& r3) {
  const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
  const __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
  const __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
  const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
  r0 = _mm256_unpacklo_epi64(t0, t2);
  r1 = _mm256_unpackhi_epi64(t0, t2);
  r2 = _mm256_unpacklo_epi64(t1, t3);
  r3 = _mm256_unpackhi_epi64(t1, t3);
}

// Words 0 .. 15 of eight blocks, word-major: lane i and lane i+4 share a register (low
// and high half), and a 4 x 4 transpose within each half makes the words of 16 bytes.
VK_AVX2_TARGET VK_ALWAYS_INLINE void Avx2LoadWords(const uint8_t* const next[8], __m256i* w) {
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    __m256i row[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next[i] + 16 * q));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next[i + 4] + 16 * q));
      row[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    Avx2Transpose4(row[0], row[1], row[2], row[3]);
    for (int k = 0; k < 4; ++k) w[4 * q + k] = row[k];
  }
}

// Lane i's state words, zero for a lane left alone.
VK_ALWAYS_INLINE __m128i LanePiece(const size_t* stride, Md5Lane* const lanes[], int i) {
  return stride[i] ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[i]->abcd))
                   : _mm_setzero_si128();
}

// Eight lanes' states, word-major: lanes j and j+4 in the halves of row j, transposed.
VK_AVX2_TARGET VK_ALWAYS_INLINE void Avx2LoadState(const size_t* stride, Md5Lane* const lanes[],
                                                   __m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  __m256i row[4];
  for (int j = 0; j < 4; ++j)
    row[j] = _mm256_inserti128_si256(_mm256_zextsi128_si256(LanePiece(stride, lanes, j)),
                                     LanePiece(stride, lanes, j + 4), 1);
  Avx2Transpose4(row[0], row[1], row[2], row[3]);
  a = row[0];
  b = row[1];
  c = row[2];
  d = row[3];
}

// The way back; only live lanes are written.
VK_AVX2_TARGET VK_ALWAYS_INLINE void Avx2StoreState(const size_t* stride, Md5Lane* const lanes[],
                                                    __m256i a, __m256i b, __m256i c, __m256i d) {
  Avx2Transpose4(a, b, c, d);
  const __m256i row[4] = {a, b, c, d};
  for (int j = 0; j < 4; ++j) {
    if (stride[j])
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[j]->abcd), _mm256_castsi256_si128(row[j]));
    if (stride[j + 4])
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[j + 4]->abcd),
                       _mm256_extracti128_si256(row[j], 1));
  }
}

#define VK_AVX2_STEP(i, a, b, c, d) Avx2Step<i, kChains>(a, b, c, d, w);

// kChains groups of 8 lanes whose steps interleave, so that one waits while the other
// computes.
template <int kChains>
VK_AVX2_TARGET void Avx2Update(Md5Lane* const lanes[], const uint8_t* const data[], int n,
                               size_t blocks) {
  Group<8 * kChains> g;
  g.Load(data, n);
  __m256i a[kChains], b[kChains], c[kChains], d[kChains];
  for (int ch = 0; ch < kChains; ++ch)
    Avx2LoadState(g.stride + 8 * ch, lanes + 8 * ch, a[ch], b[ch], c[ch], d[ch]);
  for (size_t block = 0; block < blocks; ++block) {
    __m256i w[kChains][16];
    for (int ch = 0; ch < kChains; ++ch) Avx2LoadWords(g.next + 8 * ch, w[ch]);
    g.template Advance<kPrefetchBlocks>();
    __m256i a0[kChains], b0[kChains], c0[kChains], d0[kChains];
    for (int ch = 0; ch < kChains; ++ch) {
      a0[ch] = a[ch];
      b0[ch] = b[ch];
      c0[ch] = c[ch];
      d0[ch] = d[ch];
    }
    VK_MD5_ALL_STEPS(VK_AVX2_STEP)
    for (int ch = 0; ch < kChains; ++ch) {
      a[ch] = _mm256_add_epi32(a[ch], a0[ch]);
      b[ch] = _mm256_add_epi32(b[ch], b0[ch]);
      c[ch] = _mm256_add_epi32(c[ch], c0[ch]);
      d[ch] = _mm256_add_epi32(d[ch], d0[ch]);
    }
  }
  for (int ch = 0; ch < kChains; ++ch)
    Avx2StoreState(g.stride + 8 * ch, lanes + 8 * ch, a[ch], b[ch], c[ch], d[ch]);
  g.CountBytes(lanes, blocks);
}

// Up to 16 lanes: two chains when both halves have a live lane, else one on the half
// that has.
void Avx2Lanes(Md5Lane* const lanes[], const uint8_t* const data[], int n, size_t blocks) {
  const auto live = [&](int from, int to) {
    for (int i = from; i < std::min(to, n); ++i)
      if (data[i]) return true;
    return false;
  };
  const bool low = live(0, 8);
  const bool high = live(8, 16);
  if (low && high)
    Avx2Update<2>(lanes, data, n, blocks);
  else if (low)
    Avx2Update<1>(lanes, data, std::min(n, 8), blocks);
  else if (high)
    Avx2Update<1>(lanes + 8, data + 8, n - 8, blocks);
}

// ---- AVX-512: 16 lanes ----

// The round functions as truth tables of (b, c, d): F = b ? c : d, G = d ? b : c,
// H = b ^ c ^ d, I = c ^ (b | ~d).
template <int I>
constexpr int kTruthTable = I < 16   ? 0xCA
                            : I < 32 ? 0xE4
                            : I < 48 ? 0x96
                                     : 0x39;

// GCC's rotate by an immediate does not build without optimisation; the rotate by a
// vector of counts does, and is as fast but for its constant.
template <int kShift>
VK_AVX512_TARGET VK_ALWAYS_INLINE __m512i Rotl512(__m512i x) {
#if defined(__OPTIMIZE__) || defined(__clang__)
  return _mm512_rol_epi32(x, kShift);
#else
  return _mm512_rolv_epi32(x, _mm512_set1_epi32(kShift));
#endif
}

template <int I>
VK_AVX512_TARGET VK_ALWAYS_INLINE void Avx512Step(__m512i& a, __m512i b, __m512i c, __m512i d,
                                                  const __m512i* w) {
  __m512i sum = _mm512_add_epi32(
      a, _mm512_add_epi32(w[WordOf(I)], _mm512_set1_epi32(static_cast<int>(kSine[I]))));
  VK_OPAQUE("v", sum);
  const __m512i f = _mm512_ternarylogic_epi32(b, c, d, kTruthTable<I>);
  a = _mm512_add_epi32(b, Rotl512<ShiftOf(I)>(_mm512_add_epi32(sum, f)));
}

#define VK_AVX512_STEP(i, a, b, c, d) Avx512Step<i>(a, b, c, d, w);

// A 4 x 4 transpose of 32-bit words within each 128-bit quarter.
VK_AVX512_TARGET VK_ALWAYS_INLINE void Avx512Transpose4(__m512i& r0, __m512i& r1, __m512i& r2,
                                                        __m512i& r3) {
  const __m512i t0 = _mm512_unpacklo_epi32(r0, r1);
  const __m512i t1 = _mm512_unpackhi_epi32(r0, r1);
  const __m512i t2 = _mm512_unpacklo_epi32(r2, r3);
  const __m512i t3 = _mm512_unpackhi_epi32(r2, r3);
  r0 = _mm512_unpacklo_epi64(t0, t2);
  r1 = _mm512_unpackhi_epi64(t0, t2);
  r2 = _mm512_unpacklo_epi64(t1, t3);
  r3 = _mm512_unpackhi_epi64(t1, t3);
}

// A 16 x 16 transpose of 32-bit words: 4 x 4 within each 128-bit quarter of four lanes,
// then the quarters themselves.
VK_AVX512_TARGET VK_ALWAYS_INLINE void Avx512LoadWords(const uint8_t* const next[16], __m512i* w) {
  __m512i u[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) u[i] = _mm512_loadu_si512(next[i]);
    // Then u[4k + j] holds, in quarter q, word 4q + j of lanes 4k .. 4k+3.
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) Avx512Transpose4(u[4 * k], u[4 * k + 1], u[4 * k + 2], u[4 * k + 3]);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    const __m512i v0 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0x44);
    const __m512i v1 = _mm512_shuffle_i32x4(u[j], u[4 + j], 0xEE);
    const __m512i v2 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0x44);
    const __m512i v3 = _mm512_shuffle_i32x4(u[8 + j], u[12 + j], 0xEE);
    w[j] = _mm512_shuffle_i32x4(v0, v2, 0x88);
    w[4 + j] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
    w[8 + j] = _mm512_shuffle_i32x4(v1, v3, 0x88);
    w[12 + j] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
  }
}

// Row j of the lanes' states: lanes j, j+4, j+8 and j+12 in its quarters; transposed
// within the quarters, rows 0 to 3 are the words a to d of every lane.
VK_AVX512_TARGET VK_ALWAYS_INLINE __m512i Avx512StateRow(const size_t* stride,
                                                         Md5Lane* const lanes[], int j) {
  __m512i row = _mm512_zextsi128_si512(LanePiece(stride, lanes, j));
  row = _mm512_inserti32x4(row, LanePiece(stride, lanes, j + 4), 1);
  row = _mm512_inserti32x4(row, LanePiece(stride, lanes, j + 8), 2);
  row = _mm512_inserti32x4(row, LanePiece(stride, lanes, j + 12), 3);
  return row;
}

// The way back; only live lanes are written.
VK_AVX512_TARGET VK_ALWAYS_INLINE void Avx512StoreStateRow(const size_t* stride,
                                                           Md5Lane* const lanes[], int j,
                                                           __m512i row) {
  const __m128i piece[4] = {_mm512_castsi512_si128(row), _mm512_extracti32x4_epi32(row, 1),
                            _mm512_extracti32x4_epi32(row, 2), _mm512_extracti32x4_epi32(row, 3)};
  for (int q = 0; q < 4; ++q)
    if (stride[j + 4 * q])
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[j + 4 * q]->abcd), piece[q]);
}

VK_AVX512_TARGET void Avx512Update(Md5Lane* const lanes[], const uint8_t* const data[], int n,
                                   size_t blocks) {
  Group<16> g;
  g.Load(data, n);
  __m512i a = Avx512StateRow(g.stride, lanes, 0);
  __m512i b = Avx512StateRow(g.stride, lanes, 1);
  __m512i c = Avx512StateRow(g.stride, lanes, 2);
  __m512i d = Avx512StateRow(g.stride, lanes, 3);
  Avx512Transpose4(a, b, c, d);
  for (size_t block = 0; block < blocks; ++block) {
    __m512i w[16];
    Avx512LoadWords(g.next, w);
    g.template Advance<kPrefetchBlocks>();
    const __m512i a0 = a, b0 = b, c0 = c, d0 = d;
    VK_MD5_ALL_STEPS(VK_AVX512_STEP)
    a = _mm512_add_epi32(a, a0);
    b = _mm512_add_epi32(b, b0);
    c = _mm512_add_epi32(c, c0);
    d = _mm512_add_epi32(d, d0);
  }
  Avx512Transpose4(a, b, c, d);
  Avx512StoreStateRow(g.stride, lanes, 0, a);
  Avx512StoreStateRow(g.stride, lanes, 1, b);
  Avx512StoreStateRow(g.stride, lanes, 2, c);
  Avx512StoreStateRow(g.stride, lanes, 3, d);
  g.CountBytes(lanes, blocks);
}

#endif  // __x86_64__

// Each form takes all kMd5MaxLanes lanes of a call at once.
using GroupFn = void (*)(Md5Lane* const[], const uint8_t* const[], int, size_t);

// The function of an available form, else null.
GroupFn FormFunction(Md5LanesForm form) {
#if defined(__x86_64__)
  __builtin_cpu_init();  // cheap once done; makes the checks valid in static constructors too
#endif
  switch (form) {
    case Md5LanesForm::kScalar:
      return ScalarUpdate;
#if defined(__x86_64__)
    case Md5LanesForm::kAvx2:
      return __builtin_cpu_supports("avx2") ? Avx2Lanes : nullptr;
    case Md5LanesForm::kAvx512:
      return __builtin_cpu_supports("avx512f") ? Avx512Update : nullptr;
#endif
    default:
      return nullptr;
  }
}

Md5LanesForm ChooseForm() {
  for (Md5LanesForm form : {Md5LanesForm::kAvx512, Md5LanesForm::kAvx2})
    if (FormFunction(form)) return form;
  return Md5LanesForm::kScalar;
}

}  // namespace

void Md5LaneInit(Md5Lane* lane) {
  lane->abcd[0] = 0x67452301;
  lane->abcd[1] = 0xefcdab89;
  lane->abcd[2] = 0x98badcfe;
  lane->abcd[3] = 0x10325476;
  lane->bytes = 0;
}

bool Md5LanesFormAvailable(Md5LanesForm form) { return FormFunction(form) != nullptr; }

Md5LanesForm Md5LanesFastForm() {
  static const Md5LanesForm form = ChooseForm();
  return form;
}

const char* Md5LanesFormName(Md5LanesForm form) {
  switch (form) {
    case Md5LanesForm::kScalar:
      return "scalar, one lane at a time";
    case Md5LanesForm::kAvx2:
      return "AVX2, 2 x 8 lanes";
    case Md5LanesForm::kAvx512:
      return "AVX-512, 16 lanes";
  }
  return "unknown";
}

int Md5LanesWidth(Md5LanesForm form) {
  switch (form) {
    case Md5LanesForm::kScalar:
      return 1;
    case Md5LanesForm::kAvx2:
      return 16;  // two chains of 8 hide each other's latency
    case Md5LanesForm::kAvx512:
      return 16;
  }
  return 1;
}

void Md5LanesUpdate(Md5LanesForm form, Md5Lane* const lanes[], const uint8_t* const data[],
                    int count, size_t blocks) {
  if (blocks == 0 || count <= 0) return;
  const GroupFn fn = FormFunction(form);
  if (fn == nullptr) return;  // callers ask Md5LanesFormAvailable first
  count = std::min(count, kMd5MaxLanes);
  if (std::none_of(data, data + count, [](const uint8_t* p) { return p != nullptr; })) return;
  fn(lanes, data, count, blocks);
}

void Md5LanesUpdate(Md5Lane* const lanes[], const uint8_t* const data[], int count, size_t blocks) {
  Md5LanesUpdate(Md5LanesFastForm(), lanes, data, count, blocks);
}

void Md5LaneFinal(const Md5Lane& lane, const uint8_t* rest, size_t n, uint8_t digest[16]) {
  MD5_CTX ctx;
  std::memset(&ctx, 0, sizeof ctx);
  std::memcpy(ctx.state, lane.abcd, sizeof ctx.state);
  ctx.count = lane.bytes * 8;
  if (n > 0) MD5Update(&ctx, rest, n);
  MD5Final(digest, &ctx);
}

}  // namespace vk
