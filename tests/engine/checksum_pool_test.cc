// The checksum pool's scheduling with real threads: the values of the one-file reader
// for every file, each delivered once in the order of adding (also from another adding
// thread), the files open at once within their bound, no worker asleep while work
// waits, a stop that ends the reading of a large file and every wait at once, and a
// file of several names read once for all of them.
#include "engine/checksum_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/crc32.h"
#include "engine/reader.h"
#include "engine/sha256.h"
#include "md5/md5.h"
#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::RandomBytes;
using testing::TestEnv;
using testing::WriteFile;

// The tests' FaultEnv, read in short pieces (so the block filling is exercised) and
// counting the files open at once, that can also hold every read until released.
class PoolEnv : public testing::FaultEnv {
 public:
  explicit PoolEnv(TestEnv& t) : FaultEnv(t.env()), scoped_(this) { real_clock = true; }

  // While `hold` is closed every read waits at it; its arrivals are the reads held.
  testing::Gate hold;

  // Called with each name about to be opened (set before the pool starts).
  std::function<void(const std::string&)> before_open;

  int OpenForRead(std::string_view path, std::unique_ptr<ReadableFile>* file) override {
    {
      std::lock_guard lock(opened_mutex);
      opened.emplace_back(path);
    }
    if (before_open) before_open(std::string(path));
    return FaultEnv::OpenForRead(path, file);
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(opened_mutex);
    return opened;
  }
  // The read calls made so far for each name.
  std::map<std::string, int> ReadsByName() {
    std::lock_guard lock(opened_mutex);
    return reads_by_name;
  }

 protected:
  int BeforeRead(std::string_view path, int) override {
    {
      std::lock_guard lock(opened_mutex);
      ++reads_by_name[std::string(path)];
    }
    if (!hold.IsOpen()) hold.Pass();
    return 0;
  }

