// The tree walk: which files it hands on, under which names, and when it stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "engine/reader.h"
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
  std::string Root() const { return env_.DriveRoot('C'); }
  void Touch(const std::string& rel) { WriteFile(Root() + "/" + rel, "x"); }

  // Walks drive C with the given extension keys; returns the names handed on, sorted.
  std::vector<std::string> Walk(const std::vector<std::string>& keys) {
    DriveDatabase database('C');
    for (const std::string& k : keys) database.AddExtension(k);
    std::vector<std::string> seen;
    ScanDirectory(context_, database, "",
                  [&](DriveDatabase&, const std::string& path) { seen.push_back(path); });
    std::sort(seen.begin(), seen.end());
    return seen;
  }

  TestEnv env_;
  Channels channels_;
  ChecksumReader reader_{ChecksumReader::ChooseReadBufferSize(0)};
  ScanContext context_{channels_, reader_};
};

// The walk hands the files on in the byte order of their full names, the database's
// order, whatever order the directory lists them in: a directory's files come where
// its name followed by "\\" sorts, so "a.exe" (".") and "a-b" ("-") come before the
// files in "a", and "a_z" ("_") after them.
TEST_F(WalkTest, FilesComeInTheByteOrderOfTheirFullNames) {
  for (const char* name : {"a_z.exe", "a/x.exe", "a.exe", "a/b/c.exe", "a-b.exe", "A.exe", "ab.exe",
                           "a/b.exe", "a/b.c/d.exe", "b.exe", "a/b/a.exe"})
    Touch(name);
  DriveDatabase database('C');
  std::vector<std::string> seen;
  ScanDirectory(context_, database, "",
                [&](DriveDatabase&, const std::string& path) { seen.push_back(path); });
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end(), NameLess);
  EXPECT_EQ(seen, sorted);
  EXPECT_EQ(seen.size(), 11u);
}

TEST_F(WalkTest, TheExtensionIsThePartAfterTheLastFullStopUpperCasedForTheComparisonOnly) {
  for (const char* name :
       {"a.exe", "B.EXE", "Mixed.Exe", "EXE", "x.exe.bak", "index.html", "main.c", ".C", "noext",
        "sub/Deep.EXE", "libc.so", "libc.so.6", "dir.so/inside"})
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
  EXPECT_EQ(Walk({".EXE"}),
            (std::vector<std::string>{"C:\\.hidden.exe", "C:\\link.exe",
                                      "C:\\outside\\elsewhere.exe", "C:\\real\\file.exe"}));
}

// Any byte but "/" and NUL may be in a host name: each name is handed on, in drive
// form with a host "\" as "/", and that name leads back to the same file.
TEST_F(WalkTest, EveryNameIsHandedOnInDriveFormAndLeadsBackToItsFile) {
  for (const std::string& name :
       {std::string("good.exe"), std::string("bad\x01name.exe"), std::string("back\\slash.exe"),
        std::string("tab\tnew\nline\x7f.exe"), std::string("not\xff\xfeutf8.exe"),
        std::string("dir\\with\x02/inside.exe"), std::string("\\lead\\.exe")})
    Touch(name);
  ChannelCollector warnings(channels_.Warnings());
  const std::vector<std::string> seen = Walk({".EXE"});
  EXPECT_EQ(warnings.Stop(), std::vector<std::string>{});
  EXPECT_EQ(seen,
            (std::vector<std::string>{"C:\\/lead/.exe", "C:\\back/slash.exe", "C:\\bad\x01name.exe",
                                      "C:\\dir/with\x02\\inside.exe", "C:\\good.exe",
                                      "C:\\not\xff\xfeutf8.exe", "C:\\tab\tnew\nline\x7f.exe"}));
  for (const std::string& name : seen) {
    EXPECT_TRUE(Env::Get().Stat(name).is_file) << name;
    EXPECT_EQ(Env::Get().Drives().ToDriveForm(Env::Get().HostPath(name)), name);
  }
}

