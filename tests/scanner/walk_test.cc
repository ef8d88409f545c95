// The tree walk: which files it hands on, under which names, and when it stops.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "platform/env.h"
#include "scanner/channels.h"
#include "scanner/scan.h"
#include "scanner/scan_lines.h"
#include "tests/scanner/channel_collector.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::ChannelCollector;
using testing::TestEnv;
using testing::WriteFile;

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override { StopEvent().Reset(); }
  void TearDown() override { StopEvent().Reset(); }

  std::string Root() const { return env_.DriveRoot('C'); }
  void Touch(const std::string& rel) { WriteFile(Root() + "/" + rel, "x"); }

  // Walks drive C with the given extension keys; returns the names handed on, sorted.
  std::vector<std::string> Walk(const std::vector<std::string>& keys, uint32_t options = 0) {
    DriveDatabase database('C', options);
    for (const std::string& k : keys) database.AddExtension(k);
    std::vector<std::string> seen;
    ScanDirectory(database, "", [&](DriveDatabase&, const std::string& path) { seen.push_back(path); });
    std::sort(seen.begin(), seen.end());
    return seen;
  }

  TestEnv env_;
};

TEST_F(WalkTest, TheExtensionIsThePartAfterTheLastFullStopUpperCasedForTheComparisonOnly) {
  for (const char* name : {"a.exe", "B.EXE", "Mixed.Exe", "EXE", "x.exe.bak", "index.html",
                           "main.c", ".C", "noext", "sub/Deep.EXE", "libc.so", "libc.so.6",
                           "dir.so/inside"})
    Touch(name);
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Names keep their case; a file named EXE has no extension.
      {{".exe"}, {"C:\\B.EXE", "C:\\Mixed.Exe", "C:\\a.exe", "C:\\sub\\Deep.EXE"}},
      // An extension of four characters never matches.
      {{".HTML"}, {}},
      // Short extensions match like long ones; only the part after the last full stop
      // counts, and a directory's extension is not its files'.
      {{".C"}, {"C:\\.C", "C:\\main.c"}},
      {{".BAK", ".C"}, {"C:\\.C", "C:\\main.c", "C:\\x.exe.bak"}},
      {{".SO"}, {"C:\\libc.so"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.keys), c.expected) << c.keys.front();
  // No keys: every file, with or without an extension.
  EXPECT_EQ(Walk({}).size(), 13u);
}

TEST_F(WalkTest, HiddenFilesAndLinksToFilesAreCheckedFifosAndDirectoryLinksAreNot) {
  Touch(".hidden.exe");
  Touch("real/file.exe");
  Touch("outside/elsewhere.exe");
  ASSERT_EQ(symlink((Root() + "/real/file.exe").c_str(), (Root() + "/link.exe").c_str()), 0);
  ASSERT_EQ(symlink((Root() + "/outside").c_str(), (Root() + "/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((Root() + "/nowhere.exe").c_str(), (Root() + "/dangling.exe").c_str()), 0);
  ASSERT_EQ(mkfifo((Root() + "/pipe.exe").c_str(), 0600), 0);
  EXPECT_EQ(Walk({".EXE"}), (std::vector<std::string>{"C:\\.hidden.exe", "C:\\link.exe",
                                                      "C:\\outside\\elsewhere.exe",
                                                      "C:\\real\\file.exe"}));
}

TEST_F(WalkTest, NamesThatCannotBeCarriedAreReportedAndSkipped) {
  Touch("good.exe");
  Touch(std::string("bad\x01name.exe"));
  Touch("back\\slash.exe");
  Touch(std::string("baddir\x02/inside.exe"));
  Touch(std::string("ignored\x03.txt"));  // not asked for: not mentioned either
  ChannelCollector warnings(Channels::Process().Warnings());
  EXPECT_EQ(Walk({".EXE"}), (std::vector<std::string>{"C:\\good.exe"}));
  std::vector<std::string> lines = warnings.Stop();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "C:\\back\\slash.exe has a name that can not be checked.",
                       "C:\\bad?name.exe has a name that can not be checked.",
                       "C:\\baddir? has a name that can not be checked.",
                   }));
}

TEST_F(WalkTest, PathsOver255CharactersAreReportedAndNeverShortened) {
  // The drive and four directories of 60 characters fit; the second file does not.
  std::string rel;
  for (int i = 0; i < 4; ++i) rel += std::string(60, static_cast<char>('a' + i)) + "/";
  const std::string fits = rel + "ok.exe";                          // 3 + 244 + 6 = 253
  const std::string too_long = rel + std::string(10, 'n') + ".exe";  // 261
  Touch(fits);
  Touch(too_long);
  ChannelCollector warnings(Channels::Process().Warnings());
  std::vector<std::string> seen = Walk({".EXE"});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size(), 253u);
  const std::vector<std::string>& lines = warnings.Stop();
  ASSERT_EQ(lines.size(), 1u);
  // The reader shows the whole line: the path cut to leave room, and the reason.
  std::string system_path = "C:\\" + too_long;
  std::replace(system_path.begin(), system_path.end(), '/', '\\');
  const std::string text = " is longer than 255 characters and can not be checked.";
  EXPECT_EQ(lines[0], system_path.substr(0, 254 - text.size() - 3) + "..." + text);
}

