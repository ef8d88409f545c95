// A scan with its files read on several cores gives what the one-thread scan gives:
// the same lines in the same order, report, database bytes and counters, also with
// unreadable files, files that vanish or change while they wait, names that can not be
// checked, files of several names (hard and symbolic links, read once), files read early
// (found large ahead of the walk), and a stop in the middle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "engine/checksum_pool.h"
#include "engine/reader.h"
#include "platform/env.h"
#include "platform/sync.h"
#include "platform/window_poster.h"
#include "scanner/channels.h"
#include "scanner/scan.h"
#include "scanner/scan_events.h"
#include "scanner/scan_job.h"
#include "settings/profile.h"
#include "tests/scanner/channel_collector.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::ChannelCollector;
using testing::ReadFile;
using testing::ScopedVariable;
using testing::SetMTime;
using testing::TestEnv;
using testing::WriteFile;

// The tests' FaultEnv (with its fixed clock, so the scan-started lines, the time line
// and the database stamps are the same in every run) in which chosen files also vanish
// at their opening or change just before it, and one directory can not be searched.
class PipelineEnv : public testing::FaultEnv {
 public:
  explicit PipelineEnv(const Env& base) : FaultEnv(base) {
    now = LocalTime{2026, 12, 24, 18, 30, 4, 0};
  }
  int OpenForRead(std::string_view path, std::unique_ptr<ReadableFile>* file) override {
    const std::string name(path);
    {
      std::lock_guard lock(mutex);
      if (vanishing.erase(name)) ::unlink(HostPath(path).c_str());
      if (changing.erase(name)) {
        // Grows by a few bytes, keeping its time: what the file is when it is read counts.
        const std::string host = HostPath(path);
        testing::WriteFile(host, testing::ReadFile(host) + "grown");
        SetMTime(host, 2001, 2, 3, 4, 5, 6);
      }
    }
    return FaultEnv::OpenForRead(path, file);
  }

  // A directory that can not be searched, among the others; and files that a search
  // with sizes finds as large as an early read wants, whatever they hold.
  std::unique_ptr<DirectorySearch> FindFirst(std::string_view pattern, uint8_t attribute_mask,
                                             int* error) override {
    if (pattern == "C:\\tree\\d4\\sub1\\*") {
      if (error) *error = EACCES;
      return nullptr;
    }
    auto search = PosixEnv::FindFirst(pattern, attribute_mask, error);
    if (!search || !(attribute_mask & kSearchWithSizes)) return search;
    return std::make_unique<LargeLooking>(std::move(search),
                                          std::string(pattern.substr(0, pattern.size() - 1)));
  }

  class LargeLooking final : public DirectorySearch {
   public:
    LargeLooking(std::unique_ptr<DirectorySearch> inner, std::string directory)
        : inner_(std::move(inner)), directory_(std::move(directory)) {}
    bool Next(FoundEntry* entry) override {
      if (!inner_->Next(entry)) return false;
      if (kLargeLooking.count(directory_ + entry->name)) entry->size = ChecksumPool::kEarlyReadSize;
      return true;
    }
    int Error() const override { return inner_->Error(); }

   private:
    std::unique_ptr<DirectorySearch> inner_;
    std::string directory_;  // with its "\\"
  };
  // One with other names, one that changes at its first opening, one that vanishes then.
  static inline const std::set<std::string> kLargeLooking = {
      "C:\\links\\big.bin", "C:\\sizes\\s2359313.bin", "C:\\tree\\d2\\sub0\\f6.dat"};

  std::mutex mutex;
  std::set<std::string> vanishing, changing;
};

// Stops the scan when the access error of one chosen file is reported: a point that
// the check of the files reaches in walk order, in either form of the scan.
class StoppingEvents final : public ScanEvents {
 public:
  void ScanStarted(char) override {}
  void Added(const FileEntry&, bool) override {}
  void Changed(const FileEntry&, bool, bool, bool, bool, std::string_view) override {}
  void Missing(const FileEntry&, bool) override {}
  void NotAccessible(std::string_view name, int, std::string_view) override {
    if (name == stop_at && stop) stop->Post();
  }
  void DriveEnded(char, int32_t) override {}
  void Terminated(char) override {}

