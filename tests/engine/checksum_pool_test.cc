// The checksum pool: the values of the one-file reader for every file, handed out in
// the order the files were added, at most one file open per worker, and a stop that
// ends the reading of a large file.
#include "engine/checksum_pool.h"

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/reader.h"
#include "md5/md5.h"
#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::TestEnv;
using testing::WriteFile;

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(random());
  return s;
}

// The tests' FaultEnv, read in short pieces (so the block filling is exercised) and
// counting the files open at once, that can also hold every read until released.
class PoolEnv : public testing::FaultEnv {
 public:
  explicit PoolEnv(TestEnv& t) : FaultEnv(t.env()), scoped_(this) { real_clock = true; }

  std::atomic<bool> hold{false};
  std::atomic<int> held{0};

  int OpenForRead(std::string_view path, std::unique_ptr<ReadableFile>* file) override {
    {
      std::lock_guard lock(opened_mutex);
      opened.emplace_back(path);
    }
    return FaultEnv::OpenForRead(path, file);
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(opened_mutex);
    return opened;
  }

 protected:
  int BeforeRead(std::string_view, int) override {
    if (hold) {
      ++held;
      while (hold) SleepMs(1);
    }
    return 0;
  }

 private:
  std::mutex opened_mutex;
  std::vector<std::string> opened;
  ScopedEnv scoped_;
};

class ChecksumPoolTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& contents) {
    WriteFile(env_.DriveRoot() + "/" + name, contents);
    std::string drive_form = "C:\\" + name;
    std::replace(drive_form.begin(), drive_form.end(), '/', '\\');
    return drive_form;
  }

  // What the one-file reader gives for the file.
  static ValuesRecord Expected(const std::string& name, bool with_md5) {
    ChecksumReader reader(ChecksumReader::ChooseReadBufferSize(0), 50);
    ValuesRecord values;
    EXPECT_TRUE(reader.ReadFileValues(name, with_md5, &values));
    return values;
  }

  static void ExpectSame(const PooledValues& got, const ValuesRecord& want, uint64_t size) {
    EXPECT_EQ(got.error, 0);
    EXPECT_FALSE(got.abandoned);
    EXPECT_EQ(got.size, size);
    EXPECT_EQ(got.units, static_cast<uint32_t>(size / 512 + 1));
    EXPECT_EQ(got.values.RecordSize, want.RecordSize);
    EXPECT_EQ(got.values.FileTime, want.FileTime);
    EXPECT_EQ(got.values.FileSize, want.FileSize);
    EXPECT_EQ(FormatCrc32(got.values.Crc32), FormatCrc32(want.Crc32));
    EXPECT_EQ(FormatMd5(got.values.Md5), FormatMd5(want.Md5));
  }

  TestEnv env_;
  PoolEnv pool_env_{env_};
};

// The edges of the digest's 64-byte blocks, of both reads, the size from which the
// digest runs beside the reading, and beyond it.
const size_t kLane = ChecksumPool::kLaneBlock;
const size_t kRing = ChecksumPool::kRingBlock;
const size_t kEdgeSizes[] = {0,        1,         55,        56,       63,
                             64,       65,        511,       kLane - 1, kLane,
                             kLane + 1, 2 * kLane + 64, kRing - 1, kRing, kRing + 1,
                             ChecksumPool::kSplitSize - 1, ChecksumPool::kSplitSize,
                             3 * ChecksumPool::kSplitSize + 12345};

TEST_F(ChecksumPoolTest, EveryFileGetsTheValuesOfTheOneFileReader) {
  const auto& sizes = kEdgeSizes;
  for (bool short_reads : {false, true}) {
    pool_env_.max_read = short_reads ? 10000 : 0;
    for (bool with_md5 : {true, false}) {
      for (size_t size : sizes) {
        SCOPED_TRACE(::testing::Message() << size << (with_md5 ? " md5" : "") << (short_reads ? " short" : ""));
        const std::string name = Put("f" + std::to_string(size), RandomBytes(size, uint32_t(size)));
        const ValuesRecord want = Expected(name, with_md5);
        // Alone in a pool with cores to spare: a large file's digest runs beside its reading.
        ChecksumPool pool(4, false, nullptr);
        pool.AddFile(name, with_md5);
        ChecksumPool::Job* job = pool.WaitFront();
        ASSERT_NE(job, nullptr);
        ExpectSame(job->result, want, size);
      }
    }
  }
}

