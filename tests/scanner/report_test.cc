// The report in this process: what reaches the file, and that closing always ends the
// writer.
#include "scanner/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/sync.h"
#include "scanner/channels.h"
#include "scanner/failure_output.h"
#include "settings/profile.h"
#include "tests/scanner/channel_collector.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::ChannelCollector;
using testing::ReadFile;
using testing::TestEnv;

class ReportTest : public ::testing::Test {
 protected:
  std::string ReportPath() const { return env_.dir() / "report.txt"; }
  TestEnv env_;
  Channels channels_;
  Report report_{channels_};  // closed at the end: the test has judged it already
};

TEST_F(ReportTest, FailureLinesReachTheReportOnlyWhileItIsOpenAndCreateReportIsOn) {
  ChannelCollector warnings(channels_.Warnings());
  ChannelFailureOutput output(channels_, &report_);
  output.SetLiveCreateReport(true);
  output.ReadFailed("C:\\BEFORE.EXE", 2);  // no report yet: nothing may wait in the channel
  ASSERT_TRUE(report_.Open(ReportPath(), 0));
  EXPECT_TRUE(report_.IsOpen());
  output.ReadFailed("C:\\DURING.EXE", 5);
  output.SetLiveCreateReport(false);
  output.ReadFailed("C:\\SWITCHED-OFF.EXE", 2);
  EXPECT_TRUE(report_.Close());
  EXPECT_FALSE(report_.IsOpen());
  EXPECT_EQ(ReadFile(ReportPath()), "C:\\DURING.EXE can not be accessed. Error code: 5\r\n");
  EXPECT_EQ(warnings.Stop().size(), 3u);

  // The next report starts clean.
  ASSERT_TRUE(report_.Open(ReportPath(), 0));
  EXPECT_TRUE(report_.Close());
  EXPECT_EQ(ReadFile(ReportPath()), "");
}

// On the fake clock: the lock is held while the clock passes twice the writers' limit.
TEST_F(ReportTest, CloseWaitsForALockHeldLongerThanItsLimitAndStillEndsTheWriter) {
  testing::FaultEnv fault(env_.env());
  fault.fake_clock = true;
  ScopedEnv scoped(&fault);
  ASSERT_TRUE(report_.Open(ReportPath(), 0));
  ASSERT_TRUE(report_.Write(kChannelWaitMs, {"first line", "\r"}));
  MutexSem& lock = channels_.Report().Lock();
  std::atomic<int> closed{-1};
  Thread closer;
  {
    MutexGuard held(lock);
    // Returns only after the writer has met its end byte.
    ASSERT_TRUE(closer.Start([&] { closed = report_.Close() ? 1 : 0; }, 65536));
    ASSERT_TRUE(testing::WaitFor([&] { return lock.Waiting() == 1; }));
    fault.clock.Advance(2 * kChannelWaitMs);
    EXPECT_EQ(lock.Waiting(), 1u);
    EXPECT_EQ(closed, -1);
  }
  closer.Join();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(report_.IsOpen());
  EXPECT_EQ(ReadFile(ReportPath()), "first line\r\n");
  EXPECT_FALSE(report_.Write(kChannelWaitMs, {"too late", "\r"}));
}

// A stop's wait and the message of the scan's end close the report from two threads at
// once: the writer is ended and the file closed once, with every line in it.
TEST_F(ReportTest, TwoClosesAtOnceEndTheWriterOnce) {
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(report_.Open(ReportPath(), 0));
    ASSERT_TRUE(report_.Write(kChannelWaitMs, {"line", "\r"}));
    EventSem go;
    Thread first, second;
    ASSERT_TRUE(first.Start(
        [&] {
          go.Wait();
          (void)report_.Close();
        },
        65536));
    ASSERT_TRUE(second.Start(
        [&] {
          go.Wait();
          (void)report_.Close();
        },
        65536));
    go.Post();
    first.Join();
    second.Join();
    EXPECT_FALSE(report_.IsOpen());
    EXPECT_EQ(ReadFile(ReportPath()), "line\r\n");
  }
}

TEST_F(ReportTest, LongLinesAreCutAsTheListsCutThem) {
  ASSERT_TRUE(report_.Open(ReportPath(), 0));
  const std::string long_line(300, 'L');
  report_.Write(kChannelWaitMs, {long_line, "\r"});
  report_.Write(kChannelWaitMs, {"\r"});
  EXPECT_TRUE(report_.Close());
  EXPECT_EQ(ReadFile(ReportPath()), std::string(254, 'L') + "\r\n\r\n");
}

TEST_F(ReportTest, AppendingToANameHoldingWildcardsLooksAtThatFileOnly) {
  // "rep?.txt" does not exist yet, although "repa.txt" matches it as a mask: the report
  // is created without the separator line.
  testing::WriteFile(env_.dir() / "repa.txt", "older report\r\n");
  const std::string name = env_.dir() / "rep?.txt";
  ASSERT_TRUE(report_.Open(name, kAppendReport));
  report_.Write(kChannelWaitMs, {"line", "\r"});
  EXPECT_TRUE(report_.Close());
  EXPECT_EQ(ReadFile(name), "line\r\n");
  EXPECT_EQ(ReadFile(env_.dir() / "repa.txt"), "older report\r\n");
}

// A link another user put where root's report goes, to a file of root's: the report is
// refused as a file that can not be opened, and the file stays as it was, whether the
// report would replace or append.
TEST_F(ReportTest, ALinkPlantedByAnotherUserIsRefusedAndItsTargetUntouched) {
  const std::string victim = env_.dir() / "victim";
  testing::WriteFile(victim, "root's own\n");
  const std::string planted = testing::PlantLinkAsNobody(env_.dir().path(), "report.txt", victim);
  if (planted.empty()) GTEST_SKIP() << "needs root and the user nobody";
  for (uint32_t options : {0u, kAppendReport}) {
    SCOPED_TRACE(options);
    ChannelCollector warnings(channels_.Warnings());
    EXPECT_FALSE(report_.Open(planted, options));
    report_.Write(kChannelWaitMs, {"a line for the report", "\r"});
    EXPECT_TRUE(report_.Close());
    EXPECT_EQ(warnings.Stop(), std::vector<std::string>{"The report file could not be opened!"});
    EXPECT_EQ(ReadFile(victim), "root's own\n");
  }
}

TEST_F(ReportTest, ARootScansNewReportIsPrivate) {
  if (geteuid() != 0) GTEST_SKIP() << "the mode of a root process's files";
  ASSERT_TRUE(report_.Open(ReportPath(), 0));
  EXPECT_TRUE(report_.Close());
  struct stat st;
  ASSERT_EQ(stat(ReportPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace vk
