#include "platform/file_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
  const int dir_fd = OpenRuntimeDirectory(error);
  if (dir_fd < 0) return GuardResult::kFailed;
  const std::string file = GuardFileName(name);
  // A holder removes its file before it unlocks; a lock obtained on a file that is no
  // longer the one under the name is worthless, so the open is tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = Check(
        ::openat(dir_fd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600), error);
    if (fd < 0) break;
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) {
        ::close(dir_fd);
        return GuardResult::kTaken;
      }
      if (error) *error = e;
      break;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 &&
        ::fstatat(dir_fd, file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      guard->reset(new NamedGuard(std::string(name), dir_fd, fd, file));
      return GuardResult::kAcquired;
    }
    ::close(fd);
  }
  ::close(dir_fd);
  return GuardResult::kFailed;
}

NamedGuard::NamedGuard(std::string name, int dir_fd, int fd, std::string file_name)
    : name_(std::move(name)), dir_fd_(dir_fd), fd_(fd), file_name_(std::move(file_name)) {}

NamedGuard::~NamedGuard() {
  ::unlinkat(dir_fd_, file_name_.c_str(), 0);
  ::close(fd_);
  ::close(dir_fd_);
}

}  // namespace vk