// Files of every edge size at once on one worker: their digests share the lanes and
// move on by different amounts; with few lanes they run one after the other.
TEST_F(ChecksumPoolTest, FilesSharingAWorkerKeepTheirOwnValues) {
  std::vector<std::string> names;
  std::vector<size_t> sizes;
  for (int copy = 0; copy < 3; ++copy) {
    for (size_t size : kEdgeSizes) {
      names.push_back(Put("s" + std::to_string(copy) + "_" + std::to_string(size),
                          RandomBytes(size, uint32_t(size * 3 + copy))));
      sizes.push_back(size);
    }
  }
  for (bool short_reads : {false, true}) {
    pool_env_.max_read = short_reads ? 10000 : 0;
    for (int lanes : {kMd5MaxLanes, 3, 1}) {
      SCOPED_TRACE(::testing::Message() << lanes << " lanes" << (short_reads ? " short" : ""));
      std::vector<ValuesRecord> want;
      for (size_t i = 0; i < names.size(); ++i) want.push_back(Expected(names[i], i % 3 != 0));
      ChecksumPool pool(1, false, nullptr, lanes);
      ASSERT_EQ(pool.LanesPerWorker(), lanes);
      pool_env_.most_open = 0;
      for (size_t i = 0; i < names.size(); ++i) pool.AddFile(names[i], i % 3 != 0);
      for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ChecksumPool::Job* job = pool.WaitFront();
        ASSERT_NE(job, nullptr);
        ASSERT_EQ(job->name, names[i]);
        ExpectSame(job->result, want[i], sizes[i]);
        pool.PopFront();
      }
      EXPECT_LE(pool_env_.most_open.load(), lanes);
    }
  }
}

// A large file begun while other files wait has its digest moved beside its reading
// once the others are done and a core is idle: the values are the same.
TEST_F(ChecksumPoolTest, ALargeFileKeepsItsValuesWhenItsDigestMovesMidway) {
  const std::string big = Put("big", RandomBytes(3 * ChecksumPool::kSplitSize + 99, 9));
  const std::string small = Put("small", "s");
  const ValuesRecord want = Expected(big, true);
  pool_env_.max_read = 4096;  // many reads: the move comes well before the end
  ChecksumPool pool(2, false, nullptr);
  pool.AddFile(big, true);
  pool.AddFile(small, true);
  ChecksumPool::Job* job = pool.WaitFront();
  ASSERT_NE(job, nullptr);
  ExpectSame(job->result, want, 3 * ChecksumPool::kSplitSize + 99);
}

TEST_F(ChecksumPoolTest, ResultsComeInTheOrderOfAddingWithMarksInTheirPlaces) {
  std::vector<std::string> names;
  std::vector<size_t> sizes;
  for (int i = 0; i < 300; ++i) {
    // A few large files among many small ones, so later files finish first.
    const size_t size = i % 50 == 7 ? 3 * ChecksumPool::kSplitSize + size_t(i) : size_t(i) * 97;
    names.push_back(Put("d" + std::to_string(i % 7) + "/f" + std::to_string(i), RandomBytes(size, uint32_t(i))));
    sizes.push_back(size);
  }
  // Before the pool: this thread's own reads would count among the open files.
  std::vector<ValuesRecord> want;
  for (size_t i = 0; i < names.size(); ++i) want.push_back(Expected(names[i], i % 2 == 0));
  pool_env_.For(names[42]).open_error = ENOENT;
  ChecksumPool pool(5, false, nullptr);
  std::vector<std::string> order;
  for (size_t i = 0; i < names.size(); ++i) {
    pool.AddFile(names[i], i % 2 == 0);
    if (i % 10 == 0) pool.AddMark("mark " + std::to_string(i));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ChecksumPool::Job* job = pool.WaitFront();
    ASSERT_NE(job, nullptr);
    ASSERT_FALSE(job->is_mark);
    ASSERT_EQ(job->name, names[i]);
    if (i == 42) {
      EXPECT_EQ(job->result.error, ENOENT);
      EXPECT_EQ(job->result.units, 0u);  // never opened: not counted
    } else {
      ExpectSame(job->result, want[i], sizes[i]);
    }
    pool.PopFront();
    if (i % 10 == 0) {
      job = pool.WaitFront();
      ASSERT_NE(job, nullptr);
      EXPECT_TRUE(job->is_mark);
      EXPECT_EQ(job->name, "mark " + std::to_string(i));
      pool.PopFront();
    }
  }
  EXPECT_TRUE(pool.Empty());
  EXPECT_LE(pool_env_.most_open.load(), 5 * pool.LanesPerWorker()) << "a file per lane at most";
}