 private:
  std::mutex opened_mutex;
  std::vector<std::string> opened;
  std::map<std::string, int> reads_by_name;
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
  ValuesRecord Expected(const std::string& name, bool with_md5) {
    ValuesRecord values;
    EXPECT_TRUE(reader_.ReadFileValues(name, with_md5, &values));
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

  // Everything the pool delivers, in its order, until it holds no job.
  struct Delivered {
    std::string name;
    bool is_mark;
    PooledValues result;
  };
  // Every name read with its MD5 by a pool of `workers` with `lanes` lanes each and
  // these extras, in the order of adding.
  static std::vector<Delivered> ReadAll(const std::vector<std::string>& names, int workers,
                                        int lanes, ReadExtras extras) {
    std::unique_ptr<ChecksumPool> pool =
        ChecksumPool::Start(workers, false, nullptr, lanes, nullptr, extras);
    EXPECT_NE(pool, nullptr);
    if (!pool) return {};
    for (const std::string& name : names) pool->AddFile(name, true);
    return DeliverAll(*pool);
  }
  static std::vector<Delivered> DeliverAll(ChecksumPool& pool) {
    std::vector<Delivered> got;
    pool.Flush();
    while (pool.Size() > 0) {
      EXPECT_TRUE(pool.Deliver(
          [&got](ChecksumPool::Job& job) {
            EXPECT_TRUE(job.done.load());
            got.push_back({job.name, job.is_mark, job.result});
            return true;
          },
          ChecksumPool::Until::kFront));
    }
    return got;
  }
  static std::unique_ptr<ChecksumPool> Pool(int workers, bool idle, const EventSem* stop,
                                            int lanes = 0) {
    std::unique_ptr<ChecksumPool> pool = ChecksumPool::Start(workers, idle, stop, lanes);
    EXPECT_NE(pool, nullptr);
    return pool;
  }

  TestEnv env_;
  PoolEnv pool_env_{env_};
  ChecksumReader reader_{ChecksumReader::ChooseReadBufferSize(0)};
};

// The edges of the digest's 64-byte blocks, of both reads, the size from which the
// digest runs beside the reading, and beyond it.
const size_t kLane = FileRead::kBlock;
const size_t kRing = DigestCompanion::kBlock;
const size_t kEdgeSizes[] = {0,
                             1,
                             55,
                             56,
                             63,
                             64,
                             65,
                             511,
                             kLane - 1,
                             kLane,
                             kLane + 1,
                             2 * kLane + 64,
                             kRing - 1,
                             kRing,
                             kRing + 1,
                             ChecksumPool::kSplitSize - 1,
                             ChecksumPool::kSplitSize,
                             3 * ChecksumPool::kSplitSize + 12345};

TEST_F(ChecksumPoolTest, EveryFileGetsTheValuesOfTheOneFileReader) {
  const auto& sizes = kEdgeSizes;
  for (bool short_reads : {false, true}) {
    pool_env_.max_read = short_reads ? 10000 : 0;
    for (bool with_md5 : {true, false}) {
      for (size_t size : sizes) {
        SCOPED_TRACE(::testing::Message()
                     << size << (with_md5 ? " md5" : "") << (short_reads ? " short" : ""));
        const std::string name = Put("f" + std::to_string(size), RandomBytes(size, uint32_t(size)));
        const ValuesRecord want = Expected(name, with_md5);
        // Alone in a pool with cores to spare: a large file's digest runs beside its reading.
        auto pool = Pool(4, false, nullptr);
        pool->AddFile(name, with_md5);
        const auto got = DeliverAll(*pool);
        ASSERT_EQ(got.size(), 1u);
        ExpectSame(got[0].result, want, size);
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
      auto pool = Pool(1, false, nullptr, lanes);
      ASSERT_EQ(pool->LanesPerWorker(), lanes);
      pool_env_.most_open = 0;
      for (size_t i = 0; i < names.size(); ++i) pool->AddFile(names[i], i % 3 != 0);
      const auto got = DeliverAll(*pool);
      ASSERT_EQ(got.size(), names.size());
      for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(got[i].name, names[i]);
        ExpectSame(got[i].result, want[i], sizes[i]);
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
  auto pool = Pool(2, false, nullptr);
  pool->AddFile(big, true);
  pool->AddFile(small, true);
  const auto got = DeliverAll(*pool);
  ASSERT_EQ(got.size(), 2u);
  ExpectSame(got[0].result, want, 3 * ChecksumPool::kSplitSize + 99);
}

// On one CPU large files keep their digests in the lanes, side by side; a file known to
// be large before it is opened is read first. Either way each file keeps the values of
// one read, and the results keep the order of adding.
TEST_F(ChecksumPoolTest, OnOneCpuLargeFilesDigestSideBySideInTheLanes) {
  std::vector<std::string> names;
  std::vector<size_t> sizes;
  for (int i = 0; i < 6; ++i) {
    const size_t size = (i % 2 == 0) ? ChecksumPool::kEarlySize + 4097 * size_t(i) : 100 + i;
    names.push_back(Put("one" + std::to_string(i), RandomBytes(size, uint32_t(40 + i))));
    sizes.push_back(size);
  }
  std::vector<ValuesRecord> want;
  for (const std::string& name : names) want.push_back(Expected(name, true));
  std::vector<std::string> order;
  std::vector<PooledValues> got;
  // The pool is made on a thread that may run on one CPU only, as under taskset.
  testing::RunOnOneCpu([&] {
    auto pool = Pool(2, false, nullptr);
    for (size_t i = 0; i < names.size(); ++i)
      pool->AddFile(names[i], true, /*known_large=*/sizes[i] >= ChecksumPool::kEarlySize);
    for (const Delivered& d : DeliverAll(*pool)) {
      order.push_back(d.name);
      got.push_back(d.result);
    }
  });
  EXPECT_EQ(order, names);
  ASSERT_EQ(got.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ExpectSame(got[i], want[i], sizes[i]);
  }
}

// Files known to be large go before the files that wait, in the order they came: the
// first of a directory full of them begins first. The results keep the order of adding.
TEST_F(ChecksumPoolTest, FilesKnownToBeLargeBeginFirstInTheOrderTheyCame) {
  std::vector<std::string> small, large;
  for (int i = 0; i < 6; ++i) small.push_back(Put("s" + std::to_string(i), "small"));
  for (int i = 0; i < 3; ++i)
    large.push_back(
        Put("l" + std::to_string(i), RandomBytes(ChecksumPool::kEarlySize + size_t(i), 7)));
  // One worker with one lane, held in the read of the first small file while the rest
  // is added.
  auto pool = Pool(1, false, nullptr, 1);
  pool_env_.hold.Close();
  const int held_before = pool_env_.hold.Arrivals();
  pool->AddFile(small[0], true);
  ASSERT_TRUE(pool_env_.hold.AwaitArrivals(held_before + 1));
  for (size_t i = 1; i < small.size(); ++i) pool->AddFile(small[i], true);
  for (const std::string& name : large) pool->AddFile(name, true, /*known_large=*/true);
  pool->Flush();
  pool_env_.hold.Open();
  std::vector<std::string> delivered;
  for (const Delivered& d : DeliverAll(*pool)) {
    EXPECT_EQ(d.result.error, 0) << d.name;
    delivered.push_back(d.name);
  }
  std::vector<std::string> added = small;
  added.insert(added.end(), large.begin(), large.end());
  EXPECT_EQ(delivered, added);
  std::vector<std::string> opened = {small[0]};
  opened.insert(opened.end(), large.begin(), large.end());
  opened.insert(opened.end(), small.begin() + 1, small.end());
  EXPECT_EQ(pool_env_.Opened(), opened);
}

TEST_F(ChecksumPoolTest, ResultsComeInTheOrderOfAddingWithMarksInTheirPlaces) {
  std::vector<std::string> names;
  std::vector<size_t> sizes;
  for (int i = 0; i < 300; ++i) {
    // A few large files among many small ones, so later files finish first.
    const size_t size = i % 50 == 7 ? 3 * ChecksumPool::kSplitSize + size_t(i) : size_t(i) * 97;
    names.push_back(Put("d" + std::to_string(i % 7) + "/f" + std::to_string(i),
                        RandomBytes(size, uint32_t(i))));
    sizes.push_back(size);
  }
  // Before the pool: this thread's own reads would count among the open files.
  std::vector<ValuesRecord> want;
  for (size_t i = 0; i < names.size(); ++i) want.push_back(Expected(names[i], i % 2 == 0));
  pool_env_.For(names[42]).open_error = ENOENT;
  // Added on a thread of its own, as a walk adds, while this one delivers.
  auto pool = Pool(5, false, nullptr);
  std::thread adding([&] {
    for (size_t i = 0; i < names.size(); ++i) {
      if (!pool->WaitForRoom()) return;
      pool->AddFile(names[i], i % 2 == 0);
      if (i % 10 == 0) pool->AddMark("mark " + std::to_string(i));
    }
    pool->Close();
  });
  std::vector<Delivered> got;
  EXPECT_TRUE(pool->Deliver(
      [&got](ChecksumPool::Job& job) {
        got.push_back({job.name, job.is_mark, job.result});
        return true;
      },
      ChecksumPool::Until::kAll));
  adding.join();
  size_t at = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_LT(at, got.size());
    ASSERT_FALSE(got[at].is_mark);
    ASSERT_EQ(got[at].name, names[i]);
    if (i == 42) {
      EXPECT_EQ(got[at].result.error, ENOENT);
      EXPECT_EQ(got[at].result.units, 0u);  // never opened: not counted
    } else {
      ExpectSame(got[at].result, want[i], sizes[i]);
    }
    ++at;
    if (i % 10 == 0) {
      ASSERT_LT(at, got.size());
      EXPECT_TRUE(got[at].is_mark);
      EXPECT_EQ(got[at].name, "mark " + std::to_string(i));
      ++at;
    }
  }
  EXPECT_EQ(at, got.size()) << "every job once";
  EXPECT_EQ(pool->Size(), 0u);
  EXPECT_LE(pool_env_.most_open.load(), 5 * pool->LanesPerWorker()) << "a file per lane at most";
}

// A delivered job is filled again for a later one. Over rounds of several blocks' worth
// of jobs through one pool, with shorter names than before, marks where files were and
// the other way round, a failed file among them, and jobs dropped amid a block before a
// round, every job delivered carries what was added for it and nothing of its last use.
TEST_F(ChecksumPoolTest, AJobFilledAgainCarriesNothingOfItsLastUse) {
  auto pool = Pool(3, false, nullptr);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    if (round == 3) {
      for (int i = 0; i < 100; ++i) pool->AddFile(Put("x" + std::to_string(i), "x"), true);
      pool->Flush();
      pool->Clear();
    }
    struct Want {
      std::string name;
      bool is_mark;
      int error;
      size_t size;
    };
    std::vector<Want> want;
    const std::string pad(round % 2 == 0 ? 40 : 0, 'p');  // long names, then short ones
    pool_env_.hold.Close();  // nothing read yet: no file may show as done
    for (int i = 0; i < 700; ++i) {
      if ((i + round) % 5 == 0) {
        want.push_back({"mark " + std::to_string(round) + " " + std::to_string(i), true, 0, 0});
        pool->AddMark(want.back().name);
        continue;
      }
      const size_t size = size_t(i % 97);
      const std::string name = Put("r" + std::to_string(round) + pad + "/f" + std::to_string(i),
                                   std::string(size, char('a' + round)));
      const bool fails = i == 300 + round;
      if (fails) pool_env_.For(name).open_error = ENOENT;
      want.push_back({name, false, fails ? ENOENT : 0, size});
      pool->AddFile(name, true);
    }
    pool->Flush();
    std::vector<Delivered> got;
    EXPECT_TRUE(pool->Deliver(
        [&got](ChecksumPool::Job& job) {
          got.push_back({job.name, job.is_mark, job.result});
          return true;
        },
        ChecksumPool::Until::kReady));
    EXPECT_EQ(got.size(), round % 5 == 0 ? 1u : 0u) << "only a mark at the front";
    pool_env_.hold.Open();
    for (Delivered& d : DeliverAll(*pool)) got.push_back(std::move(d));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].name);
      ASSERT_EQ(got[i].name, want[i].name);
      ASSERT_EQ(got[i].is_mark, want[i].is_mark);
      if (want[i].is_mark) continue;
      if (want[i].error != 0)
        EXPECT_EQ(got[i].result.error, want[i].error);
      else
        ExpectSame(got[i].result, Expected(want[i].name, true), want[i].size);
    }
  }
}