TEST_F(WalkTest, ALineAboutAPathCutsThePathSoThatItsTextStillShows) {
  const std::string too_long = " is longer than 255 characters and can not be checked.";
  const std::string bad = " has a name that can not be checked.";
  const std::string long_path = "C:\\" + std::string(300, 'p');
  // A path whose line is exactly 254 characters long.
  const std::string fits = "C:\\" + std::string(254 - bad.size() - 3, 'q');
  EXPECT_EQ(TooLongLine(long_path), long_path.substr(0, 254 - too_long.size() - 3) + "..." + too_long);
  EXPECT_EQ(BadNameLine(long_path + "\x01"), long_path.substr(0, 254 - bad.size() - 3) + "..." + bad);
  EXPECT_EQ(BadNameLine(fits), fits + bad);
  EXPECT_EQ(BadNameLine(fits + "r"), fits.substr(0, fits.size() - 3) + "..." + bad);
  for (const std::string& line : {TooLongLine(long_path), BadNameLine(long_path), BadNameLine(fits)})
    EXPECT_EQ(line.size(), 254u);
}

TEST_F(WalkTest, AStopBeforeTheWalkOpensNoSearch) {
  struct CountingEnv : PosixEnv {
    using PosixEnv::PosixEnv;
    std::unique_ptr<DirectorySearch> FindFirst(std::string_view p, uint8_t m, int* e) override {
      ++searches;
      return PosixEnv::FindFirst(p, m, e);
    }
    int searches = 0;
  } counting(env_.env().Drives(), env_.Home() + "/");
  ScopedEnv scoped(&counting);
  Touch("a.exe");
  StopEvent().Post();
  EXPECT_TRUE(Walk({}).empty());
  EXPECT_EQ(counting.searches, 0);
}

TEST_F(WalkTest, AStopDuringAFileEndsTheWalkAfterThatFile) {
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 3; ++f) Touch("d" + std::to_string(d) + "/f" + std::to_string(f) + ".exe");
  DriveDatabase database('C', 0);
  std::vector<std::string> seen;
  ScanDirectory(database, "", [&](DriveDatabase&, const std::string& path) {
    seen.push_back(path);
    StopEvent().Post();
  });
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(WalkTest, ADirectoryOnAnotherFileSystemIsNotEntered) {
  // The platform reports st_dev; here one directory claims another file system.
  struct OtherDeviceEnv : PosixEnv {
    using PosixEnv::PosixEnv;
    std::unique_ptr<DirectorySearch> FindFirst(std::string_view p, uint8_t m, int* e) override {
      struct Search : DirectorySearch {
        std::unique_ptr<DirectorySearch> inner;
        bool Next(FoundEntry* entry) override {
          if (!inner->Next(entry)) return false;
          if (entry->name == "mnt") entry->device += 1;
          return true;
        }
      };
      auto inner = PosixEnv::FindFirst(p, m, e);
      if (!inner) return nullptr;
      auto s = std::make_unique<Search>();
      s->inner = std::move(inner);
      return s;
    }
  } other(env_.env().Drives(), env_.Home() + "/");
  ScopedEnv scoped(&other);
  Touch("mnt/proc.exe");
  Touch("home/user.exe");
  EXPECT_EQ(Walk({".EXE"}), (std::vector<std::string>{"C:\\home\\user.exe"}));
}

TEST_F(WalkTest, ADriveMappedToALinkedDirectoryIsWalked) {
  // A drive whose root is a link to a directory answers like any other; a walk that
  // found nothing there would make every file of the drive missing.
  Touch("sub/a.exe");
  const std::string link = env_.dir() / "linked";
  ASSERT_EQ(::symlink(Root().c_str(), link.c_str()), 0);
  DriveMap drives;
  drives.Set('L', link);
  PosixEnv linked(drives, env_.Home() + "/");
  ScopedEnv scoped(&linked);
  ASSERT_TRUE(linked.DriveAnswers('L'));
  DriveDatabase database('L', 0);
  std::vector<std::string> seen;
  ScanDirectory(database, "", [&](DriveDatabase&, const std::string& path) { seen.push_back(path); });
  EXPECT_EQ(seen, std::vector<std::string>{"L:\\sub\\a.exe"});
}

