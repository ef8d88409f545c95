// An exclusive lock on a lock file, held with flock, so that two processes (the window
// and a console scan run by cron, say) never change one file at the same time. The host
// frees the lock when the holding process dies. The lock and the wait for it go through
// Env::Get() (Env::TryLockFile, its clock).
#pragma once

#include <memory>
#include <string_view>

namespace vk {

class HeldLock;

enum class FileLockResult {
  kAcquired,
  kTimedOut,     // another holder kept it for the whole wait
  kUnavailable,  // the lock file cannot be opened or locked (read-only directory, ...)
};

class FileLock {
 public:
  // Opens (creating it when missing, mode 0600) and locks the file of system_path,
  // waiting at most timeout_ms (kWaitForever: as long as it takes). Only a regular
  // file of the user's own or of root serves (EPERM for another user's); a link is
  // never followed. *error (if given) receives the host's error number with
  // kUnavailable.
  [[nodiscard]] static FileLockResult Acquire(std::string_view system_path, int timeout_ms,
                                              std::unique_ptr<FileLock>* lock,
                                              int* error = nullptr);
  ~FileLock();  // unlocks
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(std::unique_ptr<HeldLock> held);
  std::unique_ptr<HeldLock> held_;
};

}  // namespace vk
