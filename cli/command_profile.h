// The profile a console command (scan, export) works with.
#pragma once

#include <optional>
#include <string>

#include "settings/profile.h"

namespace vk {

// The named profile, which must exist (loading would create a missing one), else
// DEFAULT.PRF of the program directory when it exists, else the built-in defaults.
// The file is only read, never written back. False when it can not be read.
[[nodiscard]] bool ChooseCommandProfile(const std::optional<std::string>& name, Profile* profile);

// The file that ChooseCommandProfile reads for name, for messages: a user who typed
// "nightly" learns that nightly.PRF was looked for.
std::string CommandProfileFileName(const std::optional<std::string>& name);

}  // namespace vk
