#include "engine/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/crc32.h"
#include "md5/md5.h"
#include "platform/env.h"
#include "platform/local_time.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::RandomBytes;
using testing::TempDir;
using testing::TestEnv;
using testing::WriteFile;

// Uses the table form rather than Crc32Update, so an error in a faster form can not hide in the
// expected value.
uint32_t ExpectedCrc(const std::string& s) {
  return Crc32UpdateTable(kCrc32Initial, s.data(), static_cast<uint32_t>(s.size())) ^ 0xFFFFFFFFu;
}

// Digests the whole contents in a single update, so the result does not depend on how a reader
// cuts the file into blocks.
std::string ExpectedMd5(const std::string& s) {
  alignas(8) unsigned char context[kMd5ContextSize];
  MD5INIT(context);
  MD5UPDATE(context, s.data(), static_cast<uint32_t>(s.size()));
  uint8_t digest[16];
  MD5FINAL(digest, context);
  return FormatMd5(digest);
}

struct Failure {
  std::string name;
  int error;
};

// Keeps its own copy of each name, because a string_view does not keep the text it points to
// alive.
class CapturingOutput : public FailureOutput {
 public:
  void ReadFailed(std::string_view name, int error_number) override {
    failures.push_back({std::string(name), error_number});
  }
  std::vector<Failure> failures;
};

// The tests' FaultEnv over the test drive map, installed while it lives, with the
// console captured: a chosen read call fails, another posts a stop, and every read may
// take a while.
class FaultEnv : public testing::FaultEnv {
 public:
  explicit FaultEnv(TestEnv& t) : testing::FaultEnv(t.env()), scoped_(this) {
    real_clock = true;
    capture_output = true;
  }

  // Settings, fixed before the reads.
  int fail_read_at = -1;  // the read call (counted from 0) that fails
  int read_error = EIO;
  int linger_yields = 0;     // each read gives way to other threads this often first
  EventSem* stop = nullptr;  // posted by the read call stop_at_read (counted from 0)
  int stop_at_read = -1;

 protected:
  int BeforeRead(std::string_view, int index) override {
    for (int i = 0; i < linger_yields; ++i) std::this_thread::yield();
    if (index == fail_read_at) return read_error;
    if (index == stop_at_read) stop->Post();
    return 0;
  }

 private:
  // Members are destroyed before the base class, so the installation ends while the base FaultEnv
  // is still whole.
  ScopedEnv scoped_;
};

class ReaderTest : public ::testing::Test {
 protected:
  // Writes a file on drive C and returns its system path.
  std::string Put(const std::string& name, const std::string& contents) {
    WriteFile(env_.DriveRoot() + "/" + name, contents);
    return "C:\\" + name;
  }

  // Without MD5 the digest field must hold 16 zero bytes. The CRC and the digest are compared as
  // text, so a failure prints them in readable form.
  static void ExpectValues(const ValuesRecord& v, const std::string& contents, bool withMd5) {
    EXPECT_EQ(v.RecordSize, 32u);
    EXPECT_EQ(v.FileSize, static_cast<int32_t>(contents.size()));
    EXPECT_EQ(FormatCrc32(v.Crc32), FormatCrc32(ExpectedCrc(contents)));
    const uint8_t zeros[16] = {};
    EXPECT_EQ(FormatMd5(v.Md5), withMd5 ? ExpectedMd5(contents) : FormatMd5(zeros));
  }

  TestEnv env_;
};

TEST(ChooseReadBufferSize, FollowsPhysicalMemory) {
  constexpr uint64_t kMB = 1048576;
  const std::pair<uint64_t, uint32_t> cases[] = {
      {1, 131072},           {5 * kMB, 131072},  {5 * kMB + 1, 262144},   {8 * kMB, 262144},
      {8 * kMB + 1, 524288}, {16 * kMB, 524288}, {16 * kMB + 1, 1048576}, {64ull << 30, 1048576},
      {0, 1048576},
  };
  for (auto [memory, size] : cases)
    EXPECT_EQ(ChecksumReader::ChooseReadBufferSize(memory), size) << memory;
}