// Creates (or with remove, removes) a file at the end of dirs below root, one level at
// a time: the whole path may be too long for a single call, and for the removal of
// the test's directory.
void Deep(const std::string& root, const std::vector<std::string>& dirs, const std::string& file,
          bool remove = false) {
  int fd = open(root.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const std::string& d : dirs) {
    ASSERT_TRUE(remove || mkdirat(fd, d.c_str(), 0755) == 0 || errno == EEXIST) << d;
    const int next = openat(fd, d.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  const int f = remove ? unlinkat(fd, file.c_str(), 0)
                       : openat(fd, file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  close(fd);
  ASSERT_GE(f, 0);
  if (!remove) close(f);
}

TEST_F(WalkTest, PathsUpToTheHostsLimitAreHandedOnLongerOnesAreReportedNeverShortened) {
  // 19 directories of 200 characters: the drive form of their path is 2 + 19 * 201
  // = 3821 characters, and a file of 100 characters there fits; below one more such
  // directory (4022 characters) it does not.
  std::vector<std::string> dirs(19, std::string(200, 'd'));
  const std::string file = std::string(100, 'f') + ".exe";
  Deep(Root(), dirs, file);
  std::string prefix = "C:";
  for (const std::string& d : dirs) prefix += "\\" + d;
  dirs.push_back(std::string(200, 'e'));
  Deep(Root(), dirs, file);
  ChannelCollector warnings(channels_.Warnings());
  const std::vector<std::string> seen = Walk({".EXE"});
  EXPECT_EQ(seen, (std::vector<std::string>{prefix + "\\" + file}));
  const std::vector<std::string>& lines = warnings.Stop();
  ASSERT_EQ(lines.size(), 1u);
  // The line shows the path cut to leave room for the reason.
  const std::string text = " is longer than 4096 characters and can not be checked.";
  EXPECT_EQ(lines[0], prefix.substr(0, 254 - text.size() - 3) + "..." + text);
  Deep(Root(), dirs, file, /*remove=*/true);
}

TEST_F(WalkTest, ALineAboutAPathCutsThePathSoThatItsTextStillShows) {
  const std::string text = " can not be searched. Error code: 13";
  const std::string long_path = "C:\\" + std::string(300, 'p');
  // A path whose line is exactly 254 characters long.
  const std::string fits = "C:\\" + std::string(254 - text.size() - 3, 'q');
  EXPECT_EQ(SearchErrorLine(long_path, 13),
            long_path.substr(0, 254 - text.size() - 3) + "..." + text);
  EXPECT_EQ(SearchErrorLine(fits, 13), fits + text);
  EXPECT_EQ(SearchErrorLine(fits + "r", 13), fits.substr(0, fits.size() - 3) + "..." + text);
  for (const std::string& line :
       {TooLongLine(long_path), SearchErrorLine(long_path, 13), SearchErrorLine(fits, 13)})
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
  context_.stop().Post();
  EXPECT_TRUE(Walk({}).empty());
  EXPECT_EQ(counting.searches, 0);
}

TEST_F(WalkTest, AStopDuringAFileEndsTheWalkAfterThatFile) {
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 3; ++f) Touch("d" + std::to_string(d) + "/f" + std::to_string(f) + ".exe");
  DriveDatabase database('C');
  std::vector<std::string> seen;
  ScanDirectory(context_, database, "", [&](DriveDatabase&, const std::string& path) {
    seen.push_back(path);
    context_.stop().Post();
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
  DriveDatabase database('L');
  std::vector<std::string> seen;
  ScanDirectory(context_, database, "",
                [&](DriveDatabase&, const std::string& path) { seen.push_back(path); });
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
  ChannelCollector warnings(channels_.Warnings());
  EXPECT_EQ(Walk({}), (std::vector<std::string>{"C:\\top.exe"}));
  EXPECT_TRUE(swapping.swapped);
  EXPECT_EQ(warnings.Stop(), std::vector<std::string>{"C:\\sub can not be searched. Error code: " +
                                                      std::to_string(ELOOP)});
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
      {"C:\\A.TXT", "C:\\*.txt", false},       // case-sensitive
      {"C:\\ab", "C:\\a?", true},
      {"C:\\a\xc3\xa9", "C:\\a?", true},  // "?" is one character, also of two bytes
      {"C:\\abc", "C:\\a?", false},
      {"C:\\x", "", false},
      {"C:\\aaa", "C:\\*a*a*a", true},
      {"C:\\aa", "C:\\*a*a*a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesExclusion(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;

  const Exclusions excludes({"C:\\var\\log\\*", "*\\cache\\*", "C:\\keep\\skip.exe"});
  EXPECT_TRUE(excludes.ExcludesDirectory("C:\\var\\log"));
  EXPECT_TRUE(excludes.ExcludesDirectory("C:\\x\\cache"));
  EXPECT_FALSE(excludes.ExcludesDirectory("C:\\var"));
  for (const char* name : {"var/log/a.exe", "var/log/deep/b.exe", "var/c.exe", "x/cache/d.exe",
                           "keep/skip.exe", "keep/other.exe"})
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
  DriveDatabase database('C');
  std::vector<std::string> seen;
  const WalkCount count = ScanDirectory(
      context_, database, "",
      [&](DriveDatabase&, const std::string& path) { seen.push_back(path); }, excludes);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\keep\\other.exe", "C:\\var\\c.exe"}));
  EXPECT_EQ(count.found, 3u);  // what lies in excluded directories is never met
  EXPECT_EQ(count.eligible, 2u);
  for (const std::string& p : recording.searched)
    EXPECT_TRUE(p.find("log") == std::string::npos && p.find("cache") == std::string::npos) << p;
}

TEST_F(WalkTest, AMissingDriveRootFindsNothing) {
  DriveDatabase database('Q');  // not mapped
  ChannelCollector warnings(channels_.Warnings());
  int visits = 0;
  ScanDirectory(context_, database, "", [&](DriveDatabase&, const std::string&) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(warnings.Stop(), std::vector<std::string>{"Q: can not be searched. Error code: 2"});
}

}  // namespace
}  // namespace vk
