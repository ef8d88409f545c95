#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/env.h"
#include "platform/sync.h"

namespace vk {

FileLockResult FileLock::Acquire(std::string_view system_path, int timeout_ms,
                                 std::unique_ptr<FileLock>* lock) {
  lock->reset();
  const std::string host = Env::Get().HostPath(system_path);
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileLockResult::kUnavailable;

  // flock has no time limit of its own: a limited wait asks again every few ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int how = timeout_ms == kWaitForever ? LOCK_EX : LOCK_EX | LOCK_NB;
    if (::flock(fd, how) == 0) break;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return e == EWOULDBLOCK ? FileLockResult::kTimedOut : FileLockResult::kUnavailable;
    }
    SleepMs(10);
  }
  lock->reset(new FileLock(fd));
  return FileLockResult::kAcquired;
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace vk
