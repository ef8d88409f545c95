#include "platform/sync.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace vk {

// ---- EventSem ----

void EventSem::Post() {
  {
    const MutexLock lock(mutex_);
    count_.fetch_add(1);
  }
  posted_.notify_all();
  const MutexLock lock(watch_mutex_);
  for (Watch* watch : watches_) watch->on_post_();
}

EventSem::Watch::Watch(const EventSem& event, std::function<void()> on_post)
    : event_(event), on_post_(std::move(on_post)) {
  const MutexLock lock(event_.watch_mutex_);
  event_.watches_.push_back(this);
}

EventSem::Watch::~Watch() {
  const MutexLock lock(event_.watch_mutex_);
  std::erase(event_.watches_, this);
}

uint32_t EventSem::Reset() {
  const MutexLock lock(mutex_);
  return count_.exchange(0);
}

bool EventSem::Wait(int timeout_ms) {
  Env& env = Env::Get();  // the same clock for the whole wait
  const uint64_t deadline = DeadlineAfterMs(env, timeout_ms);
  const MutexLock lock(mutex_);
  // The waits release and retake mutex_ within the scope of the lock.
  while (count_ == 0) {
    if (deadline == kNoDeadline) {
      posted_.wait(mutex_);
    } else if (env.WaitUntil(posted_, mutex_, deadline)) {
      return count_ > 0;
    }
  }
  return true;
}

uint32_t EventSem::PostCount() const { return count_.load(); }

// ---- MutexSem ----

// Request and Release take and give back the semaphore itself, which the analysis can
// not see inside them; their bookkeeping under mutex_ is checked in Obtain and GiveBack.
bool MutexSem::Request(int timeout_ms) NO_THREAD_SAFETY_ANALYSIS { return Obtain(timeout_ms); }

void MutexSem::Release() NO_THREAD_SAFETY_ANALYSIS { GiveBack(); }

bool MutexSem::Obtain(int timeout_ms) {
  const auto self = std::this_thread::get_id();
  const MutexLock lock(mutex_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return true;
  }
  if (depth_ != 0) {
    Env& env = Env::Get();  // the same clock for the whole wait
    const uint64_t deadline = DeadlineAfterMs(env, timeout_ms);
    ++waiting_;
    while (depth_ != 0) {
      if (deadline == kNoDeadline) {
        released_.wait(mutex_);
      } else if (env.WaitUntil(released_, mutex_, deadline) && depth_ != 0) {
        --waiting_;
        return false;
      }
    }
    --waiting_;
  }
  owner_ = self;
  depth_ = 1;
  return true;
}

uint32_t MutexSem::Waiting() const {
  const MutexLock lock(mutex_);
  return waiting_;
}

void MutexSem::GiveBack() {
  {
    const MutexLock lock(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;  // not ours to release
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
  }
  released_.notify_one();
}

// ---- Thread ----

Thread::~Thread() { Join(); }

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

bool Thread::Start(std::function<void()> fn, size_t stack_size) {
  if (thread_) return false;
  return Env::Get().StartThread(std::move(fn), stack_size, &thread_) == 0 && thread_;
}

void Thread::Join() {
  if (!thread_) return;
  thread_->Join();
  thread_.reset();
}

// ---- priorities and sleeps ----

void SetIdlePriority() { Env::Get().SetThreadPriority(ThreadPriority::kIdle); }

void SetRegularPriority() { Env::Get().SetThreadPriority(ThreadPriority::kRegular); }

int StartNiceValue() { return Env::Get().StartNiceValue(); }

int RaisePriority(int delta) { return Env::Get().RaiseThreadPriority(delta); }

void LowerPriority(int applied) {
  if (applied != 0) Env::Get().LowerThreadPriority(applied);
}

void SleepMs(int ms) {
  if (ms > 0) Env::Get().SleepForMicroseconds(static_cast<uint64_t>(ms) * 1000);
}

}  // namespace vk
