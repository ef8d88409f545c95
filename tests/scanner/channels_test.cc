#include "scanner/channels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "tests/scanner/channel_collector.h"
#include "tests/support/fault_env.h"

namespace vk {
namespace {

using testing::ChannelCollector;

// The channels' lock waits on the fake clock: a writer waits exactly its limit.
class ChannelWaitTest : public ::testing::Test {
 protected:
  ChannelWaitTest() : fault_(DriveMap(), ""), scoped_(&fault_) { fault_.fake_clock = true; }

  // Lets one waiting writer's limit of ms pass: a moment before it, it still waits.
  void PassLimit(int ms) {
    ASSERT_TRUE(fault_.clock.AwaitWaits(1));
    fault_.clock.Advance(ms - 1);
    EXPECT_EQ(fault_.clock.Waits(), 1);
    fault_.clock.Advance(1);
  }

  testing::FaultEnv fault_;
  ScopedEnv scoped_;
};

std::vector<std::string> FeedAll(ChannelLineReader& reader, std::string_view block,
                                 bool* finished = nullptr) {
  std::vector<std::string> lines;
  const bool end = reader.Feed(block, [&](std::string_view l) { lines.emplace_back(l); });
  if (finished) *finished = end;
  return lines;
}

TEST(ChannelLineReader, FramesLinesAcrossBlocksAndLimitsTheirLength) {
  struct Case {
    const char* what;
    std::vector<std::string> blocks;
    std::vector<std::string> lines;
  };
  const std::string long_text(300, 'x');
  const std::vector<Case> cases = {
      {"one line", {"abc\r"}, {"abc"}},
      {"split over reads", {"ab", "c\rd", "e\r"}, {"abc", "de"}},
      {"only a carriage return", {"\r"}, {""}},
      {"300 characters keep 254", {long_text + "\r"}, {std::string(254, 'x')}},
      {"254 characters stay whole", {std::string(254, 'y') + "\r"}, {std::string(254, 'y')}},
      {"255 characters lose one", {std::string(255, 'z') + "\r"}, {std::string(254, 'z')}},
      {"no line end yet", {"pending"}, {}},
  };
  for (const Case& c : cases) {
    ChannelLineReader reader;
    std::vector<std::string> got;
    for (const std::string& b : c.blocks)
      for (std::string& l : FeedAll(reader, b)) got.push_back(std::move(l));
    EXPECT_EQ(got, c.lines) << c.what;
  }
}

TEST(ChannelLineReader, LinesAfterTheEndByteInTheSameBlockAreHandled) {
  ChannelLineReader reader;
  bool finished = false;
  EXPECT_EQ(FeedAll(reader, std::string("a\r\0b\r", 5), &finished),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(finished);
}

TEST(Channel, ThreePiecesReachTheReaderAsOneLine) {
  Channel channel;
  ASSERT_TRUE(channel.ok());
  ChannelCollector collector(channel);
  EXPECT_TRUE(
      ChannelWrite(channel, kChannelWaitMs, {"C:\\DIR\\FILE.EXE", " checksum changed", "\r"}));
  EXPECT_EQ(collector.Stop(), (std::vector<std::string>{"C:\\DIR\\FILE.EXE checksum changed"}));
}

TEST(Channel, TwoWritersNeverMixWithinALine) {
  Channel channel;
  ChannelCollector collector(channel);
  constexpr int kLines = 3000;  // far more than the 4096-byte pipe holds
  auto writer = [&channel](char who) {
    const std::string name(1, who);
    for (int i = 0; i < kLines; ++i)
      ChannelWrite(channel, kWaitForever, {name, "-", std::to_string(i), "-", name + name, "\r"});
  };
  Thread a, b;
  ASSERT_TRUE(a.Start([&] { writer('A'); }, 65536));
  ASSERT_TRUE(b.Start([&] { writer('B'); }, 65536));
  a.Join();
  b.Join();
  const std::vector<std::string>& lines = collector.Stop();
  ASSERT_EQ(lines.size(), 2u * kLines);
  int next[2] = {0, 0};
  for (const std::string& line : lines) {
    ASSERT_TRUE(line[0] == 'A' || line[0] == 'B') << line;
    const int w = line[0] - 'A';
    const std::string name(1, line[0]);
    // Each writer's lines arrive whole and in its own order.
    EXPECT_EQ(line, name + "-" + std::to_string(next[w]++) + "-" + name + name);
  }
}

TEST_F(ChannelWaitTest, AWriterThatTimesOutLosesItsLineOnlyOnThatChannel) {
  Channel warnings;
  Channel information;
  ChannelCollector warn_lines(warnings);
  ChannelCollector info_lines(information);
  ASSERT_TRUE(warnings.Lock().Request());  // someone holds the warnings channel
  std::atomic<bool> warn_written{true};
  std::atomic<bool> info_written{false};
  Thread writer;
  ASSERT_TRUE(writer.Start(
      [&] {
        warn_written = ChannelWrite(warnings, 50, {"lost", "\r"});
        info_written = ChannelWrite(information, 50, {"kept", "\r"});
      },
      65536));
  PassLimit(50);
  writer.Join();
  warnings.Lock().Release();
  EXPECT_FALSE(warn_written);
  EXPECT_TRUE(info_written);
  ChannelWrite(warnings, kChannelWaitMs, {"later", "\r"});
  EXPECT_EQ(warn_lines.Stop(), (std::vector<std::string>{"later"}));
  EXPECT_EQ(info_lines.Stop(), (std::vector<std::string>{"kept"}));
}

TEST(Channel, ReaderEndsAtTheEndByteAndLeavesLaterLinesInThePipe) {
  Channel channel;
  // Written before the reader starts, so all of it arrives in one read.
  ChannelWrite(channel, kChannelWaitMs, {"before\r", std::string_view("\0", 1), "same block\r"});
  std::vector<std::string> first;
  ChannelLineReader().Run(channel, [&](std::string_view l) { first.emplace_back(l); });
  EXPECT_EQ(first, (std::vector<std::string>{"before", "same block"}));

  ChannelWrite(channel, kChannelWaitMs, {"next reader\r"});
  ChannelCollector second(channel);
  EXPECT_EQ(second.Stop(), (std::vector<std::string>{"next reader"}));
}

TEST_F(ChannelWaitTest, EndWithTheLockWaitsForTheWriterAndGivesUpAfterItsLimit) {
  Channel channel;
  ChannelCollector collector(channel);
  ASSERT_TRUE(channel.Lock().Request());
  bool ended = true;
  Thread t;
  ASSERT_TRUE(t.Start([&] { ended = ChannelEnd(channel, true); }, 65536));
  PassLimit(kChannelWaitMs);
  t.Join();
  EXPECT_FALSE(ended);
  channel.Lock().Release();
  ChannelWrite(channel, kChannelWaitMs, {"still open\r"});
  EXPECT_EQ(collector.Stop(), (std::vector<std::string>{"still open"}));
}

// The gathered lines keep the order of the calls, also around a line written under the
// held lock (as a change line is, after FlushHeld); they reach the pipe at a flush,
// once a block's worth has come together, and at the gatherer's end. Lines written to
// the channel directly are not gathered.
TEST(ChannelGather, LinesGoOutInTheirOrderAtTheFlushPoints) {
  Channel channel;
  ChannelCollector collector(channel);
  const uint32_t posts = channel.Data().PostCount();
  {
    ChannelGather gather(channel);
    gather.Add({"one", "\r"});
    gather.Add({"two", "\r"});
    EXPECT_EQ(channel.Data().PostCount(), posts);  // nothing has gone out yet
    EXPECT_TRUE(ChannelWrite(channel, kChannelWaitMs, {"direct", "\r"}));
    EXPECT_EQ(channel.Data().PostCount(), posts + 1);
    gather.Add({"three", "\r"});
    {
      MutexGuard held(channel.Lock());
      gather.FlushHeld(channel);
      ChannelWriteHeld(channel, {"held", "\r"});
    }
    gather.Add({"four", "\r"});
    gather.Flush();
    const uint32_t flushed = channel.Data().PostCount();
    // 200 lines of 40 bytes: two blocks' worth go out without a flush.
    for (int i = 0; i < 200; ++i) gather.Add({std::string(36, 'a' + i % 26), "\r"});
    EXPECT_GE(channel.Data().PostCount(), flushed + 1);
    gather.Add({"last", "\r"});
  }
  std::vector<std::string> expected = {"direct", "one", "two", "three", "held", "four"};
  for (int i = 0; i < 200; ++i) expected.push_back(std::string(36, 'a' + i % 26));
  expected.push_back("last");
  EXPECT_EQ(collector.Stop(), expected);
}

// A flush that can not get the lock within the writers' limit drops what it holds, as
// a line that can not get it does; the lines after it go out as usual.
TEST_F(ChannelWaitTest, AFlushThatCanNotGetTheLockDropsItsLines) {
  Channel channel;
  ChannelCollector collector(channel);
  ChannelGather gather(channel);
  gather.Add({"lost", "\r"});
  ASSERT_TRUE(channel.Lock().Request());  // this thread holds it; another one flushes
  Thread flusher;
  ASSERT_TRUE(flusher.Start([&] { gather.Flush(); }, 65536));
  PassLimit(kChannelWaitMs);
  flusher.Join();
  channel.Lock().Release();
  gather.Add({"kept", "\r"});
  gather.Flush();
  EXPECT_EQ(collector.Stop(), std::vector<std::string>{"kept"});
}

TEST(Channels, AProgramHasThreeDistinctWorkingChannels) {
  Channels c;
  EXPECT_NE(&c.Information(), &c.Warnings());
  EXPECT_NE(&c.Warnings(), &c.Report());
  EXPECT_TRUE(c.Information().ok() && c.Warnings().ok() && c.Report().ok());
}

}  // namespace
}  // namespace vk