// Sizes around the block size: a file of exactly one or two blocks ends with a read
// of 0 bytes and must still give the same values.
TEST_F(ReaderTest, BothFormsGiveTheValuesOfTheWholeContents) {
  constexpr uint32_t kBlock = LorvaneReader::kBlockSize;
  // Given the same block size as the lister, so that one list of sizes meets the block edges of
  // both readers.
  ChecksumReader pm(kBlock);
  LorvaneReader lister;
  for (size_t size : {size_t{0}, size_t{1}, size_t{511}, size_t{kBlock - 1}, size_t{kBlock},
                      size_t{kBlock + 1}, size_t{2 * kBlock}, size_t{3 * kBlock + 100}}) {
    SCOPED_TRACE(size);
    const std::string contents = RandomBytes(size, static_cast<uint32_t>(size));
    const std::string name = Put("f" + std::to_string(size) + ".bin", contents);
    for (bool withMd5 : {false, true}) {
      ValuesRecord v;
      ASSERT_TRUE(pm.ReadFileValues(name, withMd5, &v));
      ExpectValues(v, contents, withMd5);
      ValuesRecord w;
      // No size in the list is 99, so a true size that was never written would show.
      uint64_t true_size = 99;
      ASSERT_TRUE(lister.ReadFileValues(name, withMd5, &w, &true_size));
      ExpectValues(w, contents, withMd5);
      EXPECT_EQ(true_size, size);
    }
  }
}

TEST_F(ReaderTest, EmptyFile) {
  const std::string name = Put("empty.txt", "");
  ChecksumReader reader(131072);
  ValuesRecord v;
  ASSERT_TRUE(reader.ReadFileValues(name, true, &v));
  EXPECT_EQ(v.FileSize, 0);
  EXPECT_EQ(FormatCrc32(v.Crc32), "00000000");
  EXPECT_EQ(FormatMd5(v.Md5), "D41D8CD98F00B204E9800998ECF8427E");
  // 0 / 512 + 1: an empty file still counts one unit for having been opened.
  EXPECT_EQ(reader.BlockCounter().load(), 1u);
}

TEST_F(ReaderTest, ExactBlockEndsWithAReadOfZeroBytes) {
  FaultEnv fault(env_);
  const std::string contents = RandomBytes(4096, 1);
  const std::string name = Put("block.bin", contents);
  ChecksumReader reader(4096);
  ValuesRecord v;
  ASSERT_TRUE(reader.ReadFileValues(name, true, &v));
  ExpectValues(v, contents, true);
  // The first read fills the 4096-byte buffer, which does not yet show the end of the file; the
  // second returns 0 bytes and does.
  EXPECT_EQ(fault.reads.load(), 2);
}

TEST_F(ReaderTest, FileTimeIsThePackedLastWriteTime) {
  const std::string name = Put("dated.txt", "x");
  testing::SetMTime(env_.DriveRoot() + "/dated.txt", 2024, 5, 6, 7, 8, 11);
  ChecksumReader reader(131072);
  ValuesRecord v;
  ASSERT_TRUE(reader.ReadFileValues(name, false, &v));
  // The upper half holds the date (years since 1980, month, day), the lower half the time in steps
  // of two seconds, so 11 seconds are stored as 5. Here 44, 5, 6 give 0x58A6 and 7, 8, 5 give
  // 0x3905, together 0x58A63905.
  EXPECT_EQ(v.FileTime, ((2024u - 1980) << 9 | 5 << 5 | 6) << 16 | (7u << 11 | 8 << 5 | 5));
}

TEST_F(ReaderTest, BlockCounterCountsHalfKilobytesPlusOnePerOpenedFile) {
  ChecksumReader reader(131072);
  const std::pair<size_t, uint32_t> cases[] = {
      {0, 1}, {511, 1}, {512, 2}, {1025, 3}, {131072, 257}};
  for (auto [size, units] : cases) {
    const std::string name = Put("c" + std::to_string(size), std::string(size, 'z'));
    reader.BlockCounter().store(0);
    ValuesRecord v;
    ASSERT_TRUE(reader.ReadFileValues(name, false, &v));
    EXPECT_EQ(reader.BlockCounter().load(), units) << size;
  }
  // A file that cannot be opened is not counted.
  reader.BlockCounter().store(0);
  ValuesRecord v;
  EXPECT_FALSE(reader.ReadFileValues("C:\\missing", false, &v));
  EXPECT_EQ(reader.BlockCounter().load(), 0u);
}

