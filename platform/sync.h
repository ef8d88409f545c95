// Threads and synchronisation in the form the system was designed around: event
// semaphores with a post count, recursive mutex semaphores that can be awaited with
// a limit, threads with a stack size, thread priorities. Limits of waits are measured
// on the clock of Env::Get(), so that a test's clock can drive them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

namespace vk {

inline constexpr int kWaitForever = -1;

// A plain mutex that the thread-safety analysis knows (the standard library's is not
// annotated). It has the standard lock interface; hold it with MutexLock so that the
// analysis sees the scope, or wait on a std::condition_variable_any with it.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// A condition variable for Mutex whose waits the analysis checks: the caller holds the
// mutex, which the wait gives up while it sleeps and holds again when it returns.
class CondVar {
 public:
  // May return without a notify: wait in a loop over the condition.
  void Wait(Mutex& mutex) REQUIRES(mutex) { cv_.wait(mutex); }
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable_any cv_;
};

// An event semaphore: posted or reset, counting the posts since the last reset.
class EventSem {
 public:
  EventSem() = default;
  EventSem(const EventSem&) = delete;
  EventSem& operator=(const EventSem&) = delete;

  // Calls a function at every post while it lives, so that a wait on something else
  // can also end at the post (wake its condition from the function). The function runs
  // on the posting thread after the count went up; it must not post this event, and
  // must take no lock that a poster may hold around Post.
  class Watch {
   public:
    Watch(const EventSem& event, std::function<void()> on_post);
    ~Watch();  // once it returns, the function is not running and is not called again
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    friend class EventSem;
    const EventSem& event_;
    std::function<void()> on_post_;
  };

  void Post();
  // Resets the event; returns the number of posts since the last reset.
  uint32_t Reset();
  // Waits until the event is posted; false on time-out. kWaitForever waits without limit.
  bool Wait(int timeout_ms = kWaitForever);
  uint32_t PostCount() const;

 private:
  mutable Mutex mutex_;
  std::condition_variable_any posted_;
  // Changed under mutex_, so that a wait sees every post; read without it, because the
  // scans ask for the count at every file.
  std::atomic<uint32_t> count_{0};
  // Apart from mutex_, so that a watch's function may read the count.
  mutable Mutex watch_mutex_;
  mutable std::vector<Watch*> watches_ GUARDED_BY(watch_mutex_);
};

// A mutex semaphore: recursive for its owner, awaitable with a limit. Besides Request
// and Release it has the standard lock interface (lock, try_lock, unlock), so the
// standard lock holders work with it too.
class CAPABILITY("mutex") MutexSem {
 public:
  MutexSem() = default;
  MutexSem(const MutexSem&) = delete;
  MutexSem& operator=(const MutexSem&) = delete;

  // True when obtained; false on time-out. kWaitForever waits without limit.
  [[nodiscard]] bool Request(int timeout_ms = kWaitForever) TRY_ACQUIRE(true);
  // Releases one request of the owner.
  void Release() RELEASE();

  void lock() ACQUIRE() { (void)Request(kWaitForever); }  // without limit it always succeeds
  bool try_lock() TRY_ACQUIRE(true) { return Request(0); }
  void unlock() RELEASE() { Release(); }

  // The requests that wait for it now, as DosQueryMutexSem tells them.
  uint32_t Waiting() const EXCLUDES(mutex_);

 private:
  // Built on a plain mutex and a condition so that the timed wait is understood by
  // ThreadSanitizer (the timed lock of the standard library is not).
  mutable Mutex mutex_;
  std::condition_variable_any released_;
  bool Obtain(int timeout_ms) EXCLUDES(mutex_);
  void GiveBack() EXCLUDES(mutex_);

  std::thread::id owner_ GUARDED_BY(mutex_);
  uint32_t depth_ GUARDED_BY(mutex_) = 0;
  uint32_t waiting_ GUARDED_BY(mutex_) = 0;
};

// Holds a MutexSem for a scope. With a limit it may not get it: held() tells, and the
// caller must not touch what the semaphore guards without it.
class SCOPED_CAPABILITY MutexGuard {
 public:
  explicit MutexGuard(MutexSem& sem, int timeout_ms = kWaitForever) ACQUIRE(sem)
      : sem_(sem), held_(sem.Request(timeout_ms)) {}
  ~MutexGuard() RELEASE() {
    if (held_) sem_.Release();
  }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  bool held() const { return held_; }

 private:
  MutexSem& sem_;
  bool held_;
};

// A thread the host started, until it is joined (Env::StartThread).
class JoinableThread {
 public:
  virtual ~JoinableThread() = default;  // joins when not joined yet
  virtual void Join() = 0;              // once
};

// A joinable thread with a given stack size (raised to what the host needs), started
// through Env::Get().
class Thread {
 public:
  Thread() = default;
  ~Thread();  // joins when still joinable
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&& other) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;

  // Starts fn on a new thread. False when the host refuses.
  [[nodiscard]] bool Start(std::function<void()> fn, size_t stack_size);
  bool Joinable() const { return thread_ != nullptr; }
  void Join();

 private:
  std::unique_ptr<JoinableThread> thread_;
};

// Priorities of the calling thread, through Env::Get() (Env::SetThreadPriority).
void SetIdlePriority();
void SetRegularPriority();
// The nice value the process was started with.
int StartNiceValue();
// Returns the raise actually applied (0 where refused or not tried); hand it to
// LowerPriority.
int RaisePriority(int delta);
void LowerPriority(int applied);

// Sleeps on the clock of Env::Get().
void SleepMs(int ms);

}  // namespace vk
