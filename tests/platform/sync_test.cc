#include "platform/sync.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

namespace vk {
namespace {

// A successful wait does not use up posts: the count is still 2 when Reset returns and clears it.
TEST(EventSemTest, CountsPostsUntilReset) {
  EventSem e;
  EXPECT_FALSE(e.Wait(0));
  e.Post();
  e.Post();
  EXPECT_EQ(e.PostCount(), 2u);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_EQ(e.Reset(), 2u);
  EXPECT_EQ(e.PostCount(), 0u);
}

// The waits with a limit are in env_waits_test.cc, on the fake clock.

TEST(ThreadTest, RunsWithASmallRequestedStack) {
  std::atomic<bool> ran{false};
  Thread t;
  ASSERT_TRUE(t.Start(
      [&] {
        char big[64 * 1024];  // more than the 32 KB the design asked for
        big[0] = 1;
        big[sizeof big - 1] = big[0];
        ran = big[sizeof big - 1] == 1;
      },
      32 * 1024));
  t.Join();
  EXPECT_TRUE(ran);
}

TEST(PriorityTest, RaiseAndLowerAreSafeEverywhere) {
  Thread t;
  ASSERT_TRUE(t.Start(
      [] {
        SetIdlePriority();
        SetRegularPriority();
        LowerPriority(RaisePriority(4));
      },
      32 * 1024));
  t.Join();
}

// The host keeps nice values within -20..19: a raise cut at the top must be taken back
// by what it really gained, not by what was asked for.
TEST(PriorityTest, LoweringUndoesExactlyTheRaiseNearTheTop) {
  if (StartNiceValue() > 0) GTEST_SKIP() << "a process started nicer does not raise itself";
  struct Case {
    int start_nice;
    int raise;
  } cases[] = {{0, 4}, {-18, 4}, {-20, 4}};
  for (const Case& c : cases) {
    std::atomic<int> before{100}, after{100}, applied{100};
    Thread t;
    ASSERT_TRUE(t.Start(
        [&] {
          const auto tid = static_cast<id_t>(gettid());
          if (setpriority(PRIO_PROCESS, tid, c.start_nice) != 0) return;  // not allowed here
          before = getpriority(PRIO_PROCESS, tid);
          applied = RaisePriority(c.raise);
          LowerPriority(applied);
          after = getpriority(PRIO_PROCESS, tid);
        },
        32 * 1024));
    t.Join();
    if (before == 100) GTEST_SKIP() << "negative nice values are refused here";
    EXPECT_EQ(after, before) << c.start_nice;
    EXPECT_EQ(applied, std::min(c.raise, c.start_nice + 20)) << c.start_nice;
  }
}

// The probe prints its thread's nice value, I/O priority and the raise it got after
// idle, regular and a raise of 4, run as if started by nice and ionice (or a unit's
// Nice= and IOSchedulingClass=).
std::string ProbeStartedWith(int nice, int ioprio) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    setpriority(PRIO_PROCESS, 0, nice);
    syscall(SYS_ioprio_set, 1, 0, ioprio);
    execl(PRIORITY_PROBE, PRIORITY_PROBE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[128];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(PriorityTest, RegularIsWhatTheProcessWasStartedWith) {
  constexpr int kBestEffort = 2 << 13, kIdle = 3 << 13;
  struct Case {
    int nice, ioprio;
    const char* expected;  // nice, ioprio, raise applied
  } cases[] = {
      {19, kIdle, "19 24576 0\n"},          // the nightly unit: nothing undoes it
      {7, kBestEffort | 6, "7 16390 0\n"},  // started nicer: never raised
  };
  for (const Case& c : cases) EXPECT_EQ(ProbeStartedWith(c.nice, c.ioprio), c.expected) << c.nice;
  // Started at nice 0 the raise is tried: as root it lowers the value.
  const std::string plain = ProbeStartedWith(0, 0);
  if (geteuid() == 0) {
    EXPECT_EQ(plain, "-4 0 4\n");
  }
}

}  // namespace
}  // namespace vk
