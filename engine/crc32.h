// CRC-32 (reflected, polynomial 0xEDB88320, as zlib and IEEE 802.3) and the text
// forms of both checksums.
//
// Callers start with 0xFFFFFFFF, pass the running value through one Crc32Update per
// block in order and invert it once at the end; chained calls equal one call.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

inline constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;
inline constexpr uint32_t kCrc32Initial = 0xFFFFFFFFu;

// Entry i: byte value i run through eight shift-and-conditional-xor steps.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCrc32Polynomial : c >> 1;
    table[i] = c;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

// The running CRC over length more bytes; no inversion inside. Uses the fastest
// form this processor has (carry-less multiplication, else slicing-by-8).
uint32_t Crc32Update(uint32_t crc, const void* data, uint32_t length);
// Crc32Update over any number of bytes (fed to it in pieces of at most 1 GB).
uint32_t Crc32UpdateLong(uint32_t crc, const void* data, size_t length);
// The same value, one table lookup per byte (the reference form).
uint32_t Crc32UpdateTable(uint32_t crc, const void* data, uint32_t length);

// The forms of the computation, all giving the same values (tests and benchmark).
enum class CrcForm {
  kTable,      // one lookup per byte
  kSlicing8,   // eight bytes per step, portable
  kClmul,      // 128-bit carry-less multiply folding (x86-64 PCLMULQDQ)
  kWideClmul,  // 256-bit carry-less multiply folding (x86-64 VPCLMULQDQ with AVX2)
};
bool CrcFormAvailable(CrcForm form);
// The form Crc32Update uses on this processor.
CrcForm Crc32FastForm();
const char* CrcFormName(CrcForm form);
// Crc32Update in a given form; the form must be available.
uint32_t Crc32UpdateForm(CrcForm form, uint32_t crc, const void* data, uint32_t length);

// 8 upper-case hexadecimal digits, leading zeros kept.
std::string FormatCrc32(uint32_t value);
// 32 upper-case hexadecimal digits, digest bytes 0 to 15 in order.
std::string FormatMd5(const uint8_t digest[16]);
// Any bytes (a capability set) as lower-case hexadecimal digits, two a byte.
std::string LowerHexText(std::string_view bytes);

}  // namespace vk