// Far more workers than a small descriptor limit allows: the files open at once stay
// within the limit less the reserve, and every file is read, none refused for want of
// a descriptor. Under a large limit the workers and lanes asked for stand.
TEST_F(ChecksumPoolTest, TheFilesOpenAtOnceStayWithinTheDescriptorLimit) {
  std::vector<std::string> names;
  std::vector<size_t> sizes;
  for (int i = 0; i < 400; ++i) {
    const size_t size = i % 40 == 3 ? ChecksumPool::kBesideSize + size_t(i) : size_t(i) * 131;
    names.push_back(Put("n" + std::to_string(i % 9) + "/f" + std::to_string(i), RandomBytes(size, uint32_t(i))));
    sizes.push_back(size);
  }
  std::vector<ValuesRecord> want;
  for (const std::string& name : names) want.push_back(Expected(name, true));
  pool_env_.max_read = 8192;  // slow files, so that many are open together
  struct Case {
    uint64_t limit;
    int budget;
  };
  for (const Case c : {Case{32, 16}, Case{20, 4}, Case{8, 1}}) {
    SCOPED_TRACE(c.limit);
    pool_env_.open_file_limit = c.limit;
    pool_env_.most_open = 0;
    ChecksumPool pool(64, false, nullptr);
    EXPECT_EQ(pool.DescriptorBudget(), c.budget);
    EXPECT_LE(pool.MaxWorkers() * pool.LanesPerWorker(), c.budget);
    for (const std::string& name : names) pool.AddFile(name, true);
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      ChecksumPool::Job* job = pool.WaitFront();
      ASSERT_NE(job, nullptr);
      ExpectSame(job->result, want[i], sizes[i]);
      pool.PopFront();
    }
    EXPECT_LE(pool_env_.most_open.load(), c.budget);
  }
  pool_env_.open_file_limit = 1 << 20;
  ChecksumPool roomy(64, false, nullptr, 4);
  EXPECT_EQ(roomy.MaxWorkers(), 64);
  EXPECT_EQ(roomy.LanesPerWorker(), 4);
}

// A worker that takes files takes the newest waiting one with the oldest: the files met
// last do not all begin last, and the results still come in their order.
TEST_F(ChecksumPoolTest, TheNewestFileBeginsAmongTheOldest) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back(Put("n" + std::to_string(i), std::string(100 + i, 'n')));
  ChecksumPool pool(1, false, nullptr, 4);
  pool_env_.hold = true;
  pool.AddFile(names[0], true);  // goes at once: the worker holds it in its first read
  while (pool_env_.held.load() == 0) SleepMs(1);
  for (int i = 1; i < 10; ++i) pool.AddFile(names[i], true);
  (void)pool.TryFront();  // the front is not done: the others go to the worker now
  pool_env_.hold = false;
  for (const std::string& name : names) {
    ChecksumPool::Job* job = pool.WaitFront();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->name, name);
    EXPECT_EQ(job->result.size, 100 + static_cast<uint64_t>(&name - &names[0]));
    pool.PopFront();
  }
  // Its next take, beside the first file still held: two of the oldest and the newest.
  const std::vector<std::string> opened = pool_env_.Opened();
  ASSERT_EQ(opened.size(), names.size());
  EXPECT_EQ(std::vector<std::string>(opened.begin(), opened.begin() + 4),
            (std::vector<std::string>{names[0], names[1], names[2], names[9]}));
}