TEST_F(ReaderTest, MissingFileIsReportedWithCode2) {
  CapturingOutput output;
  ChecksumReader reader(131072);
  reader.SetFailureOutput(&output);
  ValuesRecord v;
  // A value no failed read would produce, to show that the record is not written.
  v.Crc32 = 0x12345678;
  EXPECT_FALSE(reader.ReadFileValues("C:\\NOFILE.TXT", true, &v));
  ASSERT_EQ(output.failures.size(), 1u);
  EXPECT_EQ(output.failures[0].name, "C:\\NOFILE.TXT");
  EXPECT_EQ(output.failures[0].error, 2);
  EXPECT_EQ(v.Crc32, 0x12345678u);  // untouched on failure

  reader.SetFailureOutput(nullptr);  // no output: the call fails quietly
  EXPECT_FALSE(reader.ReadFileValues("C:\\NOFILE.TXT", true, &v));
  EXPECT_EQ(output.failures.size(), 1u);
}

TEST_F(ReaderTest, ListerWritesTheErrorLineToTheConsole) {
  FaultEnv fault(env_);
  LorvaneReader reader;
  ValuesRecord v;
  // The 7 must survive: like the record, the true size is left alone when the file can not be
  // opened.
  uint64_t true_size = 7;
  EXPECT_FALSE(reader.ReadFileValues("C:\\GONE.DAT", false, &v, &true_size));
  EXPECT_EQ(fault.Console(), "C:\\GONE.DAT Error 2\r\n");
  EXPECT_EQ(true_size, 7u);
}

TEST_F(ReaderTest, DirectoriesAreNotRead) {
  testing::MakeDirs(env_.DriveRoot() + "/sub");
  CapturingOutput output;
  ChecksumReader reader(131072);
  reader.SetFailureOutput(&output);
  ValuesRecord v;
  EXPECT_FALSE(reader.ReadFileValues("C:\\sub", false, &v));
  ASSERT_EQ(output.failures.size(), 1u);
  // The failure is reported as EISDIR, so a caller can tell a directory from a missing file, which
  // gives 2.
  EXPECT_EQ(output.failures[0].error, EISDIR);
}

// Failures after the open: a failing read (numbers above 88 shown negated) and a
// failing close. The file was opened, so it is counted.
TEST_F(ReaderTest, FailuresAfterTheOpenAreReportedInShownForm) {
  struct Case {
    int fail_read_at;
    int read_error;
    int close_error;
    int shown;
  };
  // On Linux EIO is 5 and is shown as it is, while EOPNOTSUPP is 95, above 88, and is shown as
  // -95. In the last row every read succeeds and only the close fails, which must still cost the
  // file its values.
  const Case cases[] = {
      {0, EIO, 0, EIO},
      {1, EIO, 0, EIO},
      {1, EOPNOTSUPP, 0, -EOPNOTSUPP},
      {-1, 0, EIO, EIO},
  };
  const std::string name = Put("bad.bin", RandomBytes(10000, 3));
  for (const Case& c : cases) {
    // A new environment for each case, so the read count and the captured console start empty.
    FaultEnv fault(env_);
    fault.fail_read_at = c.fail_read_at;
    fault.read_error = c.read_error;
    fault.Every().close_error = c.close_error;
    CapturingOutput output;
    ChecksumReader reader(4096);
    reader.SetFailureOutput(&output);
    ValuesRecord v;
    EXPECT_FALSE(reader.ReadFileValues(name, true, &v));
    ASSERT_EQ(output.failures.size(), 1u);
    EXPECT_EQ(output.failures[0].error, c.shown);
    // The whole size is counted even when a read fails on the way: 10000 / 512 + 1 = 20. An
    // abandoned file differs, as it counts only what was read.
    EXPECT_EQ(reader.BlockCounter().load(), 10000u / 512 + 1);

    // Read calls are numbered from this count, so it restarts for the lister; otherwise the chosen
    // call would already have passed.
    fault.reads = 0;
    if (c.fail_read_at > 0) fault.fail_read_at = 0;  // the lister reads this file in one block
    LorvaneReader lister;
    EXPECT_FALSE(lister.ReadFileValues(name, false, &v));
    EXPECT_EQ(fault.Console(), "C:\\bad.bin Error " + std::to_string(c.shown) + "\r\n");
  }
}

