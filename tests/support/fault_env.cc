/*
 * Gives tests control over time, file errors, locks and captured output. FaultEnv hands calls on
 * to PosixEnv unless a rule, a lock state or a switch says otherwise, and wraps opened files so
 * that an error can come at a chosen byte. Its mutex_ guards rules, lock states and captured text,
 * and is released before the real call is made. FakeClock moves when a test advances or closes it;
 * waits register with it, so a test can await one before advancing. Gate holds a reader until it
 * is opened or a given semaphore is posted.
 */
#include "tests/support/fault_env.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace vk::testing {

namespace {

// Measured in real time, since the fake clock may be standing still. It lets an await return false
// when the expected event does not come, instead of hanging the test.
constexpr std::chrono::milliseconds kEventBound(kEventBoundMs);

}  // namespace

// ---- FakeClock ----

uint64_t FakeClock::NowMicros() {
  const MutexLock lock(mutex_);
  return now_;
}

// Call with mutex_ held. It compares ids and not addresses, because a Waiter lives on the stack of
// its WaitUntil call and a later wait can have the same address.
bool FakeClock::Waiting(uint64_t id) {
  return std::any_of(waiters_.begin(), waiters_.end(), [id](Waiter* w) { return w->id == id; });
}

// Call without mutex_ held and with waking already raised for each waiter in the list. WaitUntil
// takes the caller's mutex first and mutex_ second, so holding mutex_ while locking a waiter's
// mutex could deadlock.
void FakeClock::Wake(const std::vector<Waiter*>& due) {
  for (Waiter* w : due) {
    // Once its mutex is ours the waiter is inside its wait (it registered holding it),
    // so the notify below can not come before the wait and be lost.
    { const std::lock_guard<Mutex> waiter_held(*w->mutex); }
    w->cv->notify_all();
    const MutexLock lock(mutex_);
    // Lowered after the notify, as the last use of w here: at zero the waiter may return, and its
    // Waiter goes with it.
    --w->waking;
  }
  changed_.notify_all();
}

// Returns when the waits that have come due have left the list, so a test can rely on them being
// over. The calling thread must not hold the mutex of such a wait, because Wake has to lock it.
void FakeClock::Advance(int ms) {
  std::vector<Waiter*> due;
  std::vector<uint64_t> ids;
  {
    const MutexLock lock(mutex_);
    now_ += static_cast<uint64_t>(ms) * 1000;
    for (Waiter* w : waiters_) {
      // A deadline equal to the new time is due: from 0, Advance(5) ends a wait for 5000
      // microseconds and Advance(4) does not.
      if (w->deadline > now_) continue;
      // Raised under the same lock that picks the waiter, so the waiter can not return before Wake
      // has finished with its mutex and condition variable.
      ++w->waking;
      due.push_back(w);
      ids.push_back(w->id);
    }
  }
  Wake(due);
  std::unique_lock<Mutex> lock(mutex_);
  changed_.wait(lock, [&]() NO_THREAD_SAFETY_ANALYSIS {
    return std::none_of(ids.begin(), ids.end(), [this](uint64_t id) { return Waiting(id); });
  });
}

// Call with mutex_ held. A later deadline does not count, so a wait ending in 250 ms is not within
// 100 ms.
bool FakeClock::EndsWithin(uint64_t micros) {
  return std::any_of(waiters_.begin(), waiters_.end(),
                     [&](Waiter* w) { return w->deadline <= now_ + micros; });
}

bool FakeClock::WaitEndsWithin(int ms) {
  const MutexLock lock(mutex_);
  return EndsWithin(static_cast<uint64_t>(ms) * 1000);
}

// Waits in real time until an advance by ms would end some wait, then makes it. On false the clock
// has not moved. The inner block releases mutex_ first, because Advance locks it itself.
bool FakeClock::AdvanceWhenWaiting(int ms) {
  {
    std::unique_lock<Mutex> lock(mutex_);
    if (!changed_.wait_for(lock, kEventBound, [&]() NO_THREAD_SAFETY_ANALYSIS {
          return EndsWithin(static_cast<uint64_t>(ms) * 1000);
        }))
      return false;
  }
  Advance(ms);
  return true;
}