  std::string stop_at;
  EventSem* stop = nullptr;
};

// Deterministic contents: the same bytes for the same seed and size.
std::string Contents(uint32_t seed, size_t size) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

struct Outcome {
  std::vector<std::string> information, warnings;
  std::string report;
  std::string database_c, database_d, attributes_c;
  int32_t files = 0, changed = 0, removed = 0, incomplete = 0;
  uint32_t blocks = 0;
};

struct Case {
  const char* name;
  uint32_t options;
  bool stop;  // the rescan is stopped at an unreadable file in the middle of drive C
  bool sha256 = false;
};

class PipelineTest : public ::testing::TestWithParam<Case> {
 protected:
  // Two identical trees give the same results; they differ only in how many threads
  // read the files.
  Outcome Run(const char* jobs) {
    ScopedVariable jobs_variable("VARKOLEN_JOBS", jobs);
    TestEnv test_env;
    test_env.AddDrive('D');
    PipelineEnv env(test_env.env());
    ScopedEnv scoped(&env);
    StoppingEvents events;
    Channels channels;
    ChecksumReader reader;

    const std::string c = test_env.DriveRoot('C');
    const std::string d = test_env.DriveRoot('D');
    const size_t block = 256 * 1024;
    const size_t sizes[] = {0,         1,     511,       512,       4096,          65535,
                            block - 1, block, block + 1, 4 * block, 4 * block + 3, 9 * block + 17};
    std::vector<std::string> files;
    auto make = [&](const std::string& host, uint32_t seed, size_t size) {
      WriteFile(host, Contents(seed, size));
      SetMTime(host, 2020, 1 + seed % 12, 1 + seed % 28, seed % 24, seed % 60, seed % 60);
      files.push_back(host);
    };
    uint32_t seed = 1;
    for (size_t size : sizes) make(c + "/sizes/s" + std::to_string(size) + ".bin", seed++, size);
    for (int dir = 0; dir < 6; ++dir)
      for (int i = 0; i < 40; ++i)
        make(c + "/tree/d" + std::to_string(dir) + "/sub" + std::to_string(i % 3) + "/f" +
                 std::to_string(i) + ".dat",
             seed, 100 + seed * 37 % 20000),
            ++seed;
    for (int i = 0; i < 30; ++i)
      make(d + "/f" + std::to_string(i) + ".txt", seed, seed % 3000), ++seed;
    // Names the scan can not carry, among the others.
    make(c + "/tree/d2/bad\001name.dat", seed++, 10);
    make(c + "/tree/d3/back\\slash.dat", seed++, 10);
    std::string deep = c + "/tree/d4";
    while (deep.size() - c.size() < 250) deep += "/deeper_directory";
    make(deep + "/far.dat", seed++, 10);
    // Files of several names: hard links, links to them and to links, a large one
    // (its digest beside its reading), and many small files each with a link, so that
    // both the link and the file come first in some of them.
    const std::string links = c + "/links";
    auto hard = [](const std::string& from, const std::string& to) {
      testing::MakeDirs(to.substr(0, to.rfind('/')));
      ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to;
    };
    auto soft = [](const std::string& target, const std::string& at) {
      testing::MakeDirs(at.substr(0, at.rfind('/')));
      ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    };
    // Changed below by name, so kept out of the files changed by their place.
    auto put = [&](const std::string& host, uint32_t file_seed, size_t size) {
      WriteFile(host, Contents(file_seed, size));
      SetMTime(host, 2019, 1 + file_seed % 12, 1 + file_seed % 28, 3, 4, 5);
    };
    put(links + "/orig.dat", seed++, 3 * block + 5);
    hard(links + "/orig.dat", links + "/hard1.dat");
    hard(links + "/orig.dat", links + "/sub/hard2.dat");
    hard(links + "/orig.dat", links + "/sub/hard3.dat");
    soft("orig.dat", links + "/sym1.dat");
    soft("../hard1.dat", links + "/sub/sym2.dat");
    soft("sym1.dat", links + "/chain.dat");
    put(links + "/big.bin", seed++, 5 * 1024 * 1024 + 7);
    soft("big.bin", links + "/big.lnk");
    hard(links + "/big.bin", links + "/sub/big2.bin");
    put(links + "/solo.txt", seed++, 700);
    soft("solo.txt", links + "/solo.lnk");
    for (int i = 0; i < 40; ++i) {
      const std::string name = links + "/pairs/p" + std::to_string(i);
      put(name + ".dat", seed++, 50 + i * 97);
      soft("p" + std::to_string(i) + ".dat", name + ".lnk");
    }

    Outcome out;
    auto scan = [&](bool keep) {
      Profile profile;
      profile.ScanDrives = "CD";
      profile.ScanOptions = GetParam().options;
      profile.Sha256 = GetParam().sha256;
      profile.LogFileName = test_env.dir() / "REPORT.TXT";
      ChannelCollector info(channels.Information());
      ChannelCollector warn(channels.Warnings());
      WaitingPoster poster;
      ScanJob job(channels, reader);
      job.context().SetLiveCreateReport((GetParam().options & kCreateReport) != 0);
      job.context().SetEvents(&events);
      events.stop = &job.context().stop();
      EXPECT_TRUE(job.Start(profile, poster));
      EXPECT_TRUE(poster.WaitForScan(60000));
      job.Finish();
      const std::vector<std::string> i = info.Stop(), w = warn.Stop();
      if (!keep) return;
      const ScanCounters& counters = job.counters();
      out.information = i;
      out.warnings = w;
      out.report = ReadFile(test_env.dir() / "REPORT.TXT");
      out.database_c = ReadFile(test_env.Home() + "/VRKDB_C.DAT");
      out.database_d = ReadFile(test_env.Home() + "/VRKDB_D.DAT");
      out.attributes_c = ReadFile(test_env.Home() + "/VRKDB_C.ATR");
      out.files = counters.FilesThisScan.load();
      out.changed = counters.ChangedFiles.load();
      out.removed = counters.RemovedFiles.load();
      out.incomplete = counters.Incomplete.load();
      out.blocks = reader.BlockCounter().load();
    };
    scan(false);

    // Between the scans: contents, sizes and times change, files go, new ones come.
    for (size_t i = 0; i < files.size(); i += 7) {
      const std::string old = ReadFile(files[i]);
      if (old.empty()) continue;
      std::string same_size = old;
      same_size[same_size.size() / 2] ^= 0x5A;
      WriteFile(files[i], same_size);
      SetMTime(files[i], 2020, 5, 5, 5, 5, 6);
    }
    for (size_t i = 3; i < files.size(); i += 11) {
      WriteFile(files[i], ReadFile(files[i]) + "x");
      SetMTime(files[i], 2021, 3, 4, 5, 6, 8);  // never the clock: the two runs must agree
    }
    for (size_t i = 5; i < files.size(); i += 13) SetMTime(files[i], 2024, 6, 7, 8, 9, 10);
    for (size_t i = 9; i < files.size(); i += 29) ::unlink(files[i].c_str());
    for (int i = 0; i < 5; ++i) make(c + "/tree/d1/new" + std::to_string(i) + ".dat", seed++, 999);
    // Of the files of several names: new content for all of its names, a mode that is
    // the file's and so every name's, a link led elsewhere, a file put in the place of
    // a link's target, and a name that is unlinked at its opening (which changes the
    // file the other names reach).
    {
      const std::string links = c + "/links";
      std::string content = ReadFile(links + "/orig.dat");
      content[100] ^= 0x33;
      WriteFile(links + "/sub/hard2.dat", content);
      SetMTime(links + "/orig.dat", 2022, 2, 2, 2, 2, 2);
      EXPECT_EQ(::chmod((links + "/hard1.dat").c_str(), 0700), 0);
      EXPECT_EQ(::unlink((links + "/sym1.dat").c_str()), 0);
      EXPECT_EQ(::symlink("solo.txt", (links + "/sym1.dat").c_str()), 0);
      EXPECT_EQ(::unlink((links + "/pairs/p5.dat").c_str()), 0);
      WriteFile(links + "/pairs/p5.dat", "another file in its place");
      SetMTime(links + "/pairs/p5.dat", 2023, 3, 3, 3, 3, 3);
      std::lock_guard lock(env.mutex);
      env.vanishing.insert("C:\\links\\sub\\hard3.dat");
    }
    env.For("C:\\links\\pairs\\p9.lnk").open_error = EACCES;
    for (const char* name : {"C:\\tree\\d0\\sub1\\f4.dat", "C:\\tree\\d3\\sub2\\f11.dat",
                             "C:\\tree\\d1\\new3.dat", "D:\\f7.txt"})
      env.For(name).open_error = EACCES;
    {
      std::lock_guard lock(env.mutex);
      for (const char* name :
           {"C:\\tree\\d2\\sub0\\f6.dat", "C:\\sizes\\s262144.bin", "D:\\f2.txt"})
        env.vanishing.insert(name);
      for (const char* name : {"C:\\tree\\d5\\sub1\\f1.dat", "C:\\sizes\\s2359313.bin"})
        env.changing.insert(name);
    }
    if (GetParam().stop) events.stop_at = "C:\\tree\\d3\\sub2\\f11.dat";
    scan(true);
    return out;
  }
};