// A stop posted while a file is read abandons it before the next buffer, whatever is
// left of it: no values, no failure line, and the rate counts only what was read.
TEST_F(ReaderTest, AStopAbandonsTheFileBetweenBuffers) {
  constexpr uint32_t kBlock = 4096;
  const std::string name = Put("long.bin", RandomBytes(40 * kBlock, 21));
  struct Case {
    int stop_at_read;  // -1: posted before the read begins
    int reads;         // reads made in all
  };
  // The stop is looked at before each buffer, never during a read. Posted beforehand it allows no
  // read; posted by read 2 it lets that one finish and prevents the fourth.
  for (const Case c : {Case{-1, 0}, Case{0, 1}, Case{2, 3}}) {
    SCOPED_TRACE(c.stop_at_read);
    EventSem stop;
    if (c.stop_at_read < 0) stop.Post();
    FaultEnv fault(env_);
    fault.stop = &stop;
    fault.stop_at_read = c.stop_at_read;
    CapturingOutput output;
    ChecksumReader pm(kBlock);
    pm.SetFailureOutput(&output);
    ValuesRecord v;
    v.Crc32 = 0x12345678;
    EXPECT_FALSE(pm.ReadFileValues(name, true, &v, &stop));
    EXPECT_EQ(fault.reads.load(), c.reads);
    EXPECT_TRUE(output.failures.empty());
    EXPECT_EQ(v.Crc32, 0x12345678u);
    // Three reads of 4096 bytes give 12288 / 512 + 1 = 25; with no read at all only the 1 for the
    // opened file remains.
    EXPECT_EQ(pm.BlockCounter().load(), static_cast<uint32_t>(c.reads) * kBlock / 512 + 1);
    EXPECT_EQ(fault.open_now.load(), 0);

    // The lister's reader, one 128 KB buffer being 32 of these blocks.
    fault.reads = 0;
    // The first half left the stop posted. It is cleared so that the lister begins its reading,
    // and the restarted read count lets the same call post it again.
    stop.Reset();
    if (c.stop_at_read < 0) stop.Post();
    fault.max_read = kBlock;
    LorvaneReader lister;
    uint64_t true_size = 7;
    EXPECT_FALSE(lister.ReadFileValues(name, false, &v, &true_size, &stop));
    // With reads cut to 4096 bytes, one 131072-byte buffer takes 32 of them. Reads 0 and 2 both
    // fall in the first buffer, which is filled before the stop is seen, so the last 8 of the 40
    // blocks stay unread.
    EXPECT_EQ(fault.reads.load(), c.stop_at_read < 0 ? 0 : 32);
    EXPECT_EQ(fault.Console(), "");
    EXPECT_EQ(true_size, 7u);
  }
  // Without a posted stop the same readers read the whole file.
  EventSem idle;
  ChecksumReader pm(kBlock);
  ValuesRecord v;
  EXPECT_TRUE(pm.ReadFileValues(name, false, &v, &idle));
  EXPECT_EQ(v.FileSize, static_cast<int32_t>(40 * kBlock));
}

TEST_F(ReaderTest, ShortReadsDoNotCutTheContents) {
  FaultEnv fault(env_);
  // A 131072-byte buffer now needs many reads. A read that returns less than was asked must not be
  // taken for the end of the file; only one of 0 bytes is.
  fault.max_read = 1000;
  const std::string contents = RandomBytes(300000, 5);
  const std::string name = Put("pieces.bin", contents);
  ChecksumReader reader(131072);
  ValuesRecord v;
  ASSERT_TRUE(reader.ReadFileValues(name, true, &v));
  ExpectValues(v, contents, true);
}

TEST_F(ReaderTest, RecordHoldsTheLow32BitsAndTheListerTheTrueSize) {
  FaultEnv fault(env_);
  // 4294967301, one more than 32 bits can hold by far enough that the low half, 5, is easy to tell
  // from the whole.
  const uint64_t big = (uint64_t{1} << 32) + 5;
  // The environment claims this size while the file holds five bytes, so the 4 GB case needs no
  // large file. The expected sizes can thus come only from the claim's low and full width.
  fault.Every().claimed_size = static_cast<long>(big);
  const std::string name = Put("big.bin", "12345");
  LorvaneReader lister;
  ValuesRecord v;
  uint64_t true_size = 0;
  ASSERT_TRUE(lister.ReadFileValues(name, false, &v, &true_size));
  EXPECT_EQ(v.FileSize, 5);
  EXPECT_EQ(true_size, big);

  ChecksumReader reader(131072);
  ASSERT_TRUE(reader.ReadFileValues(name, false, &v));
  EXPECT_EQ(v.FileSize, 5);
  // The units follow the full 64-bit size: 4294967301 / 512 + 1 = 8388609. From the low 32 bits
  // alone it would be 1.
  EXPECT_EQ(reader.BlockCounter().load(), static_cast<uint32_t>(big / 512 + 1));
}