// Counts registered waits whatever their deadlines, so n must include waits of other threads that
// the test is not interested in.
bool FakeClock::AwaitWaits(int n) {
  std::unique_lock<Mutex> lock(mutex_);
  return changed_.wait_for(lock, kEventBound, [&]() NO_THREAD_SAFETY_ANALYSIS {
    return static_cast<int>(waiters_.size()) >= n;
  });
}

int FakeClock::Waits() {
  const MutexLock lock(mutex_);
  return static_cast<int>(waiters_.size());
}

void FakeClock::Close() {
  std::vector<Waiter*> all;
  {
    const MutexLock lock(mutex_);
    // Set under the lock, so a WaitUntil that comes later returns true at once and the list can
    // only shrink. That lets the wait at the end finish with an empty list.
    closed_ = true;
    now_ = kNoDeadline;
    for (Waiter* w : waiters_) {
      ++w->waking;
      all.push_back(w);
    }
  }
  Wake(all);
  std::unique_lock<Mutex> lock(mutex_);
  changed_.wait(lock, [&]() NO_THREAD_SAFETY_ANALYSIS { return waiters_.empty(); });
}

// The caller holds mutex and has it again on return. True means that the deadline has passed or
// the clock is closed; false means a notify or a spurious wakeup came first, so the caller must
// check its own condition again.
bool FakeClock::WaitUntil(std::condition_variable_any& cv, Mutex& mutex, uint64_t deadline) {
  Waiter w{&cv, &mutex, deadline};
  {
    const MutexLock lock(mutex_);
    if (closed_ || now_ >= deadline) return true;
    w.id = ++next_id_;
    // Registered while the caller's mutex is still held. Wake has to lock that mutex before it
    // notifies, which it can do once cv.wait has given it up, so the notify is not lost.
    waiters_.push_back(&w);
  }
  // For AwaitWaits and AdvanceWhenWaiting, which look at the list again when it grows.
  changed_.notify_all();
  cv.wait(mutex);
  bool passed = false;
  {
    std::unique_lock<Mutex> lock(mutex_);
    std::erase(waiters_, &w);
    passed = closed_ || now_ >= deadline;
    if (w.waking > 0) {
      // An advance is about to take the caller's mutex and notify: let it, and stay
      // until it is done with this wait's parts.
      mutex.unlock();
      changed_.wait(lock, [&w] { return w.waking == 0; });
      // mutex_ is released before the caller's mutex is taken back, which keeps the order caller's
      // mutex first, mutex_ second.
      lock.unlock();
      mutex.lock();
    }
  }
  // Tells Advance and Close that this wait has left the list.
  changed_.notify_all();
  return passed;
}

void FakeClock::Sleep(uint64_t micros) {
  Mutex mutex;
  std::condition_variable_any never_notified;
  const MutexLock lock(mutex);
  const uint64_t now = NowMicros();
  // The cap prevents an overflow of now + micros and keeps the deadline below kNoDeadline. With 10
  // microseconds left before kNoDeadline, a sleep of 10 or more gets kNoDeadline - 1.
  const uint64_t deadline = micros >= kNoDeadline - now ? kNoDeadline - 1 : now + micros;
  // No one else knows the condition variable, so the clock ends the sleep; the loop covers
  // spurious wakeups.
  while (!WaitUntil(never_notified, mutex, deadline)) {
  }
}

// ---- Gate ----

void Gate::Close() {
  // A thread woken by Open that has not yet looked at open_ goes on waiting if Close gets in
  // first.
  const MutexLock lock(mutex_);
  open_ = false;
}

