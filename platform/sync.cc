#include "platform/sync.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>
#include <vector>

namespace vk {

// ---- EventSem ----

void EventSem::Post() {
  {
    const MutexLock lock(mutex_);
    ++count_;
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
  const uint32_t count = count_;
  count_ = 0;
  return count;
}

bool EventSem::Wait(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const MutexLock lock(mutex_);
  // The waits release and retake mutex_ within the scope of the lock.
  while (count_ == 0) {
    if (timeout_ms < 0) {
      posted_.wait(mutex_);
    } else if (posted_.wait_until(mutex_, deadline) == std::cv_status::timeout) {
      return count_ > 0;
    }
  }
  return true;
}

uint32_t EventSem::PostCount() const {
  const MutexLock lock(mutex_);
  return count_;
}

// ---- MutexSem ----

// Request and Release take and give back the semaphore itself, which the analysis can
// not see inside them; their bookkeeping under mutex_ is checked in Obtain and GiveBack.
bool MutexSem::Request(int timeout_ms) NO_THREAD_SAFETY_ANALYSIS { return Obtain(timeout_ms); }

void MutexSem::Release() NO_THREAD_SAFETY_ANALYSIS { GiveBack(); }

bool MutexSem::Obtain(int timeout_ms) {
  const auto self = std::this_thread::get_id();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const MutexLock lock(mutex_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return true;
  }
  while (depth_ != 0) {
    if (timeout_ms < 0) {
      released_.wait(mutex_);
    } else if (released_.wait_until(mutex_, deadline) == std::cv_status::timeout) {
      if (depth_ != 0) return false;
    }
  }
  owner_ = self;
  depth_ = 1;
  return true;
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

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackFactor = 4;  // instrumented frames are much larger
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kStackFactor = 4;
#else
constexpr size_t kStackFactor = 1;
#endif
#else
constexpr size_t kStackFactor = 1;
#endif

// The smallest stack we give a thread: the designed sizes (32 KB) were for OS/2, whose
// system calls needed far less stack than glibc's and the C++ runtime's.
constexpr size_t kMinimumStack = 256 * 1024;

void* ThreadMain(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

}  // namespace

Thread::~Thread() { Join(); }

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), started_(other.started_) {
  other.started_ = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = other.handle_;
    started_ = other.started_;
    other.started_ = false;
  }
  return *this;
}

bool Thread::Start(std::function<void()> fn, size_t stack_size) {
  if (started_) return false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  const size_t stack =
      std::max({stack_size, kMinimumStack, static_cast<size_t>(PTHREAD_STACK_MIN)}) * kStackFactor;
  pthread_attr_setstacksize(&attr, (stack + 4095) & ~static_cast<size_t>(4095));
  auto* arg = new std::function<void()>(std::move(fn));
  pthread_t handle;
  const int rc = pthread_create(&handle, &attr, ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    return false;
  }
  handle_ = static_cast<unsigned long>(handle);
  started_ = true;
  return true;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

// ---- priorities ----

namespace {

constexpr int kIoprioWhoProcess = 1;  // with a thread id: that thread only
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void SetIoPriority(int ioprio) { syscall(SYS_ioprio_set, kIoprioWhoProcess, ThreadId(), ioprio); }

// What the process was started with (nice, ionice, a unit's Nice= and
// IOSchedulingClass=): the regular class returns to it, so no thread undoes what the
// one who started the program chose.
struct StartPriority {
  int nice = 0;
  int ioprio = 0;  // class and level as ioprio_get gives them; 0 follows the nice value
};

const StartPriority& Started() {
  static const StartPriority start = [] {
    StartPriority s;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()));
    if (!(nice == -1 && errno != 0)) s.nice = nice;
    const long ioprio = syscall(SYS_ioprio_get, kIoprioWhoProcess, ThreadId());
    if (ioprio >= 0) s.ioprio = static_cast<int>(ioprio);
    return s;
  }();
  return start;
}

// Read while the process has one thread, before any of its threads changes its own.
const bool kStartPriorityRead = (Started(), true);

int ShiftNice(int delta) {
  const auto tid = static_cast<id_t>(ThreadId());
  errno = 0;
  const int nice_now = getpriority(PRIO_PROCESS, tid);
  if (nice_now == -1 && errno != 0) return 0;
  // The host cuts the value to -20..19 without a word: count only the part applied, so
  // that LowerPriority takes back what was gained.
  const int target = std::clamp(nice_now - delta, -20, 19);
  if (target == nice_now) return 0;
  if (setpriority(PRIO_PROCESS, tid, target) != 0) return 0;  // refused: skipped
  return nice_now - target;
}

}  // namespace

void SetIdlePriority() {
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
  SetIoPriority(kIoprioClassIdle << kIoprioClassShift);
}

void SetRegularPriority() {
  (void)kStartPriorityRead;
  const StartPriority& start = Started();
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), start.nice);
  SetIoPriority(start.ioprio);
}

int StartNiceValue() { return Started().nice; }

// A process started nicer was asked to stay out of the way: it never raises itself.
int RaisePriority(int delta) { return Started().nice > 0 ? 0 : ShiftNice(delta); }

void LowerPriority(int applied) {
  if (applied != 0) ShiftNice(-applied);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace vk
