// The 32-byte record of one file's values: the same bytes in memory and in the
// database file (little-endian).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vk {

struct ValuesRecord {
  uint32_t RecordSize = 32;  // bytes of the record including this field
  uint32_t FileTime = 0;     // packed last-write date (high 16 bits) and time (low 16); 0 unknown
  int32_t FileSize = 0;      // low 32 bits of the size when the file was opened
  uint32_t Crc32 = 0;        // final CRC-32 (inverted)
  uint8_t Md5[16] = {};      // digest, or 16 zero bytes when not computed
};

inline constexpr uint32_t kValuesRecordSize = 32;

static_assert(sizeof(ValuesRecord) == kValuesRecordSize);
static_assert(offsetof(ValuesRecord, RecordSize) == 0);
static_assert(offsetof(ValuesRecord, FileTime) == 4);
static_assert(offsetof(ValuesRecord, FileSize) == 8);
static_assert(offsetof(ValuesRecord, Crc32) == 12);
static_assert(offsetof(ValuesRecord, Md5) == 16);
static_assert(std::is_trivially_copyable_v<ValuesRecord>);
static_assert(std::endian::native == std::endian::little,
              "the record is stored as it lies in memory");

}  // namespace vk