// Far more workers than a small descriptor limit allows: the files open at once stay
// within the limit less the reserve, and every file is read, none refused for want of
// a descriptor. Under a large limit the workers and lanes asked for stand.
TEST_F(ChecksumPoolTest, TheFilesOpenAtOnceStayWithinTheDescriptorLimit) {
  std::vector<std::string> names;
  std::vector<size_t> sizes;
  for (int i = 0; i < 400; ++i) {
    const size_t size = i % 40 == 3 ? ChecksumPool::kEarlySize + size_t(i) : size_t(i) * 131;
    names.push_back(Put("n" + std::to_string(i % 9) + "/f" + std::to_string(i),
                        RandomBytes(size, uint32_t(i))));
    sizes.push_back(size);
  }
  std::vector<ValuesRecord> want;
  for (const std::string& name : names) want.push_back(Expected(name, true));
  pool_env_.max_read = 8192;  // slow files, so that many are open together
  struct Case {
    uint64_t limit;
    int budget;
  };
  for (const Case c : {Case{64, 32}, Case{32, 8}, Case{20, 1}}) {
    SCOPED_TRACE(c.limit);
    pool_env_.open_file_limit = c.limit;
    pool_env_.most_open = 0;
    auto pool = Pool(64, false, nullptr);
    EXPECT_EQ(pool->DescriptorBudget(), c.budget);
    EXPECT_LE(pool->MaxWorkers() * pool->LanesPerWorker(), c.budget);
    for (const std::string& name : names) pool->AddFile(name, true);
    const auto got = DeliverAll(*pool);
    ASSERT_EQ(got.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      ExpectSame(got[i].result, want[i], sizes[i]);
    }
    EXPECT_LE(pool_env_.most_open.load(), c.budget);
  }
  pool_env_.open_file_limit = 1 << 20;
  auto roomy = Pool(64, false, nullptr, 4);
  EXPECT_EQ(roomy->MaxWorkers(), 64);
  EXPECT_EQ(roomy->LanesPerWorker(), 4);
}

