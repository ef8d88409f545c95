// The fault-injecting Env of the tests, in the manner of LevelDB's: a PosixEnv over a
// test's drive map whose calls fail where a rule for the path says so, whose locks can
// be held by "another" or fail, whose reads can be held at a gate, and whose clock can
// be one that moves only when the test moves it. Set the rules before the threads that
// use the Env start (counted rules may run down on any thread); the Env is not
// installed by itself (use ScopedEnv).
#pragma once

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/sync.h"

namespace vk::testing {

// How long a test waits for something that must come before it counts as a failure
// (a thread that never reaches a wait, a read that never reaches the gate).
inline constexpr int kEventBoundMs = 20000;

// A clock that moves only when the test moves it. Waits with a limit on it (EventSem,
// MutexSem, sleeps, lock waits) end when an advance passes their deadline, and only then,
// so a test can hold a thread in a time-out for as long as it likes and end it at once.
class FakeClock {
 public:
  FakeClock() = default;
  ~FakeClock() { Close(); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint64_t NowMicros();
  // Moves the clock on and returns once every wait whose deadline it passed has left
  // its wait (what the waiting thread does next may still be under way).
  void Advance(int ms);
  // Waits (at most kEventBoundMs of real time) until some wait on the clock ends within
  // ms from now, then advances by ms. False when none came.
  [[nodiscard]] bool AdvanceWhenWaiting(int ms);
  // Waits (at most kEventBoundMs) until at least n waits are on the clock.
  [[nodiscard]] bool AwaitWaits(int n);
  int Waits();
  // True when a wait on the clock ends within ms from now.
  bool WaitEndsWithin(int ms);
  // Ends every wait as if its deadline had passed; later waits end at once (the Env
  // that the clock serves is going).
  void Close();

  // Env::WaitUntil and Env::SleepForMicroseconds on this clock.
  bool WaitUntil(std::condition_variable_any& cv, Mutex& mutex, uint64_t deadline);
  void Sleep(uint64_t micros);

 private:
  struct Waiter {
    std::condition_variable_any* cv;
    Mutex* mutex;
    uint64_t deadline;
    uint64_t id = 0;
    int waking = 0;  // advances about to notify it: it stays until they are done
  };
  // Notifies each of the waits (counted in their `waking`), then uncounts them.
  void Wake(const std::vector<Waiter*>& due);
  bool Waiting(uint64_t id) REQUIRES(mutex_);
  bool EndsWithin(uint64_t micros) REQUIRES(mutex_);

  Mutex mutex_;
  std::condition_variable_any changed_;  // a wait came or left, or a wake-up ended
  uint64_t now_ GUARDED_BY(mutex_) = 1000000;
  uint64_t next_id_ GUARDED_BY(mutex_) = 0;
  bool closed_ GUARDED_BY(mutex_) = false;
  std::vector<Waiter*> waiters_ GUARDED_BY(mutex_);
};

// Holds threads at a gate while it is closed: a test stops a scan in the middle of a
// file (FaultEnv::Rule::gate_at) and knows when it is there, without sleeping.
class Gate {
 public:
  void Close();
  void Open();
  bool IsOpen();
  // Threads that came to the gate so far (also those that went on since).
  int Arrivals();
  // Waits (at most kEventBoundMs) until n threads in all have come to the gate.
  [[nodiscard]] bool AwaitArrivals(int n);
  // Comes to the gate: waits while it is closed, unless `until` is posted meanwhile.
  void Pass(const EventSem* until = nullptr);

 private:
  Mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ GUARDED_BY(mutex_) = true;
  int arrivals_ GUARDED_BY(mutex_) = 0;
};

class FaultEnv : public PosixEnv {
 public:
  // What happens to one path (or, as the default rule, to every path without a rule of
  // its own). Negative counts: never.
  struct Rule {
    int open_error = 0;         // opening it for reading fails with this ...
    int open_error_times = -1;  // ... this many times (negative: every time)
    int create_error = 0;       // opening it for writing fails with this
    long read_error_at = -1;    // reads fail with read_error once this many bytes were read
    int read_error = EIO;
    int close_error = 0;          // closing it after reading fails with this
    long claimed_size = -1;       // the size an open for reading reports (negative: the true one)
    long write_error_after = -1;  // writes fail with ENOSPC once this many bytes went in;
                                  // the part of a write that fits still reaches the disk
    int rename_error = 0;         // renaming a file onto it fails with this
    // Once this many bytes of it were read, its next read waits at the gate (once).
    long gate_at = -1;
  };