// Another user swaps a directory for a link to somewhere else between the listing of its
// parent and its own search: the walk does not follow it.
TEST_F(WalkTest, ADirectorySwappedForALinkAfterItsListingIsNotEntered) {
  Touch("sub/inner.exe");
  Touch("top.exe");
  const std::string elsewhere = env_.dir() / "elsewhere";
  WriteFile(elsewhere + "/secret.exe", "s");
  struct SwappingEnv : PosixEnv {
    using PosixEnv::PosixEnv;
    std::unique_ptr<DirectorySearch> FindFirst(std::string_view p, uint8_t m, int* e) override {
      if (p == "C:\\sub\\*" && !swapped) {
        swapped = true;
        EXPECT_EQ(::rename(root_sub.c_str(), (root_sub + ".real").c_str()), 0);
        EXPECT_EQ(::symlink(target.c_str(), root_sub.c_str()), 0);
      }
      return PosixEnv::FindFirst(p, m, e);
    }
    std::string root_sub, target;
    bool swapped = false;
  } swapping(env_.env().Drives(), env_.Home() + "/");
  swapping.root_sub = Root() + "/sub";
  swapping.target = elsewhere;
  ScopedEnv scoped(&swapping);
  ChannelCollector warnings(Channels::Process().Warnings());
  EXPECT_EQ(Walk({}), (std::vector<std::string>{"C:\\top.exe"}));
  EXPECT_TRUE(swapping.swapped);
  EXPECT_EQ(warnings.Stop(),
            std::vector<std::string>{"C:\\sub can not be searched. Error code: " + std::to_string(ELOOP)});
}

TEST_F(WalkTest, ExclusionPatternsMatchWholeDriveFormNames) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"C:\\var\\log\\syslog", "C:\\var\\log\\*", true},
      {"C:\\var\\log", "C:\\var\\log\\*", false},  // the directory itself: see below
      {"C:\\var\\logs\\x", "C:\\var\\log\\*", false},
      {"C:\\a\\__pycache__\\m.pyc", "*\\__pycache__\\*", true},
      {"C:\\a\\b\\c.txt", "C:\\*.txt", true},  // "*" runs across backslashes
      {"C:\\A.TXT", "C:\\*.txt", false},          // case-sensitive
      {"C:\\ab", "C:\\a?", true},
      {"C:\\a\xc3\xa9", "C:\\a?", true},  // "?" is one character, also of two bytes
      {"C:\\abc", "C:\\a?", false},
      {"C:\\x", "", false},
      {"C:\\aaa", "C:\\*a*a*a", true},
      {"C:\\aa", "C:\\*a*a*a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesExclusion(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;

  const Exclusions excludes({"C:\\var\\log\\*", "*\\cache\\*", "C:\\keep\\skip.exe"});
  EXPECT_TRUE(excludes.ExcludesDirectory("C:\\var\\log"));
  EXPECT_TRUE(excludes.ExcludesDirectory("C:\\x\\cache"));
  EXPECT_FALSE(excludes.ExcludesDirectory("C:\\var"));
  for (const char* name : {"var/log/a.exe", "var/log/deep/b.exe", "var/c.exe", "x/cache/d.exe", "keep/skip.exe",
                           "keep/other.exe"})
    Touch(name);
  // An excluded directory is not even searched (one that may not be listed says nothing).
  struct RecordingEnv : PosixEnv {
    using PosixEnv::PosixEnv;
    std::unique_ptr<DirectorySearch> FindFirst(std::string_view p, uint8_t m, int* e) override {
      searched.emplace_back(p);
      return PosixEnv::FindFirst(p, m, e);
    }
    std::vector<std::string> searched;
  } recording(env_.env().Drives(), env_.Home() + "/");
  ScopedEnv scoped(&recording);
  DriveDatabase database('C', 0);
  std::vector<std::string> seen;
  const WalkCount count = ScanDirectory(
      database, "", [&](DriveDatabase&, const std::string& path) { seen.push_back(path); }, excludes);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\keep\\other.exe", "C:\\var\\c.exe"}));
  EXPECT_EQ(count.found, 3u);  // what lies in excluded directories is never met
  EXPECT_EQ(count.eligible, 2u);
  for (const std::string& p : recording.searched)
    EXPECT_TRUE(p.find("log") == std::string::npos && p.find("cache") == std::string::npos) << p;
}

TEST_F(WalkTest, AMissingDriveRootFindsNothing) {
  DriveDatabase database('Q', 0);  // not mapped
  int visits = 0;
  ScanDirectory(database, "", [&](DriveDatabase&, const std::string&) { ++visits; });
  EXPECT_EQ(visits, 0);
}

}  // namespace
}  // namespace vk