// The keeper on the fake clock: the buffer stays for as long as the clock stands, a
// period with a read keeps it, and the first period without one frees it.
class KeeperTest : public ReaderTest {
 protected:
  KeeperTest() : fault_(env_.env()), scoped_(&fault_) { fault_.fake_clock = true; }
  testing::FaultEnv fault_;
  ScopedEnv scoped_;
};

TEST_F(KeeperTest, KeeperReleasesTheBufferAfterAnIdlePeriodAndANewOneStarts) {
  constexpr int kPeriod = ChecksumReader::kKeeperPeriodMs;
  const std::string contents = RandomBytes(5000, 9);
  const std::string name = Put("k.bin", contents);
  ChecksumReader reader(131072);
  EXPECT_FALSE(reader.BufferPresent());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ValuesRecord v;
    ASSERT_TRUE(reader.ReadFileValues(name, true, &v));
    ExpectValues(v, contents, true);
    ASSERT_TRUE(fault_.clock.AwaitWaits(1));  // the keeper's first period
    fault_.clock.Advance(kPeriod - 1);
    EXPECT_TRUE(reader.BufferPresent());
    // A read within the period: the buffer stays for the next one too.
    ASSERT_TRUE(reader.ReadFileValues(name, false, &v));
    fault_.clock.Advance(1);
    ASSERT_TRUE(fault_.clock.AwaitWaits(1));
    EXPECT_TRUE(reader.BufferPresent());
    fault_.clock.Advance(kPeriod);  // a period without a read
    reader.WaitForKeeper();
    EXPECT_FALSE(reader.BufferPresent());
  }
}

TEST_F(KeeperTest, WaitForKeeperReturnsOnceTheKeeperHasEnded) {
  const std::string name = Put("w.bin", "data");
  ChecksumReader reader(131072);
  ValuesRecord v;
  ASSERT_TRUE(reader.ReadFileValues(name, false, &v));
  Thread waiting;
  std::atomic<bool> returned{false};
  ASSERT_TRUE(waiting.Start(
      [&] {
        reader.WaitForKeeper();
        returned = true;
      },
      64 * 1024));
  // A read within the first period makes it certain that the keeper waits a second one.
  ASSERT_TRUE(fault_.clock.AwaitWaits(1));
  ASSERT_TRUE(reader.ReadFileValues(name, false, &v));
  fault_.clock.Advance(ChecksumReader::kKeeperPeriodMs);
  ASSERT_TRUE(fault_.clock.AwaitWaits(1));
  EXPECT_FALSE(returned);
  fault_.clock.Advance(ChecksumReader::kKeeperPeriodMs);
  waiting.Join();
  EXPECT_FALSE(reader.BufferPresent());
  ASSERT_TRUE(reader.ReadFileValues(name, false, &v));  // a later read starts a new keeper
  EXPECT_TRUE(reader.BufferPresent());
}

// Readers on several threads are served one after the other and all get their values.
TEST_F(ReaderTest, ConcurrentReadersAreSerialised) {
  FaultEnv fault(env_);
  fault.linger_yields = 50;
  std::vector<std::string> contents;
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    contents.push_back(RandomBytes(20000 + 1000 * i, 100 + i));
    names.push_back(Put("t" + std::to_string(i) + ".bin", contents.back()));
  }
  ChecksumReader reader(4096);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        ValuesRecord v;
        if (!reader.ReadFileValues(names[i], true, &v) || v.Crc32 != ExpectedCrc(contents[i]) ||
            FormatMd5(v.Md5) != ExpectedMd5(contents[i]))
          ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(fault.most_open.load(), 1);
}

TEST_F(ReaderTest, TheDefaultReaderUsesTheMachinesBlockSize) {
  ChecksumReader reader;
  EXPECT_EQ(reader.ReadBufferSize(),
            ChecksumReader::ChooseReadBufferSize(Env::Get().TotalPhysicalMemory()));
  const std::string contents = RandomBytes(3000, 11);
  ValuesRecord v;
  ASSERT_TRUE(reader.ReadFileValues(Put("p.bin", contents), false, &v));
  ExpectValues(v, contents, false);
}

}  // namespace
}  // namespace vk
