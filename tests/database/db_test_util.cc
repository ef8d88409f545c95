/*
 * Builds the bytes of database records independently of DriveDatabase, so that tests can compare
 * and damage files.
 */
#include "tests/database/db_test_util.h"

#include <cstring>

namespace vk::testing {

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

ValuesRecord Values(uint32_t file_time, int32_t size, uint32_t crc, uint8_t md5_fill) {
  ValuesRecord v;
  v.FileTime = file_time;
  v.FileSize = size;
  v.Crc32 = crc;
  std::memset(v.Md5, md5_fill, sizeof v.Md5);
  return v;
}

std::string Record(std::string_view name, const ValuesRecord& values) {
  std::string s = Le32(static_cast<uint32_t>(name.size()));
  s += name;
  // The structure starts with its own RecordSize, which serves as the length field in front of the
  // values.
  s.append(reinterpret_cast<const char*>(&values), sizeof values);
  return s;
}

}  // namespace vk::testing
