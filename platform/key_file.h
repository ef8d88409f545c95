// Reading a secret key from a file (the key of a sealed baseline). The file must be
// the user's own and private to the user: whoever may read it can forge what the key
// vouches for, and whoever may write it can put in a key of their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vk {

// The most bytes a key file may hold; a larger one is no key file.
inline constexpr size_t kMaxKeyFileBytes = 4096;

enum class KeyFileResult {
  kOk,
  kCannotOpen,  // open or read failed; *error holds errno
  kNotRegular,  // a directory, FIFO, device or socket: never read
  kEmpty,
  kTooLarge,      // more than kMaxKeyFileBytes
  kOpenToOthers,  // group or others have any access to it
  kForeignOwner,  // owned by someone else than this user
};

// Reads the whole file into *key, its bytes as they are (a final newline included).
// The open follows links and never blocks (a FIFO fails at once); what was opened is
// checked on the open descriptor, so nothing swapped in after the check is read.
// *key is left empty unless kOk.
[[nodiscard]] KeyFileResult ReadKeyFile(std::string_view system_path, std::string* key,
                                        int* error = nullptr);

// Wipes a string that held a secret (not elided as a dead store).
void WipeSecret(std::string* secret);

}  // namespace vk