TEST_F(ChecksumPoolTest, AStopEndsTheReadingOfALargeFileAndTheWaitForIt) {
  const std::string big = Put("big", RandomBytes(8 * ChecksumPool::kRingBlock, 1));
  const std::string after = Put("after", "x");
  EventSem stop;
  ChecksumPool pool(2, true, &stop);
  pool_env_.hold = true;  // the first read waits, so the stop comes in the middle
  pool.AddFile(big, true);
  pool.AddFile(after, true);
  while (pool_env_.held.load() == 0) SleepMs(1);
  stop.Post();
  pool_env_.hold = false;
  EXPECT_EQ(pool.WaitFront(), nullptr) << "the wait gives way to the stop";
  pool.Clear();  // returns once the workers let go of their files
  EXPECT_TRUE(pool.Empty());
  EXPECT_EQ(pool_env_.open_now.load(), 0);
}

// Read in a lane, and beside its digest companion, which takes several blocks a round:
// the worker sees the stop before its next block and gives up the file.
TEST_F(ChecksumPoolTest, AFileReadWhenTheStopComesIsAbandonedNotFinished) {
  const uint64_t sizes[] = {8 * ChecksumPool::kRingBlock, ChecksumPool::kBesideSize + ChecksumPool::kRingBlock};
  for (const uint64_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string big = Put("big" + std::to_string(size), RandomBytes(size, 2));
    EventSem stop;
    ChecksumPool pool(1, false, &stop);
    pool_env_.held = 0;
    pool_env_.hold = true;
    pool.AddFile(big, true);
    while (pool_env_.held.load() == 0) SleepMs(1);
    stop.Post();
    pool_env_.hold = false;
    while (!pool.TryFront()) SleepMs(1);
    const PooledValues& result = pool.TryFront()->result;
    EXPECT_TRUE(result.abandoned);
    EXPECT_EQ(result.error, 0);
    // Only what was read counts for the block counter: the block the stop came in.
    EXPECT_LE(result.units, ChecksumPool::kRingBlock / 512 + 1);
  }
}

// The threads of this process at idle CPU priority and in the idle I/O class.
int IdleThreads() {
  int idle = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* e = readdir(tasks)) {
    const int tid = atoi(e->d_name);
    if (tid <= 0) continue;
    const long io = syscall(SYS_ioprio_get, 1 /* one thread */, tid);
    if (sched_getscheduler(tid) == SCHED_IDLE && io >= 0 && (io >> 13) == 3) ++idle;
  }
  closedir(tasks);
  return idle;
}

TEST_F(ChecksumPoolTest, WithIdlePriorityEveryReadingThreadYieldsTheCpuAndTheDisk) {
  const int before = IdleThreads();
  ASSERT_GE(before, 0);
  const std::vector<std::string> small = {Put("a", "a"), Put("b", "b"), Put("c", "c"), Put("d", "d")};
  // Alone, a large file has its digest computed beside it, by a thread of its own.
  const std::vector<std::string> large = {Put("big", RandomBytes(ChecksumPool::kBesideSize, 3))};
  struct Case {
    const std::vector<std::string>& files;
    int threads;  // that read or digest
  };
  for (const Case& c : {Case{small, 4}, Case{large, 2}}) {
    for (bool idle : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.threads << (idle ? " idle" : ""));
      // A lane each, so that every small file has a thread of its own.
      ChecksumPool pool(4, idle, nullptr, 1);
      pool_env_.held = 0;
      pool_env_.hold = true;
      for (const std::string& name : c.files) pool.AddFile(name, true);
      (void)pool.TryFront();  // hands the files to the workers
      while (pool_env_.held.load() < static_cast<int>(c.files.size())) SleepMs(1);
      EXPECT_EQ(IdleThreads() - before, idle ? c.threads : 0);
      pool_env_.hold = false;
    }
  }
}

}  // namespace
}  // namespace vk