void Gate::Open() {
  {
    const MutexLock lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

bool Gate::IsOpen() {
  const MutexLock lock(mutex_);
  return open_;
}

// Counts calls of Pass, those that found the gate open included. Opening or closing does not reset
// it, so a test that uses the gate twice must add to the earlier number.
int Gate::Arrivals() {
  const MutexLock lock(mutex_);
  return arrivals_;
}

bool Gate::AwaitArrivals(int n) {
  std::unique_lock<Mutex> lock(mutex_);
  return changed_.wait_for(lock, kEventBound,
                           [&]() NO_THREAD_SAFETY_ANALYSIS { return arrivals_ >= n; });
}

void Gate::Pass(const EventSem* until) {
  // Declared before the lock and so destroyed after it: the watch is set up and taken down without
  // mutex_ held, which its callback needs.
  std::optional<EventSem::Watch> watch;
  if (until) {
    watch.emplace(*until, [this] {
      // Taking the mutex keeps a post from falling between the check of PostCount and the start of
      // the wait, where its notify would be lost.
      const MutexLock lock(mutex_);
      changed_.notify_all();
    });
  }
  std::unique_lock<Mutex> lock(mutex_);
  // Counted before the wait, so AwaitArrivals can see a thread that is being held.
  ++arrivals_;
  changed_.notify_all();
  changed_.wait(
      lock, [&]() NO_THREAD_SAFETY_ANALYSIS { return open_ || (until && until->PostCount() > 0); });
}

namespace {

// Passes writes on until a byte budget is used up. With a budget of 10, a write of 4 leaves 6; a
// write of 8 then puts 6 bytes into the file and returns ENOSPC, and later writes that are not
// empty fail too. Flush, Sync and Close are not affected.
class FailingWriteFile : public WritableFile {
 public:
  FailingWriteFile(std::unique_ptr<WritableFile> inner, long budget)
      : inner_(std::move(inner)), budget_(budget) {}
  int Write(const void* data, size_t n) override {
    if (budget_ >= 0 && static_cast<long>(n) > budget_) {
      // Part of the block reaches the disk, as on a disk that fills up.
      (void)inner_->Write(data, static_cast<size_t>(budget_));
      budget_ = 0;
      return ENOSPC;
    }
    if (budget_ >= 0) budget_ -= static_cast<long>(n);
    return inner_->Write(data, n);
  }
  int Flush() override { return inner_->Flush(); }
  int Sync() override { return inner_->Sync(); }
  int Close() override { return inner_->Close(); }
  int SetOwnerAndMode(int64_t uid, int64_t gid, unsigned mode) override {
    return inner_->SetOwnerAndMode(uid, gid, mode);
  }

 private:
  std::unique_ptr<WritableFile> inner_;
  long budget_;
};

}  // namespace

// Every file opened for reading: counted while open, read in pieces when asked, failing
// at its rule's byte.
class FaultEnv::ReadFile : public ReadableFile {
 public:
  ReadFile(std::unique_ptr<ReadableFile> inner, FaultEnv* env, std::string path, const Rule& rule)
      : inner_(std::move(inner)),
        env_(env),
        path_(std::move(path)),
        rule_(rule),
        budget_(rule.read_error_at),
        gate_at_(rule.gate_at) {
    // Raises most_open to the new count unless it is already as high. A failed exchange reloads
    // most, so the loop ends when this thread or another has stored a large enough number.
    const int now = ++env_->open_now;
    int most = env_->most_open.load();
    while (now > most && !env_->most_open.compare_exchange_weak(most, now)) {
    }
  }
  // The count drops when the object is destroyed, not at Close, so a closed file that is still
  // owned counts as open.
  ~ReadFile() override { --env_->open_now; }
  int Read(void* buffer, size_t n, size_t* got) override {
    *got = 0;
    // The second argument numbers the reads from 0 across all files of this environment. An error
    // returned here ends the read with nothing taken from the file.
    if (const int e = env_->BeforeRead(path_, env_->reads++); e != 0) return e;
    // Checked between reads, without cutting a read short: with gate_at 100 and reads of 64 bytes,
    // the third read is the one held, after 128 bytes. Setting gate_at_ to -1 makes it stop once
    // for each open file.
    if (gate_at_ >= 0 && read_ >= gate_at_) {
      gate_at_ = -1;
      env_->gate.Pass(env_->gate_opens_at);
    }
    if (budget_ == 0) return rule_.read_error;
    // Cuts the read so that the error comes at the exact byte: with read_error_at 100, reads of 64
    // give 64 bytes, then 36, then the error. A negative budget means no error.
    if (budget_ > 0) n = std::min(n, static_cast<size_t>(budget_));
    if (env_->max_read) n = std::min(n, env_->max_read);
    const int e = inner_->Read(buffer, n, got);
    if (budget_ > 0) budget_ -= static_cast<long>(*got);
    read_ += static_cast<long>(*got);
    return e;
  }
  uint64_t Size() const override {
    // Lets a file report a size that differs from what can be read from it.
    return rule_.claimed_size >= 0 ? static_cast<uint64_t>(rule_.claimed_size) : inner_->Size();
  }
  uint32_t PackedTime() const override { return inner_->PackedTime(); }
  bool Attributes(FileAttributes* attributes) override { return inner_->Attributes(attributes); }
  bool Identity(FileIdentity* identity) const override { return inner_->Identity(identity); }
  int Close() override {
    // The real file is closed even when the rule replaces the result.
    const int e = inner_->Close();
    return rule_.close_error != 0 ? rule_.close_error : e;
  }

 private:
  std::unique_ptr<ReadableFile> inner_;
  FaultEnv* env_;
  std::string path_;
  const Rule rule_;
  long budget_;
  long gate_at_;
  long read_ = 0;
};

// Standard output kept in the Env. What is written goes over at each flush in one
// piece, as a real standard output would show it beside other writers.
class FaultEnv::OutputFile : public WritableFile {
 public:
  explicit OutputFile(FaultEnv* env) : env_(env) {}
  ~OutputFile() override { (void)Flush(); }
  int Write(const void* data, size_t n) override {
    {
      const std::lock_guard lock(env_->mutex_);
      // The limit covers text already flushed plus what this object still holds. A write that
      // would pass it is refused whole and adds nothing.
      if (env_->stdout_.size() + pending_.size() + n > env_->output_limit) return ENOSPC;
    }
    pending_.append(static_cast<const char*>(data), n);
    return 0;
  }
  int Flush() override {
    const std::lock_guard lock(env_->mutex_);
    env_->stdout_ += pending_;
    pending_.clear();
    return 0;
  }
  int Sync() override { return Flush(); }
  int Close() override { return Flush(); }

 private:
  FaultEnv* env_;
  std::string pending_;
};

// Takes over the drives and the program directory of base; rules, lock states and captured text
// start out new.
FaultEnv::FaultEnv(const Env& base) : PosixEnv(base.Drives(), base.ProgramDirectory()) {}

FaultEnv::FaultEnv(DriveMap drives, std::string program_directory)
    : PosixEnv(std::move(drives), std::move(program_directory)) {}

// Ends waits still running on the fake clock, and lets later ones return at once, before the
// members are destroyed.
FaultEnv::~FaultEnv() { clock.Close(); }

// Makes an empty rule if there is none. The lock is gone when the caller fills in the reference,
// so set rules before other threads use the files, and do not keep the reference past Clear.
FaultEnv::Rule& FaultEnv::For(std::string_view system_path) {
  const std::lock_guard lock(mutex_);
  return rules_[std::string(system_path)];
}

void FaultEnv::Clear() {
  const std::lock_guard lock(mutex_);
  rules_.clear();
}

void FaultEnv::SetLock(std::string_view name, LockTry state, int error) {
  const std::lock_guard lock(mutex_);
  // kLocked removes the entry, after which the real lock is tried again.
  if (state == LockTry::kLocked) {
    if (auto it = locks_.find(name); it != locks_.end()) locks_.erase(it);
  } else {
    locks_[std::string(name)] = {state, error};
  }
}

// kLocked here means that no state is set for the name, not that a lock is held; the callers then
// ask PosixEnv. File locks and guards share the table and the lock_tries count, which includes
// refused tries.
LockTry FaultEnv::LockOf(std::string_view name, int* error) {
  ++lock_tries;
  const std::lock_guard lock(mutex_);
  const auto it = locks_.find(name);
  if (it == locks_.end()) return LockTry::kLocked;
  if (it->second.first == LockTry::kFailed && error) *error = it->second.second;
  return it->second.first;
}

LockTry FaultEnv::TryLockFile(std::string_view system_path, std::unique_ptr<HeldLock>* lock,
                              int* error) {
  if (const LockTry state = LockOf(system_path, error); state != LockTry::kLocked) {
    lock->reset();
    return state;
  }
  return PosixEnv::TryLockFile(system_path, lock, error);
}

LockTry FaultEnv::TryTakeGuard(std::string_view name, std::unique_ptr<HeldLock>* guard,
                               int* error) {
  if (const LockTry state = LockOf(name, error); state != LockTry::kLocked) {
    guard->reset();
    return state;
  }
  return PosixEnv::TryTakeGuard(name, guard, error);
}

void FaultEnv::SleepForMicroseconds(uint64_t micros) {
  if (!fake_clock) return PosixEnv::SleepForMicroseconds(micros);
  clock.Sleep(micros);
}

bool FaultEnv::WaitUntil(std::condition_variable_any& cv, Mutex& mutex, uint64_t deadline) {
  if (!fake_clock) return PosixEnv::WaitUntil(cv, mutex, deadline);
  return clock.WaitUntil(cv, mutex, deadline);
}

FaultEnv::Rule FaultEnv::RuleOf(std::string_view system_path, bool opening) {
  const std::lock_guard lock(mutex_);
  auto it = rules_.find(std::string(system_path));
  // The rule under the empty path serves paths without one of their own. The two are not merged: a
  // rule for the path hides the general one completely.
  if (it == rules_.end()) it = rules_.find(std::string());
  if (it == rules_.end()) return Rule{};
  Rule& rule = it->second;
  const Rule copy = rule;
  // The copy is taken before the count goes down, so open_error_times = 2 fails two openings and
  // the third goes through. A negative count is not lowered, so the error stays.
  if (opening && rule.open_error != 0 && rule.open_error_times > 0 && --rule.open_error_times == 0)
    rule.open_error = 0;
  return copy;
}

int FaultEnv::OpenForRead(std::string_view system_path, std::unique_ptr<ReadableFile>* file) {
  ++opens;
  const Rule rule = RuleOf(system_path, true);
  if (rule.open_error != 0 && rule.open_error_times != 0) {
    file->reset();
    return rule.open_error;
  }
  if (int e = PosixEnv::OpenForRead(system_path, file); e != 0) return e;
  *file = std::make_unique<ReadFile>(std::move(*file), this, std::string(system_path), rule);
  return 0;
}

int FaultEnv::OpenForWrite(std::string_view system_path, WriteMode mode,
                           std::unique_ptr<WritableFile>* file) {
  const Rule rule = RuleOf(system_path);
  if (rule.create_error != 0) {
    file->reset();
    return rule.create_error;
  }
  // A real error is returned as it is. The wrapper is added for a limit of 0 or more, where 0
  // makes the first write that is not empty fail.
  if (int e = PosixEnv::OpenForWrite(system_path, mode, file); e != 0 || rule.write_error_after < 0)
    return e;
  *file = std::make_unique<FailingWriteFile>(std::move(*file), rule.write_error_after);
  return 0;
}

int FaultEnv::RenameFile(std::string_view from, std::string_view to) {
  // Looked up by the target name, so a test need not know the name the file was written under. The
  // error comes before any renaming, leaving both names as they were.
  if (const int e = RuleOf(to).rename_error; e != 0) return e;
  return PosixEnv::RenameFile(from, to);
}

std::unique_ptr<WritableFile> FaultEnv::StandardOutput() {
  if (!capture_output) return PosixEnv::StandardOutput();
  // Each call gives a new object with its own pending text; they share stdout_ and its limit.
  return std::make_unique<OutputFile>(this);
}

void FaultEnv::WriteConsole(std::string_view text) {
  if (!capture_output) return PosixEnv::WriteConsole(text);
  const std::lock_guard lock(mutex_);
  console_.append(text);
}

// Holds what has been flushed. Text still pending in an open output object is missing here and,
// after ClearOutput, still arrives with its next flush.
std::string FaultEnv::Stdout() {
  const std::lock_guard lock(mutex_);
  return stdout_;
}

std::string FaultEnv::Console() {
  const std::lock_guard lock(mutex_);
  return console_;
}

void FaultEnv::ClearOutput() {
  const std::lock_guard lock(mutex_);
  stdout_.clear();
  console_.clear();
}

}  // namespace vk::testing
