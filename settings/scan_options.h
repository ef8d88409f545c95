// The bits of the scan options word. The profile keeps the word (ScanOptions); the scan
// acts on it and gives each drive's database the options that concern it.
#pragma once

#include <cstdint>

namespace vk {

inline constexpr uint32_t kReplaceChanged = 0x01;  // accept changed values
inline constexpr uint32_t kRemoveMissing = 0x02;   // remove entries of vanished files
inline constexpr uint32_t kIdlePriority = 0x04;    // scan at idle-time priority
inline constexpr uint32_t kAllDrives = 0x08;       // scan every drive that answers
inline constexpr uint32_t kUseMd5 = 0x10;          // compute and compare MD5 digests
inline constexpr uint32_t kCreateReport = 0x20;    // write the report file

}  // namespace vk