  // Over the drive map and program directory of `base`.
  explicit FaultEnv(const Env& base);
  FaultEnv(DriveMap drives, std::string program_directory);

  // The rule of a system path, exactly as the system names it ("C:\\DIR\\A.EXE").
  Rule& For(std::string_view system_path);
  // The rule of every path that has none of its own.
  Rule& Every() { return For(""); }
  // Forgets every rule: nothing fails any more.
  void Clear();

  // Locks: the lock file of a system path (as the system names it), or the named guard
  // of a name, is held by another holder, or can not be used (error), until set back
  // with LockTry::kLocked. May be changed while threads run.
  void SetLock(std::string_view name, LockTry state, int error = 0);
  std::atomic<int> lock_tries{0};

  // The gate of reads whose rule has gate_at; it opens by itself at a post of
  // gate_opens_at (the stop of a scan, say) when that is set.
  Gate gate;
  const EventSem* gate_opens_at = nullptr;

  // With fake_clock, NowMicros, sleeps and waits with a limit go by `clock` instead of
  // the host's. Set before the threads that wait start.
  bool fake_clock = false;
  FakeClock clock;

  // The clock: Now() gives this, unless real_clock.
  LocalTime now{1999, 12, 21, 14, 5, 30, 0};
  bool real_clock = false;
  // Reads give at most this many bytes each (0: as many as asked for).
  size_t max_read = 0;
  // The descriptor limit OpenFileLimit reports (0: the host's).
  uint64_t open_file_limit = 0;
  // With capture_output, standard output and the console are kept here instead of
  // written; standard output fails with ENOSPC once output_limit bytes went into it.
  bool capture_output = false;
  size_t output_limit = static_cast<size_t>(-1);
  std::string Stdout();
  std::string Console();
  void ClearOutput();

  // Opens for reading asked for, read calls made, files opened for reading that are
  // open now, and the most that were open at once.
  std::atomic<int> opens{0};
  std::atomic<int> reads{0};
  std::atomic<int> open_now{0};
  std::atomic<int> most_open{0};

  ~FaultEnv() override;

  LocalTime Now() override { return real_clock ? PosixEnv::Now() : now; }
  LockTry TryLockFile(std::string_view system_path, std::unique_ptr<HeldLock>* lock,
                      int* error) override;
  LockTry TryTakeGuard(std::string_view name, std::unique_ptr<HeldLock>* guard,
                       int* error) override;
  uint64_t NowMicros() override { return fake_clock ? clock.NowMicros() : PosixEnv::NowMicros(); }
  void SleepForMicroseconds(uint64_t micros) override;
  bool WaitUntil(std::condition_variable_any& cv, Mutex& mutex, uint64_t deadline) override;
  uint64_t OpenFileLimit() override {
    return open_file_limit != 0 ? open_file_limit : PosixEnv::OpenFileLimit();
  }
  int OpenForRead(std::string_view system_path, std::unique_ptr<ReadableFile>* file) override;
  int OpenForWrite(std::string_view system_path, WriteMode mode,
                   std::unique_ptr<WritableFile>* file) override;
  int RenameFile(std::string_view from, std::string_view to) override;
  std::unique_ptr<WritableFile> StandardOutput() override;
  void WriteConsole(std::string_view text) override;

 protected:
  // Called by every read of a file opened here before it reads, with the number of the
  // read call (counted from 0 over all files). A result other than 0 fails the read.
  virtual int BeforeRead(std::string_view /*system_path*/, int /*read_index*/) { return 0; }

 private:
  class ReadFile;
  class OutputFile;
  // A copy of the rule of a path; an open for reading also counts down its failures.
  Rule RuleOf(std::string_view system_path, bool opening = false);
  // The lock state set for a name; kLocked when none (the host's lock is taken).
  LockTry LockOf(std::string_view name, int* error);

  std::mutex mutex_;
  std::map<std::string, Rule> rules_;
  std::map<std::string, std::pair<LockTry, int>, std::less<>> locks_;
  std::string stdout_;
  std::string console_;
};

}  // namespace vk::testing
