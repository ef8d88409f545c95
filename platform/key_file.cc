/*
 * Loads a small secret through a single descriptor: the open comes first, then the checks of type,
 * owner and mode on what was opened, then a bounded read. The caller's string is wiped on entry
 * and filled only at the very end. A buffer that received bytes is zeroed before a failing return.
 */
#include "platform/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/env.h"
#include "platform/fd_io.h"

namespace vk {
using fd::Descriptor;

void WipeSecret(std::string* secret) {
  if (secret->empty()) return;
  // Writes through a volatile pointer must be carried out, even though clear() follows at once.
  volatile char* p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
  secret->clear();
}

KeyFileResult ReadKeyFile(std::string_view system_path, std::string* key, int* error) {
  WipeSecret(key);
  if (error) *error = 0;
  const std::string host = Env::Get().HostPath(system_path);
  int fd_number;
  do {
    fd_number = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd_number < 0 && errno == EINTR);
  if (fd_number < 0) {
    if (error) *error = errno;
    return KeyFileResult::kCannotOpen;
  }
  Descriptor fd(fd_number);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    if (error) *error = errno;
    return KeyFileResult::kCannotOpen;
  }
  if (!S_ISREG(st.st_mode)) return KeyFileResult::kNotRegular;
  if (st.st_uid != ::geteuid()) return KeyFileResult::kForeignOwner;
  // 077 covers the group and other bits: 0600 and 0400 pass, 0640 leaves 040 and is refused.
  if ((st.st_mode & 077) != 0) return KeyFileResult::kOpenToOthers;

  // Read one byte past the bound, so a file that grew since the fstat is still refused.
  std::string bytes(kMaxKeyFileBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = errno;
      WipeSecret(&bytes);
      return KeyFileResult::kCannotOpen;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxKeyFileBytes) {
    WipeSecret(&bytes);
    return KeyFileResult::kTooLarge;
  }
  if (got == 0) return KeyFileResult::kEmpty;
  // Cuts the zero padding off the 4097-byte buffer, which would otherwise become part of the key.
  bytes.resize(got);
  *key = std::move(bytes);
  return KeyFileResult::kOk;
}

}  // namespace vk
