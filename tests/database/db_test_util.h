// Helpers for the database tests: database file bytes built by hand. The faults come
// from the tests' FaultEnv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/values_record.h"
#include "platform/env.h"
#include "tests/support/fault_env.h"

namespace vk::testing {

std::string Le32(uint32_t v);
// One file record as Save writes it (values length 32).
std::string Record(std::string_view name, const ValuesRecord& values);
ValuesRecord Values(uint32_t file_time, int32_t size, uint32_t crc, uint8_t md5_fill = 0);

}  // namespace vk::testing
