#include "platform/file_lock.h"

#include <algorithm>
#include <string>

#include "platform/env.h"
#include "platform/sync.h"

namespace vk {

namespace {

// flock has no time limit of its own, so a wait asks again every few ms; also the
// endless one, since a thread held in a blocking flock never gets to a signal that a
// sanitizer's runtime has put off until the thread's next call it knows.
constexpr uint64_t kRetryMicros = 10 * 1000;

}  // namespace

FileLock::FileLock(std::unique_ptr<HeldLock> held) : held_(std::move(held)) {}

FileLock::~FileLock() = default;

FileLockResult FileLock::Acquire(std::string_view system_path, int timeout_ms,
                                 std::unique_ptr<FileLock>* lock, int* error) {
  lock->reset();
  if (error) *error = 0;
  Env& env = Env::Get();
  const uint64_t deadline = DeadlineAfterMs(env, timeout_ms);
  for (;;) {
    std::unique_ptr<HeldLock> held;
    int e = 0;
    switch (env.TryLockFile(system_path, &held, &e)) {
      case LockTry::kLocked:
        lock->reset(new FileLock(std::move(held)));
        return FileLockResult::kAcquired;
      case LockTry::kFailed:
        if (error) *error = e;
        return FileLockResult::kUnavailable;
      case LockTry::kHeldByAnother:
        break;
    }
    const uint64_t now = env.NowMicros();
    if (now >= deadline) return FileLockResult::kTimedOut;
    env.SleepForMicroseconds(std::min(kRetryMicros, deadline - now));
  }
}

}  // namespace vk
