#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/env.h"
#include "platform/sync.h"

namespace vk {

FileLockResult FileLock::Acquire(std::string_view system_path, int timeout_ms,
                                 std::unique_ptr<FileLock>* lock, int* error) {
  lock->reset();
  if (error) *error = 0;
  auto unavailable = [error](int e) {
    if (error) *error = e;
    return FileLockResult::kUnavailable;
  };
  const std::string host = Env::Get().HostPath(system_path);
  int fd;
  // Non-blocking: a FIFO put in its place must not hang the open.
  do {
    fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return unavailable(errno);
  struct stat st;
  const int stat_result = ::fstat(fd, &st);
  if (stat_result != 0 || !S_ISREG(st.st_mode)) {
    const int e = stat_result != 0 ? errno : EINVAL;
    ::close(fd);
    return unavailable(e);
  }
  // A lock file that another user made is one that user may hold for ever, keeping
  // every scan of the drive out: only the user's own or root's serves.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    ::close(fd);
    return unavailable(EPERM);
  }

  // flock has no time limit of its own, so every wait asks again every few ms; also
  // the endless one, since a thread held in a blocking flock never gets to a signal that
  // a sanitizer's runtime has put off until the thread's next call it knows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EWOULDBLOCK) {
      ::close(fd);
      return unavailable(e);
    }
    if (timeout_ms != kWaitForever && std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return FileLockResult::kTimedOut;
    }
    SleepMs(10);
  }
  lock->reset(new FileLock(fd));
  return FileLockResult::kAcquired;
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace vk
