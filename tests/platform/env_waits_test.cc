// What waits on the Env's clock: event and mutex semaphores with a limit, the wait for
// a lock file someone else holds, and the stop watcher's grace period. A FaultEnv with
// its fake clock drives them, so each limit is met exactly when the test moves the clock
// past it, and never before.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/env.h"
#include "platform/file_guard.h"
#include "platform/file_lock.h"
#include "platform/stop_signals.h"
#include "platform/sync.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::FaultEnv;
using testing::TestEnv;

class EnvWaitsTest : public ::testing::Test {
 protected:
  EnvWaitsTest() : fault_(test_env_.env()), scoped_(&fault_) { fault_.fake_clock = true; }

  TestEnv test_env_;
  FaultEnv fault_;
  ScopedEnv scoped_;
};

// A wait with a limit lasts until the clock passes it, however long that takes, and a
// post ends it before.
TEST_F(EnvWaitsTest, AnEventWaitEndsAtAPostOrWhenTheClockPassesItsLimit) {
  EventSem event;
  std::atomic<int> result{-1};
  Thread waiter;
  ASSERT_TRUE(waiter.Start([&] { result = event.Wait(50) ? 1 : 0; }, 32 * 1024));
  ASSERT_TRUE(fault_.clock.AwaitWaits(1));
  fault_.clock.Advance(49);
  EXPECT_EQ(fault_.clock.Waits(), 1);  // one millisecond short: still waiting
  fault_.clock.Advance(1);
  waiter.Join();
  EXPECT_EQ(result, 0);

  ASSERT_TRUE(waiter.Start([&] { result = event.Wait(50) ? 1 : 0; }, 32 * 1024));
  ASSERT_TRUE(fault_.clock.AwaitWaits(1));
  event.Post();
  waiter.Join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(fault_.clock.Waits(), 0);
}

TEST_F(EnvWaitsTest, AMutexIsRecursiveForItsOwnerAndOthersWaitUpToTheirLimit) {
  MutexSem m;
  ASSERT_TRUE(m.Request());
  ASSERT_TRUE(m.Request(0));  // recursive
  std::atomic<int> result{-1};
  Thread other;
  ASSERT_TRUE(other.Start([&] { result = m.Request(50) ? 1 : 0; }, 32 * 1024));
  ASSERT_TRUE(fault_.clock.AdvanceWhenWaiting(50));
  other.Join();
  EXPECT_EQ(result, 0);

  // Released once it is still held; released twice the waiter gets it at once.
  ASSERT_TRUE(other.Start(
      [&] {
        result = m.Request(50) ? 1 : 0;
        if (result) m.Release();
      },
      32 * 1024));
  ASSERT_TRUE(fault_.clock.AwaitWaits(1));
  m.Release();
  EXPECT_EQ(fault_.clock.Waits(), 1);
  m.Release();
  other.Join();
  EXPECT_EQ(result, 1);
}

// Another program holds the lock file: the wait asks again until its limit, and takes
// the lock as soon as it is free; a lock file that can not be used ends it at once.
TEST_F(EnvWaitsTest, ALockFileWaitEndsAtItsLimitOrWhenTheOtherHolderLetsGo) {
  const std::string lock_file = test_env_.dir() / "D.LCK";
  fault_.SetLock(lock_file, LockTry::kHeldByAnother);
  std::unique_ptr<FileLock> lock;
  std::atomic<int> result{-1};
  Thread waiter;
  ASSERT_TRUE(waiter.Start(
      [&] { result = static_cast<int>(FileLock::Acquire(lock_file, 200, &lock)); }, 64 * 1024));
  for (int step = 0; step < 10; ++step) ASSERT_TRUE(fault_.clock.AdvanceWhenWaiting(20));
  waiter.Join();
  EXPECT_EQ(result, static_cast<int>(FileLockResult::kTimedOut));
  EXPECT_EQ(lock, nullptr);

  const int tries = fault_.lock_tries.load();
  ASSERT_TRUE(waiter.Start(
      [&] { result = static_cast<int>(FileLock::Acquire(lock_file, kWaitForever, &lock)); },
      64 * 1024));
  ASSERT_TRUE(fault_.clock.AdvanceWhenWaiting(1000));
  ASSERT_TRUE(fault_.clock.AwaitWaits(1));
  EXPECT_GT(fault_.lock_tries.load(), tries + 1);  // asked again after its pause
  fault_.SetLock(lock_file, LockTry::kLocked);
  ASSERT_TRUE(fault_.clock.AdvanceWhenWaiting(1000));
  waiter.Join();
  EXPECT_EQ(result, static_cast<int>(FileLockResult::kAcquired));
  EXPECT_NE(lock, nullptr);
  lock.reset();

  fault_.SetLock(lock_file, LockTry::kFailed, EROFS);
  int error = 0;
  EXPECT_EQ(FileLock::Acquire(lock_file, kWaitForever, &lock, &error),
            FileLockResult::kUnavailable);
  EXPECT_EQ(error, EROFS);
}

TEST_F(EnvWaitsTest, AGuardHeldElsewhereOrUnusableIsToldAsSuch) {
  testing::TempDir run;
  testing::ScopedVariable xdg("XDG_RUNTIME_DIR", run.path().c_str());
  std::unique_ptr<NamedGuard> guard;
  fault_.SetLock("VKN_X", LockTry::kHeldByAnother);
  EXPECT_EQ(NamedGuard::TryAcquire("VKN_X", &guard), GuardResult::kTaken);
  fault_.SetLock("VKN_X", LockTry::kFailed, ENOSPC);
  int error = 0;
  EXPECT_EQ(NamedGuard::TryAcquire("VKN_X", &guard, &error), GuardResult::kFailed);
  EXPECT_EQ(error, ENOSPC);
  fault_.SetLock("VKN_X", LockTry::kLocked);
  EXPECT_EQ(NamedGuard::TryAcquire("VKN_X", &guard), GuardResult::kAcquired);
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->name(), "VKN_X");
  std::unique_ptr<NamedGuard> second;
  EXPECT_EQ(NamedGuard::TryAcquire("VKN_X", &second), GuardResult::kTaken);  // the real lock
}

// A run that does not end within the grace period after the signal is ended by the
// watcher with the status it gives; one that ends a moment before is not.
TEST(StopGraceTest, TheWatcherEndsARunThatOutlastsItsGracePeriod) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](int grace_left_ms) {
    TestEnv test_env;
    FaultEnv fault(test_env.env());
    fault.fake_clock = true;
    ScopedEnv scoped(&fault);
    {
      EventSem signalled;
      StopSignalWatcher watcher([&] { signalled.Post(); }, kStopGraceMs,
                                [](int number) { return number == SIGINT ? 42 : 43; });
      raise(SIGINT);
      signalled.Wait();
      if (!fault.clock.AwaitWaits(1)) _exit(3);
      fault.clock.Advance(kStopGraceMs - grace_left_ms);
      if (grace_left_ms == 0) {
        // The watcher ends the process now; a watcher that does not fails the test.
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock<std::mutex> lock(mutex);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::kEventBoundMs);
        while (never.wait_until(lock, end) == std::cv_status::no_timeout) {
        }
        _exit(5);
      }
    }  // the run ends by itself within its grace: the watcher goes quietly
    _exit(7);
  };
  EXPECT_EXIT(run(0), ::testing::ExitedWithCode(42), "");
  EXPECT_EXIT(run(1), ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace vk
