// Helpers for the database tests: database file bytes built by hand, and an Env with
// a fixed clock whose written files can be made to fail after a number of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/values_record.h"
#include "platform/env.h"

namespace vk::testing {

std::string Le32(uint32_t v);
// One file record as Save writes it (values length 32).
std::string Record(std::string_view name, const ValuesRecord& values);
ValuesRecord Values(uint32_t file_time, int32_t size, uint32_t crc, uint8_t md5_fill = 0);

// A PosixEnv with a fixed clock; files opened for writing fail once `fail_after`
// bytes have gone through them (negative: never). Opens for reading fail with
// `open_error` (0: they do not), and reads fail with EIO once `read_fail_after` bytes
// have been read (negative: never).
class FaultEnv : public PosixEnv {
 public:
  FaultEnv(const Env& base);
  LocalTime Now() override { return now; }
  int OpenForWrite(std::string_view system_path, WriteMode mode,
                   std::unique_ptr<WritableFile>* file) override;
  int OpenForRead(std::string_view system_path, std::unique_ptr<ReadableFile>* file) override;

  LocalTime now{1999, 12, 21, 14, 5, 30, 0};
  long fail_after = -1;
  int open_error = 0;
  long read_fail_after = -1;
};

}  // namespace vk::testing
