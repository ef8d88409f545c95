// One file read into its values on this thread, block by block: the values of the
// one-file reader at every block edge, whether its digest moves on here or from blocks
// read for a digest elsewhere; a read error, a stop between blocks, a file written to
// while it is read.
#include "engine/file_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "engine/digest_companion.h"
#include "engine/reader.h"
#include "md5/md5.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::RandomBytes;
using testing::TestEnv;
using testing::WriteFile;

class FileReadTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& contents) {
    WriteFile(Host(name), contents);
    return "C:\\" + name;
  }
  std::string Host(const std::string& name) { return env_.DriveRoot() + "/" + name; }

  static ValuesRecord Expected(const std::string& name, bool with_md5) {
    ChecksumReader reader(ChecksumReader::ChooseReadBufferSize(0), 50);
    ValuesRecord values;
    EXPECT_TRUE(reader.ReadFileValues(name, with_md5, &values));
    return values;
  }

  static void ExpectValues(const PooledValues& got, const std::string& name, bool with_md5,
                           uint64_t size) {
    const ValuesRecord want = Expected(name, with_md5);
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
  testing::FaultEnv fault_{env_.env()};
  ScopedEnv scoped_{&fault_};
};

// Through the file's own buffer, and through the blocks a digest elsewhere takes, at
// the edges of the digest's 64-byte blocks and of both kinds of read.
TEST_F(FileReadTest, EveryWayOfReadingGivesTheValuesOfTheOneFileReader) {
  const size_t block = FileRead::kBlock, ring = DigestCompanion::kBlock;
  const size_t sizes[] = {0,        1,         55,        56,
                          63,       64,        65,        block - 1,
                          block,    block + 1, 2 * block, 2 * block + 64,
                          ring - 1, ring,      ring + 1,  3 * ring + 12345};
  for (bool short_reads : {false, true}) {
    fault_.max_read = short_reads ? 10000 : 0;
    for (bool with_md5 : {true, false}) {
      for (size_t size : sizes) {
        SCOPED_TRACE(::testing::Message()
                     << size << (with_md5 ? " md5" : "") << (short_reads ? " short" : ""));
        const std::string name = Put("f" + std::to_string(size), RandomBytes(size, uint32_t(size)));
        ExpectValues(FileRead::ReadWhole(name, with_md5), name, with_md5, size);

        // Ring blocks digested as a companion would, then the end here.
        FileRead read;
        ASSERT_TRUE(read.Open(name, with_md5));
        std::vector<uint8_t> ring_block(ring);
        for (;;) {
          size_t n = 0;
          ASSERT_TRUE(read.ReadInto(ring_block.data(), ring, &n));
          if (n < ring) {
            read.EndWith(ring_block.data(), n);
            break;
          }
          if (with_md5) {
            Md5Lane* lanes[] = {read.digest()};
            const uint8_t* data[] = {ring_block.data()};
            Md5LanesUpdate(Md5LanesForm::kScalar, lanes, data, 1, n / kMd5BlockSize);
          }
        }
        ASSERT_TRUE(read.AtEnd());
        read.Finish();
        ExpectValues(read.result(), name, with_md5, size);
      }
    }
  }
}

// A digest that takes part of the ready blocks at a time (as lanes side by side do)
// ends where one that takes them all ends.
TEST_F(FileReadTest, TheDigestMayTakeTheReadyBlocksInParts) {
  const size_t size = 3 * FileRead::kBlock + 100;
  const std::string name = Put("parts", RandomBytes(size, 5));
  FileRead read;
  ASSERT_TRUE(read.Open(name, true));
  while (!read.AtEnd()) {
    if (read.NeedsRead()) {
      ASSERT_TRUE(read.ReadNext());
    }
    if (const size_t ready = read.ReadyBlocks(); ready > 0) {
      Md5Lane* lanes[] = {read.digest()};
      const uint8_t* data[] = {read.ReadyData()};
      const size_t part = std::min<size_t>(ready, 7);
      Md5LanesUpdate(Md5LanesForm::kScalar, lanes, data, 1, part);
      read.Digested(part);
    }
  }
  read.Finish();
  ExpectValues(read.result(), name, true, size);
}

TEST_F(FileReadTest, FailuresAreResultsWithTheHostErrorAndNoUnits) {
  const std::string name = Put("bad", RandomBytes(3 * FileRead::kBlock, 7));
  struct Case {
    const char* what;
    testing::FaultEnv::Rule rule;
    int error;
  };
  testing::FaultEnv::Rule open, read_at_start, read_later, close;
  open.open_error = EACCES;
  read_at_start.read_error_at = 0;
  read_later.read_error_at = FileRead::kBlock + 10;  // in the second block
  read_later.read_error = EIO;
  close.close_error = ENOSPC;
  for (const Case& c : {Case{"open", open, EACCES}, Case{"first read", read_at_start, EIO},
                        Case{"later read", read_later, EIO}, Case{"close", close, ENOSPC}}) {
    SCOPED_TRACE(c.what);
    fault_.For(name) = c.rule;
    const PooledValues result = FileRead::ReadWhole(name, true);
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(result.abandoned);
    EXPECT_EQ(result.units, 0u);
    EXPECT_EQ(fault_.open_now.load(), 0) << "the file is closed";
  }
  fault_.Clear();
  const PooledValues missing = FileRead::ReadWhole("C:\\absent", true);
  EXPECT_EQ(missing.error, ENOENT);
}

// A stop seen before the third block: two blocks read, the rest not, and only what was
// read counts for the block counter.
TEST_F(FileReadTest, AStopBetweenBlocksAbandonsTheFile) {
  const size_t size = 10 * FileRead::kBlock + 700;
  const std::string name = Put("long", RandomBytes(size, 9));
  int blocks = 0;
  const int reads_before = fault_.reads.load();
  const PooledValues result = FileRead::ReadWhole(name, true, [&blocks] { return blocks++ == 2; });
  EXPECT_TRUE(result.abandoned);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(fault_.reads.load() - reads_before, 2);
  EXPECT_EQ(result.units,
            static_cast<uint32_t>(size / 512 + 1 - (size - 2 * FileRead::kBlock) / 512));
  EXPECT_EQ(fault_.open_now.load(), 0);
}

// Written to between two blocks: neither version was read, and the result says so (the
// caller reads it once more); the units count the size at the opening.
TEST_F(FileReadTest, AFileWrittenToWhileReadIsToldAsChanged) {
  const size_t size = 3 * FileRead::kBlock;
  const std::string name = Put("moving", RandomBytes(size, 11));
  ScopedEnv host(&env_.env());  // the host's own files tell a change
  FileRead read;
  ASSERT_TRUE(read.Open(name, true));
  ASSERT_TRUE(read.ReadNext());
  read.DigestReady();
  {
    std::ofstream grow(Host("moving"), std::ios::binary | std::ios::app);
    grow << "grown";
  }
  while (!read.AtEnd()) {
    ASSERT_TRUE(read.ReadNext());
    read.DigestReady();
  }
  read.Finish();
  EXPECT_EQ(read.result().error, kChangedWhileRead);
  EXPECT_EQ(read.result().units, static_cast<uint32_t>(size / 512 + 1));
  EXPECT_FALSE(read.reading());
}

}  // namespace
}  // namespace vk
