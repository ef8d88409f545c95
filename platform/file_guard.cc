#include "platform/file_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vk {

namespace {

int Check(int result, int* error) {
  if (result < 0 && error) *error = errno;
  return result;
}

// The private directory of this user's guards in $XDG_RUNTIME_DIR, else in /tmp, else
// (another user took that name in /tmp) in the user's own cache directory.
std::vector<std::string> RuntimeDirectoryPaths() {
  std::vector<std::string> paths;
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  if (base && base[0] == '/') paths.push_back(std::string(base) + "/varkolen");
  paths.push_back("/tmp/varkolen-" + std::to_string(static_cast<unsigned long>(geteuid())));
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache && cache[0] == '/') {
    paths.push_back(std::string(cache) + "/varkolen-run");
  } else if (home && home[0] == '/') {
    // ~/.cache itself may be missing; it is made for the user (mode 0700) when it is.
    const std::string dir = std::string(home) + "/.cache";
    (void)::mkdir(dir.c_str(), 0700);
    paths.push_back(dir + "/varkolen-run");
  }
  return paths;
}

int OpenPrivateDirectory(const std::string& path, int* error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = errno;
    return -1;
  }
  // O_NOFOLLOW: a link planted under the name is refused, never followed.
  const int fd =
      Check(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), error);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    if (error) *error = EPERM;
    ::close(fd);
    return -1;
  }
  // 0700 exactly: a directory left without the owner's write or search bit (made under
  // an odd umask) would refuse every lock file, for good.
  if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
    if (error) *error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string GuardFileName(std::string_view name) {
  using u128 = unsigned __int128;
  const u128 prime = (u128{1} << 88) | 0x13B;
  u128 hash = (u128{0x6c62272e07bb0142ull} << 64) | 0x62b821756295c58dull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= prime;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 31; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[static_cast<unsigned>(hash & 0xF)];
    hash >>= 4;
  }
  return text + ".lock";
}

int OpenRuntimeDirectory(int* error) {
  // An XDG_RUNTIME_DIR that is not this user's (kept across su, say) must not make
  // every check fail: the directory in /tmp serves then.
  for (const std::string& path : RuntimeDirectoryPaths()) {
    if (const int fd = OpenPrivateDirectory(path, error); fd >= 0) return fd;
  }
  return -1;
}

GuardResult NamedGuard::TryAcquire(std::string_view name, std::unique_ptr<NamedGuard>* guard,
                                   int* error) {
  guard->reset();
  std::unique_ptr<HeldLock> held;
  switch (Env::Get().TryTakeGuard(name, &held, error)) {
    case LockTry::kLocked:
      guard->reset(new NamedGuard(std::string(name), std::move(held)));
      return GuardResult::kAcquired;
    case LockTry::kHeldByAnother:
      return GuardResult::kTaken;
    case LockTry::kFailed:
      break;
  }
  return GuardResult::kFailed;
}

NamedGuard::NamedGuard(std::string name, std::unique_ptr<HeldLock> held)
    : name_(std::move(name)), held_(std::move(held)) {}

NamedGuard::~NamedGuard() = default;

}  // namespace vk