// Each worker opens its files in a table of its own, made when it starts from what is
// open then. A descriptor the rest of the program closes afterwards must be closed for
// good: a pipe whose writer is closed ends for its reader while the workers live on.
TEST_F(ChecksumPoolTest, ADescriptorClosedOutsideTheWorkersIsClosedForThemToo) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  const std::string name = Put("one", RandomBytes(3000, 7));
  const ValuesRecord want = Expected(name, true);
  auto pool = Pool(4, false, nullptr);
  for (int i = 0; i < 8; ++i) pool->AddFile(name, true);
  const auto got = DeliverAll(*pool);  // the workers have started by now
  ASSERT_EQ(got.size(), 8u);
  for (const auto& d : got) ExpectSame(d.result, want, 3000);
  ASSERT_EQ(close(fds[1]), 0);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 0) << "the writer is still open somewhere: errno " << errno;
  close(fds[0]);
  // And the pool reads on.
  pool->AddFile(name, true);
  const auto again = DeliverAll(*pool);
  ASSERT_EQ(again.size(), 1u);
  ExpectSame(again[0].result, want, 3000);
}

// A worker that takes files takes the newest waiting one with the oldest: the files met
// last do not all begin last, and the results still come in their order.
TEST_F(ChecksumPoolTest, TheNewestFileBeginsAmongTheOldest) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i)
    names.push_back(Put("n" + std::to_string(i), std::string(100 + i, 'n')));
  auto pool = Pool(1, false, nullptr, 4);
  const int held_before = pool_env_.hold.Arrivals();
  pool_env_.hold.Close();
  pool->AddFile(names[0], true);  // goes at once: the worker is idle; it holds it in its first read
  ASSERT_TRUE(pool_env_.hold.AwaitArrivals(held_before + 1));
  for (int i = 1; i < 10; ++i) pool->AddFile(names[i], true);
  pool->Flush();  // the others go to the worker now
  pool_env_.hold.Open();
  const auto got = DeliverAll(*pool);
  ASSERT_EQ(got.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(got[i].name, names[i]);
    EXPECT_EQ(got[i].result.size, 100 + i);
  }
  // Its next take, beside the first file still held: two of the oldest and the newest.
  const std::vector<std::string> opened = pool_env_.Opened();
  ASSERT_EQ(opened.size(), names.size());
  EXPECT_EQ(std::vector<std::string>(opened.begin(), opened.begin() + 4),
            (std::vector<std::string>{names[0], names[1], names[2], names[9]}));
}

// The stop comes while the worker is held in a read of the front: the wait for the
// front ends at once, before the read returns; the file is given up at the next block.
TEST_F(ChecksumPoolTest, AStopEndsTheWaitAtOnceAndTheReadingAtTheNextBlock) {
  // Read in a lane, and beside its digest companion, which takes several blocks a round.
  const uint64_t sizes[] = {8 * DigestCompanion::kBlock,
                            ChecksumPool::kBesideSize + DigestCompanion::kBlock};
  for (const uint64_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string big = Put("big" + std::to_string(size), RandomBytes(size, 1));
    EventSem stop;
    auto pool = Pool(2, true, &stop);
    const int held_before = pool_env_.hold.Arrivals();
    pool_env_.hold.Close();
    pool->AddFile(big, true);
    pool->Flush();
    ASSERT_TRUE(pool_env_.hold.AwaitArrivals(held_before + 1));
    const int reads = pool_env_.reads.load();
    std::thread poster([&stop] { stop.Post(); });
    bool used = false;
    EXPECT_FALSE(pool->Deliver([&used](ChecksumPool::Job&) { return used = true; },
                               ChecksumPool::Until::kAll))
        << "the wait gives way to the stop";
    EXPECT_FALSE(used) << "nothing is delivered after a stop";
    poster.join();
    pool_env_.hold.Open();
    pool->Clear();  // returns once the workers let go of their files
    EXPECT_EQ(pool->Size(), 0u);
    EXPECT_EQ(pool_env_.open_now.load(), 0);
    EXPECT_LE(pool_env_.reads.load() - reads, 2)
        << "the read it was held in, not the rest of the file";
  }
}

// Waits with nothing to wait for but the adding side: a stop from another thread ends
// them, the delivering side's and the adding side's.
TEST_F(ChecksumPoolTest, AStopEndsAWaitForJobsThatNeverCome) {
  EventSem stop;
  auto pool = Pool(2, false, &stop);
  std::thread poster([&stop] { stop.Post(); });
  EXPECT_FALSE(pool->Deliver([](ChecksumPool::Job&) { return true; }, ChecksumPool::Until::kAll));
  poster.join();
  EXPECT_TRUE(pool->WaitForRoom()) << "with room it never waits";
}

// A stop posted before the pool began counts as one posted after: nothing is delivered,
// not even a mark, which is done at once.
TEST_F(ChecksumPoolTest, AStopPostedBeforeThePoolBeganCountsToo) {
  EventSem stop;
  stop.Post();
  auto pool = Pool(2, false, &stop);
  pool->AddMark("mark");
  pool->AddFile(Put("a", "a"), true);
  pool->Close();
  bool used = false;
  EXPECT_FALSE(pool->Deliver([&used](ChecksumPool::Job&) { return used = true; },
                             ChecksumPool::Until::kAll));
  EXPECT_FALSE(used);
}

// As many workers as files, one lane each, every file held in its first read: each
// worker must get one, none left asleep while a file waits.
TEST_F(ChecksumPoolTest, NoWorkerSleepsWhileAFileWaits) {
  constexpr int kWorkers = 8;
  std::vector<std::string> names;
  for (int i = 0; i < kWorkers; ++i) names.push_back(Put("w" + std::to_string(i), "w"));
  auto pool = Pool(kWorkers, false, nullptr, 1);
  for (int round = 0; round < 2; ++round) {  // the second time the workers are there, asleep
    SCOPED_TRACE(round);
    const int held_before = pool_env_.hold.Arrivals();
    pool_env_.hold.Close();
    for (const std::string& name : names) pool->AddFile(name, true);
    pool->Flush();
    EXPECT_TRUE(pool_env_.hold.AwaitArrivals(held_before + kWorkers))
        << pool_env_.hold.Arrivals() - held_before << " files in hand";
    pool_env_.hold.Open();
    EXPECT_EQ(DeliverAll(*pool).size(), names.size());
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
  const std::vector<std::string> small = {Put("a", "a"), Put("b", "b"), Put("c", "c"),
                                          Put("d", "d")};
  // Alone, a large file has its digest computed beside it, by a thread of its own.
  const std::vector<std::string> large = {Put("big", RandomBytes(ChecksumPool::kBesideSize, 3))};
  struct Case {
    const std::vector<std::string>& files;
    int threads;  // that read or digest
  };
  for (const Case& c : {Case{small, 4}, Case{large, 2}}) {
    for (bool idle : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.threads << (idle ? " idle" : ""));
      // A thread the last pool joined may still be listed for a moment as it leaves.
      ASSERT_TRUE(testing::WaitFor([&] { return IdleThreads() == before; }));
      // A lane each, so that every small file has a thread of its own.
      auto pool = Pool(4, idle, nullptr, 1);
      const int held_before = pool_env_.hold.Arrivals();
      pool_env_.hold.Close();
      for (const std::string& name : c.files) pool->AddFile(name, true);
      pool->Flush();
      ASSERT_TRUE(pool_env_.hold.AwaitArrivals(held_before + static_cast<int>(c.files.size())));
      EXPECT_EQ(IdleThreads() - before, idle ? c.threads : 0);
      pool_env_.hold.Open();
      DeliverAll(*pool);
    }
  }
}

// The SHA-256 as sha256sum gives it, of the file behind a drive-form name.
std::string Sha256Sum(const std::string& host_path) {
  const std::string out = host_path + ".sum";
  const std::string command = "sha256sum '" + host_path + "' >'" + out + "'";
  if (std::system(command.c_str()) != 0) return "sha256sum failed";
  std::string text = testing::ReadFile(out);
  std::remove(out.c_str());
  text = text.substr(0, 64);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Asked for, every read gives the file's SHA-256 beside its CRC-32 and MD5, whichever way
// its digest runs (in lanes, alone, beside its reading, or in the one-file reader), and
// its attributes; the values stay those of a read without them.
TEST_F(ChecksumPoolTest, TheSha256OfEveryReadIsSha256sums) {
  const ReadExtras extras{.attributes = true, .sha256 = true};
  std::vector<std::string> names;
  std::vector<size_t> sizes;
  for (size_t size : kEdgeSizes) {
    names.push_back(Put("h" + std::to_string(size), RandomBytes(size, uint32_t(size * 5 + 1))));
    sizes.push_back(size);
  }
  names.push_back(Put("abc", "abc"));
  sizes.push_back(3);
  std::vector<std::string> want;
  for (const std::string& name : names) want.push_back(Sha256Sum(env_.env().HostPath(name)));
  EXPECT_EQ(want.back(), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  for (int lanes : {kMd5MaxLanes, 1}) {
    SCOPED_TRACE(::testing::Message() << lanes << " lanes");
    const auto got = ReadAll(names, 4, lanes, extras);
    ASSERT_EQ(got.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      ExpectSame(got[i].result, Expected(names[i], true), sizes[i]);
      ASSERT_TRUE(got[i].result.has_attributes);
      ASSERT_TRUE(got[i].result.attributes.has_sha256);
      EXPECT_EQ(DigestHex(got[i].result.attributes.sha256), want[i]);
      EXPECT_FALSE(got[i].result.attributes.file.link);
    }
  }
  ChecksumReader reader(ChecksumReader::ChooseReadBufferSize(0), 50);
  for (size_t i = 0; i < names.size(); ++i) {
    ValuesRecord values;
    std::optional<EntryAttributes> attributes;
    ASSERT_TRUE(reader.ReadFileValues(names[i], true, &values, nullptr, extras, &attributes));
    ASSERT_TRUE(attributes && attributes->has_sha256);
    EXPECT_EQ(DigestHex(attributes->sha256), want[i]) << names[i];
  }
}

// ---- a file of several names ----

class SeveralNamesTest : public ChecksumPoolTest {
 protected:
  // A hard link and a symbolic link of a drive form name, in the same directory.
  std::string HardLink(const std::string& name, const std::string& link) {
    const std::string host = env_.env().HostPath(name);
    const std::string at = host.substr(0, host.rfind('/') + 1) + link;
    EXPECT_EQ(::link(host.c_str(), at.c_str()), 0) << at;
    return "C:\\" + link;
  }
  std::string SymLink(const std::string& target, const std::string& link) {
    const std::string at = env_.DriveRoot() + "/" + link;
    EXPECT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    return "C:\\" + link;
  }
  // Of these names, those read since `before`.
  int NamesRead(const std::vector<std::string>& names, const std::map<std::string, int>& before) {
    const std::map<std::string, int> now = pool_env_.ReadsByName();
    int read = 0;
    for (const std::string& name : names) {
      const auto was = before.find(name);
      const auto is = now.find(name);
      read += is != now.end() && (was == before.end() || is->second > was->second);
    }
    return read;
  }
  // Waits (within kEventBoundMs) until the files open are that many.
  bool AwaitOpen(int n) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::kEventBoundMs);
    while (pool_env_.open_now.load() != n)
      if (std::chrono::steady_clock::now() > end)
        return false;
      else
        std::this_thread::yield();
    return true;
  }
  static constexpr ReadExtras kExtras{.attributes = true, .sha256 = true};
};

// Every name of a file (its own, hard links, a link, a link to that link) is given the
// values its own read would give, and what belongs to the name (the link and its text)
// is its own; the content is read for one name only. One worker: with two lanes the
// later names wait in a lane for the first read, with one lane they take its result.
TEST_F(SeveralNamesTest, ItsContentIsReadOnceAndEveryNameGetsItsOwnValues) {
  const size_t sizes[] = {0, 700, 3 * FileRead::kBlock + 5, ChecksumPool::kBesideSize + 99};
  for (size_t size : sizes) {
    const std::string file = Put("f" + std::to_string(size), RandomBytes(size, uint32_t(size + 7)));
    ASSERT_EQ(::chmod(env_.env().HostPath(file).c_str(), 04750), 0);
    const std::string tag = std::to_string(size);
    const std::vector<std::string> names = {
        file, HardLink(file, "hard" + tag), SymLink("f" + tag, "sym" + tag),
        SymLink("sym" + tag, "chain" + tag), HardLink(file, "hard2_" + tag)};
    const std::vector<std::string> link_targets = {"", "", "f" + tag, "sym" + tag, ""};
    const ValuesRecord want = Expected(file, true);
    const std::string sha = Sha256Sum(env_.env().HostPath(file));
    for (int lanes : {2, 1}) {
      SCOPED_TRACE(::testing::Message() << size << " bytes, " << lanes << " lanes");
      const std::map<std::string, int> reads_before = pool_env_.ReadsByName();
      const auto got = ReadAll(names, 1, lanes, kExtras);
      ASSERT_EQ(got.size(), names.size());
      for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ExpectSame(got[i].result, want, size);
        ASSERT_TRUE(got[i].result.has_attributes);
        const FileAttributes& a = got[i].result.attributes.file;
        EXPECT_EQ(a.link, !link_targets[i].empty());
        EXPECT_EQ(a.link_target, link_targets[i]);
        EXPECT_EQ(a.mode, 04750u);
        ASSERT_TRUE(got[i].result.attributes.has_sha256);
        EXPECT_EQ(DigestHex(got[i].result.attributes.sha256), sha);
      }
      EXPECT_EQ(pool_env_.open_now.load(), 0);
      EXPECT_EQ(NamesRead(names, reads_before), 1) << "the content is read for one of its names";
    }
  }
}

// A later name whose opening shows another file than the first read saw is read for
// itself: here the content is rewritten between the two names, its size kept and its
// time put back, so that only the change time tells.
TEST_F(SeveralNamesTest, ANameWhoseFileChangedSinceTheFirstReadIsReadAgain) {
  const size_t size = 3 * FileRead::kBlock;
  const std::string file = Put("c", RandomBytes(size, 99));
  const std::string other = HardLink(file, "c_hard");
  const std::string host = env_.env().HostPath(file);
  pool_env_.before_open = [&](const std::string& name) {
    if (name != other) return;
    std::string content = testing::ReadFile(host);
    content[content.size() / 2] ^= 0x40;
    struct stat st;
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    WriteFile(host, content);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  };
  // One worker, one lane: the first name is read whole before the second is opened.
  auto pool = ChecksumPool::Start(1, false, nullptr, 1, nullptr, kExtras);
  ASSERT_NE(pool, nullptr);
  pool->AddFile(file, true);
  pool->AddFile(other, true);
  const auto got = DeliverAll(*pool);
  pool_env_.before_open = nullptr;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].result.values.FileTime, got[1].result.values.FileTime);
  ExpectSame(got[1].result, Expected(other, true), size);
  EXPECT_EQ(DigestHex(got[1].result.attributes.sha256), Sha256Sum(host));
  EXPECT_NE(FormatMd5(got[0].result.values.Md5), FormatMd5(got[1].result.values.Md5));
}

// The first read gives no values: the names waiting for it read the file themselves,
// and a name that comes after it does too.
TEST_F(SeveralNamesTest, WhenTheFirstReadFailsTheOtherNamesReadForThemselves) {
  const std::string file = Put("e", RandomBytes(4 * FileRead::kBlock, 5));
  const std::string waits = HardLink(file, "e_hard");
  const std::string later = SymLink("e", "e_sym");
  pool_env_.For(file).read_error_at = FileRead::kBlock;
  pool_env_.For(file).read_error = EIO;
  const ValuesRecord want = Expected(waits, true);
  // Two lanes: the first two names are opened together; the third comes once a lane
  // is free.
  auto pool = Pool(1, false, nullptr, 2);
  for (const std::string& name : {file, waits, later}) pool->AddFile(name, true);
  const auto got = DeliverAll(*pool);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].result.error, EIO);
  ExpectSame(got[1].result, want, 4 * FileRead::kBlock);
  ExpectSame(got[2].result, want, 4 * FileRead::kBlock);
}