TEST_P(PipelineTest, SeveralThreadsGiveWhatOneThreadGives) {
  const Outcome one = Run("1");
  // The case must show something: changes, warnings and (with the report) its lines.
  ASSERT_GT(one.information.size(), 20u);
  ASSERT_GT(one.warnings.size(), 5u);
  ASSERT_GT(one.changed, 0);
  ASSERT_TRUE(GetParam().stop || std::any_of(one.warnings.begin(), one.warnings.end(),
                                             [](const std::string& l) {
                                               return l.starts_with("C:\\tree\\d4\\sub1 ");
                                             }))
      << "the directory that can not be searched is named (before the stop's place)";
  if (GetParam().stop) {
    ASSERT_NE(std::find(one.information.begin(), one.information.end(), "Execution terminated!"),
              one.information.end())
        << "the stop must end drive C";
  }
  for (const char* jobs : {"2", "8"}) {
    SCOPED_TRACE(jobs);
    const Outcome many = Run(jobs);
    EXPECT_EQ(many.information, one.information);
    EXPECT_EQ(many.warnings, one.warnings);
    EXPECT_EQ(many.report, one.report);
    // Binary: a difference is only named, not dumped.
    EXPECT_TRUE(many.database_c == one.database_c) << "the database of drive C differs";
    EXPECT_TRUE(many.database_d == one.database_d) << "the database of drive D differs";
    EXPECT_TRUE(many.attributes_c == one.attributes_c) << "the attribute file of drive C differs";
    EXPECT_EQ(many.files, one.files);
    EXPECT_EQ(many.changed, one.changed);
    EXPECT_EQ(many.removed, one.removed);
    EXPECT_EQ(many.incomplete, one.incomplete);
    EXPECT_EQ(many.blocks, one.blocks);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineTest,
    ::testing::Values(Case{"ReportReplaceRemoveMd5",
                           kCreateReport | kReplaceChanged | kRemoveMissing | kUseMd5, false},
                      Case{"Md5AndSha256", kCreateReport | kReplaceChanged | kUseMd5, false, true},
                      Case{"CrcOnlyNothingReplaced", 0, false},
                      Case{"StoppedInTheMiddle", kCreateReport | kUseMd5 | kRemoveMissing, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk
