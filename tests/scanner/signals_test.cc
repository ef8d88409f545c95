// The platform additions the console program relies on: pipes, stop signals, tones.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/pipe.h"
#include "platform/sound.h"
#include "platform/stop_signals.h"
#include "platform/sync.h"

namespace vk {
namespace {

TEST(Pipe, ReadsReturnWhatIsThereAndWritesAreWhole) {
  Pipe pipe;
  ASSERT_TRUE(pipe.ok());
  const std::string big(20000, 'b');  // more than the buffer: the write blocks until drained
  std::string got;
  Thread reader;
  ASSERT_TRUE(reader.Start(
      [&] {
        char buf[4096];
        size_t n = 0;
        while (got.size() < big.size() + 3 && pipe.Read(buf, sizeof buf, &n) == 0 && n > 0)
          got.append(buf, n);
      },
      65536));
  EXPECT_EQ(pipe.Write("abc", 3), 0);
  EXPECT_EQ(pipe.Write(big.data(), big.size()), 0);
  reader.Join();
  EXPECT_EQ(got, "abc" + big);
  pipe.CloseWriteEnd();
  char c;
  size_t n = 1;
  EXPECT_EQ(pipe.Read(&c, 1, &n), 0);
  EXPECT_EQ(n, 0u);  // no writer left: end of the stream
}

TEST(StopSignalWatcher, SigintAndSigtermBecomeCallsOnItsThread) {
  std::atomic<int> calls{0};
  EventSem called;
  {
    StopSignalWatcher watcher([&] {
      ++calls;
      called.Post();
    });
    raise(SIGINT);
    ASSERT_TRUE(called.Wait(5000));
    called.Reset();
    raise(SIGTERM);
    ASSERT_TRUE(called.Wait(5000));
  }
  EXPECT_EQ(calls.load(), 2);
}

TEST(Sound, WithoutADeviceOrSwitchedOffTheTuneReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  setenv("VARKOLEN_NO_SOUND", "1", 1);
  PlayTones({1310, 1360}, 20, 10);
  // Whatever device the machine has, the switched-off call must not play or wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace vk
