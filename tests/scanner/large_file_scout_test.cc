// The scout that looks ahead of the walk for the largest files: it names exactly the
// files of the early-read size or more that the walk would check, under the names the
// walk gives them, and nothing once its walk has ended.
#include "scanner/large_file_scout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "database/drive_database.h"
#include "engine/checksum_pool.h"
#include "platform/env.h"
#include "scanner/exclusions.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::TestEnv;
using testing::WriteFile;

class LargeFileScoutTest : public ::testing::Test {
 protected:
  std::string Root() const { return env_.DriveRoot('C'); }
  // A file of `size` bytes that takes no room: the scout only learns sizes.
  void Sized(const std::string& rel, uint64_t size) {
    const std::string host = Root() + "/" + rel;
    WriteFile(host, "");
    ASSERT_EQ(::truncate(host.c_str(), static_cast<off_t>(size)), 0) << host;
  }
  // Every file the scout names below C:\, sorted, with its size.
  std::vector<std::pair<std::string, uint64_t>> Found(const DriveDatabase& database,
                                                      const Exclusions& excludes,
                                                      bool ended = false) {
    std::mutex mutex;
    std::vector<std::pair<std::string, uint64_t>> found;
    {
      const PathInfo root = Env::Get().Stat("C:\\.");
      auto scout = LargeFileScout::Start(
          "C:", root.device, excludes, database, false,
          [&](const std::string& path, uint64_t size) {
            std::lock_guard lock(mutex);
            found.emplace_back(path, size);
          },
          [ended] { return ended; });
      EXPECT_NE(scout, nullptr);
      if (!scout) return {};
      EXPECT_TRUE(testing::WaitFor([&] { return scout->Done(); }));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  TestEnv env_;
};

TEST_F(LargeFileScoutTest, NamesTheLargeFilesTheWalkWouldCheckAndNoOthers) {
  const uint64_t large = ChecksumPool::kEarlyReadSize;
  Sized("top.exe", large);
  Sized("a/b/c/deep.exe", large + 5);
  Sized("a/small.exe", large - 1);
  Sized("a/other.txt", large);        // a type the drive does not check
  Sized("skip/inside.exe", large);    // an excluded directory
  Sized("a/excluded.exe", large);     // an excluded file
  Sized("a/.hidden.exe", large + 1);  // hidden files are checked too
  Sized("elsewhere/far.exe", large);
  ASSERT_EQ(::symlink("../top.exe", (Root() + "/a/link.exe").c_str()), 0);
  // A link to a directory is not followed: the walk does not follow it either.
  ASSERT_EQ(::symlink("../elsewhere", (Root() + "/a/dirlink").c_str()), 0);
  DriveDatabase database('C');
  database.AddExtension(".EXE");
  const Exclusions excludes({"C:\\skip\\*", "C:\\a\\excluded.exe"});
  const std::vector<std::pair<std::string, uint64_t>> want = {{"C:\\a\\.hidden.exe", large + 1},
                                                              {"C:\\a\\b\\c\\deep.exe", large + 5},
                                                              {"C:\\a\\link.exe", large},
                                                              {"C:\\elsewhere\\far.exe", large},
                                                              {"C:\\top.exe", large}};
  EXPECT_EQ(Found(database, excludes), want);
}

TEST_F(LargeFileScoutTest, NamesNothingOnceItsWalkHasEnded) {
  Sized("top.exe", ChecksumPool::kEarlyReadSize);
  DriveDatabase database('C');
  database.AddExtension(".EXE");
  EXPECT_TRUE(Found(database, Exclusions(), /*ended=*/true).empty());
}

}  // namespace
}  // namespace vk