// A stop while a name waits for the first read, which is held in the middle: another
// name's read or an early one. The waiting name lets go of its file at once, the first
// read at its next block, and no worker waits for ever.
TEST_F(SeveralNamesTest, AStopEndsTheWaitOfANameForTheFirstRead) {
  for (bool early : {false, true}) {
    SCOPED_TRACE(early ? "an early read first" : "another name first");
    const std::string file =
        Put(early ? "s_early" : "s", RandomBytes(ChecksumPool::kEarlyReadFloor + 5, 6));
    const std::string other = early ? file : HardLink(file, "s_hard");
    EventSem stop;
    // Two workers of one lane: the second name waits on a worker of its own, asleep.
    auto pool = Pool(2, false, &stop, 1);
    const int held_before = pool_env_.hold.Arrivals();
    const std::map<std::string, int> reads_before = pool_env_.ReadsByName();
    pool_env_.hold.Close();
    if (early) {
      pool->ReadEarly(file, true, ChecksumPool::kEarlyReadSize);
    } else {
      pool->AddFile(file, true);
      pool->Flush();
    }
    ASSERT_TRUE(pool_env_.hold.AwaitArrivals(held_before + 1));
    pool->AddFile(other, true);
    pool->Flush();
    // The second name is open once it waits: it is not read before the first read ends.
    ASSERT_TRUE(AwaitOpen(2));
    stop.Post();
    EXPECT_TRUE(AwaitOpen(1)) << "the waiting name lets go while the first is held";
    EXPECT_FALSE(pool->Deliver([](ChecksumPool::Job&) { return true; }, ChecksumPool::Until::kAll));
    pool_env_.hold.Open();
    pool->Clear();
    EXPECT_EQ(pool->Size(), 0u);
    EXPECT_EQ(pool_env_.open_now.load(), 0);
    // The one read call made is the first read's, held at the gate.
    EXPECT_EQ(NamesRead({other}, reads_before), early ? 1 : 0);
  }
}

// A file read early, before its name is added: the name takes that read's values, with
// what its own opening tells (its SHA-256 and attributes), whether it comes while the
// early read goes on or after it; the content is read once, and nothing is delivered
// for the early read. A file changed in between is read again, and one that shrank
// below the floor since the walk saw it is read by its name only.
TEST_F(SeveralNamesTest, AFileReadEarlyIsReadOnceForItsNameAddedLater) {
  enum class When { kWhileRead, kAfter, kChangedAfter, kShrunk };
  for (When when : {When::kWhileRead, When::kAfter, When::kChangedAfter, When::kShrunk}) {
    SCOPED_TRACE(static_cast<int>(when));
    const size_t size = when == When::kShrunk ? 700 : ChecksumPool::kEarlyReadFloor + 5;
    const std::string file =
        Put("early" + std::to_string(static_cast<int>(when)), RandomBytes(size, 31));
    const std::string host = env_.env().HostPath(file);
    const std::map<std::string, int> before = pool_env_.ReadsByName();
    auto reads = [&] {
      return pool_env_.ReadsByName()[file] - (before.count(file) ? before.at(file) : 0);
    };
    // One read of the file takes as many read calls as it has blocks and one more.
    const int one_read = static_cast<int>(size / FileRead::kBlock) + 1;
    auto pool = ChecksumPool::Start(2, false, nullptr, 1, nullptr, kExtras);
    ASSERT_NE(pool, nullptr);
    const int held_before = pool_env_.hold.Arrivals();
    if (when == When::kWhileRead) pool_env_.hold.Close();
    pool->ReadEarly(file, true, ChecksumPool::kEarlyReadSize);
    if (when == When::kWhileRead) {
      // Held in its first read: the name, opened meanwhile, waits for it.
      ASSERT_TRUE(pool_env_.hold.AwaitArrivals(held_before + 1));
      pool->AddFile(file, true);
      pool->Flush();
      ASSERT_TRUE(AwaitOpen(2));
      pool_env_.hold.Open();
    } else if (when == When::kShrunk) {
      pool->AddFile(file, true);
    } else {
      // The early read's end: every block read, and the file closed.
      (void)testing::WaitFor([&] { return reads() >= one_read; });
      ASSERT_TRUE(AwaitOpen(0));
      if (when == When::kChangedAfter) {
        // The same size and time: only the change time tells.
        std::string content = testing::ReadFile(host);
        content[size / 2] ^= 0x21;
        struct stat st;
        ASSERT_EQ(::stat(host.c_str(), &st), 0);
        WriteFile(host, content);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
      }
      pool->AddFile(file, true);
    }
    const auto got = DeliverAll(*pool);
    EXPECT_EQ(reads(), when == When::kChangedAfter ? 2 * one_read : one_read);
    ASSERT_EQ(got.size(), 1u);
    ExpectSame(got[0].result, Expected(file, true), size);
    ASSERT_TRUE(got[0].result.attributes.has_sha256);
    EXPECT_EQ(DigestHex(got[0].result.attributes.sha256), Sha256Sum(host));
  }
}

// Early reads beyond the few at once wait, and the largest of them begins first; one
// larger than every read under way begins at once.
TEST_F(SeveralNamesTest, EarlyReadsThatWaitBeginLargestFirst) {
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i)
    names.push_back(
        Put("e" + std::to_string(i), RandomBytes(ChecksumPool::kEarlyReadFloor, 40 + i)));
  const uint64_t size = ChecksumPool::kEarlyReadSize;
  // One worker with one lane, held in the first early read while the others come.
  auto pool = Pool(1, false, nullptr, 1);
  const int held_before = pool_env_.hold.Arrivals();
  pool_env_.hold.Close();
  pool->ReadEarly(names[0], true, size + 10);
  ASSERT_TRUE(pool_env_.hold.AwaitArrivals(held_before + 1));
  static_assert(ChecksumPool::kEarlyReadsAtOnce == 2);
  pool->ReadEarly(names[1], true, size + 20);  // handed over at once
  pool->ReadEarly(names[2], true, size + 5);   // waits
  pool->ReadEarly(names[3], true, size + 15);  // waits, the larger
  pool->ReadEarly(names[4], true, size + 30);  // larger than both under way: at once
  pool_env_.hold.Open();
  (void)testing::WaitFor([&] { return pool_env_.Opened().size() >= names.size(); });
  EXPECT_EQ(pool_env_.Opened(),
            (std::vector<std::string>{names[0], names[1], names[4], names[3], names[2]}));
  EXPECT_EQ(pool->Size(), 0u) << "nothing is delivered for an early read";
}

