// Whole-file reading for the small text files of the settings.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// Reads the whole file (a system or host path) through Env::ReadNamedFile: a regular
// file of at most 1 MiB, read without blocking. Returns 0 or the host error number.
[[nodiscard]] int ReadFileText(std::string_view path, std::string* text);

}  // namespace vk