// Which name finds the first read of a file: a link and its target in either order
// (the target first only once links were met), a hard link, and nothing stale: a file
// changed since, or a first read that gave no values.
TEST(SharedReadsTest, ANameFindsTheFirstReadOfItsFileOnlyWhereItCan) {
  using Role = SharedReads::Role;
  SharedReads shared;
  SharedReads::Handle entry;
  const SharedContent content{};
  auto file = [](uint64_t inode, uint64_t links, bool through_link) {
    FileIdentity id;
    id.device = 7;
    id.inode = inode;
    id.links = links;
    id.change_sec = 1000;
    id.through_link = through_link;
    return id;
  };
  auto look = [&](const FileIdentity& id) { return shared.Look(id, 10, 20, true, &entry); };
  // No link met yet: a file of one link by its own name looks at nothing.
  EXPECT_EQ(look(file(1, 1, false)), Role::kAlone);
  // Its link: the first read; the target's name after it takes it.
  EXPECT_EQ(look(file(1, 1, true)), Role::kFirst);
  const SharedReads::Handle first = entry;
  EXPECT_EQ(look(file(1, 1, false)), Role::kWait) << "while the first read goes on";
  shared.Settle(first, &content);
  EXPECT_EQ(look(file(1, 1, false)), Role::kTake);
  // Links met: a target before its link.
  EXPECT_EQ(look(file(2, 1, false)), Role::kFirst);
  shared.Settle(entry, &content);
  EXPECT_EQ(look(file(2, 1, true)), Role::kTake);
  // Changed since: read again, and that read stands for the file from then on.
  FileIdentity changed = file(2, 1, true);
  changed.change_nsec = 1;
  EXPECT_EQ(look(changed), Role::kFirst);
  shared.Settle(entry, &content);
  EXPECT_EQ(look(changed), Role::kTake);
  EXPECT_EQ(shared.Look(changed, 11, 20, true, &entry), Role::kFirst) << "another size";
  // A first read without values: the next name reads for itself.
  EXPECT_EQ(look(file(3, 2, false)), Role::kFirst);
  shared.Settle(entry, nullptr);
  EXPECT_EQ(look(file(3, 2, false)), Role::kFirst);
  shared.Settle(entry, &content);
  // Both hard links met: a link to the file still finds it.
  EXPECT_EQ(look(file(3, 2, false)), Role::kTake);
  EXPECT_EQ(look(file(3, 2, true)), Role::kTake);
}

// An early read (no name of the file) and the names that come after it: a name of a
// file of one link finds it before any link was met, a second early read of the file
// comes to nothing, and so does one of a file a name already reads once early reads are
// expected; a file changed since is read early again. The entry stays until every
// hard link was met.
TEST(SharedReadsTest, AnEarlyReadIsFoundByTheNamesOfItsFile) {
  using Role = SharedReads::Role;
  SharedReads shared;
  SharedReads::Handle entry;
  const SharedContent content{};
  const uint64_t large = 1000;
  auto file = [](uint64_t inode, uint64_t links) {
    FileIdentity id;
    id.device = 7;
    id.inode = inode;
    id.links = links;
    id.change_sec = 1000;
    return id;
  };
  auto look_sized = [&](const FileIdentity& id, uint64_t size) {
    return shared.Look(id, size, 20, true, &entry);
  };
  auto look = [&](const FileIdentity& id) { return look_sized(id, large); };
  auto early = [&](const FileIdentity& id) {
    return shared.LookEarly(id, large, 20, true, &entry);
  };
  // Before any early read is expected, a file of one link looks at nothing.
  EXPECT_EQ(look(file(1, 1)), Role::kAlone);
  shared.ExpectEarly(large);
  EXPECT_EQ(look_sized(file(1, 1), large - 1), Role::kAlone) << "smaller than any early read";

  ASSERT_TRUE(early(file(2, 1)));
  const SharedReads::Handle first = entry;
  EXPECT_FALSE(early(file(2, 1))) << "read early already";
  EXPECT_EQ(look(file(2, 1)), Role::kWait);
  shared.Settle(first, &content);
  // Its one name was met: kept as any file of one link, and a later early read of the
  // same file still comes to nothing.
  EXPECT_FALSE(early(file(2, 1)));
  FileIdentity changed = file(2, 1);
  changed.change_nsec = 5;
  EXPECT_TRUE(early(changed)) << "changed since it was read";
  shared.Settle(entry, &content);
  EXPECT_EQ(look(changed), Role::kTake);

  // A name's read comes first: the early read of the file has nothing to do.
  EXPECT_EQ(look(file(3, 1)), Role::kFirst);
  EXPECT_FALSE(early(file(3, 1)));

  // Two hard links: both find the early read, whichever way they come.
  ASSERT_TRUE(early(file(4, 2)));
  shared.Settle(entry, &content);
  EXPECT_EQ(look(file(4, 2)), Role::kTake);
  EXPECT_EQ(look(file(4, 2)), Role::kTake);
  // An early read that failed leaves the names to read for themselves.
  ASSERT_TRUE(early(file(5, 1)));
  shared.Settle(entry, nullptr);
  EXPECT_EQ(look(file(5, 1)), Role::kFirst);
}

}  // namespace
}  // namespace vk
