#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/cpus.h"
#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::FaultEnv;
using testing::ReadFile;
using testing::TestEnv;
using testing::WriteFile;

// What a search finds, each entry as `describe` tells it, sorted.
std::vector<std::string> Search(std::string_view pattern, uint8_t mask,
                                std::string (*describe)(const FoundEntry&)) {
  std::vector<std::string> found;
  auto search = Env::Get().FindFirst(pattern, mask);
  FoundEntry e;
  while (search && search->Next(&e)) found.push_back(describe(e));
  std::sort(found.begin(), found.end());
  return found;
}

// Names, directories with a "/".
std::vector<std::string> SearchNames(std::string_view pattern, uint8_t mask = kAttrSearchAll) {
  return Search(pattern, mask, [](const FoundEntry& e) {
    return e.name + ((e.attributes & kAttrDirectory) ? "/" : "");
  });
}

// One usable CPU still gets the workers' lanes; only VARKOLEN_JOBS=1 asks for the one
// thread. The affinity is the calling thread's, so a thread pinned to one CPU sees one.
TEST(ChecksumWorkerCountTest, OneCpuGetsTwoWorkersUnlessOneIsAskedFor) {
  struct Case {
    const char* jobs;  // null: unset
    int want;
  };
  for (const Case c : {Case{nullptr, 2}, Case{"1", 1}, Case{"3", 3}, Case{"0", 2}, Case{"x", 2}}) {
    SCOPED_TRACE(c.jobs ? c.jobs : "unset");
    testing::ScopedVariable jobs("VARKOLEN_JOBS", c.jobs);
    int cpus = 0, workers = 0;
    testing::RunOnOneCpu([&] {
      cpus = UsableCpuCount();
      workers = ChecksumWorkerCount();
    });
    EXPECT_EQ(cpus, 1);
    EXPECT_EQ(workers, c.want);
  }
}

// Links are judged by what they point to: the one to a regular file is listed, while the one to a
// directory, the one to nothing and the fifo stay out, under a wildcard and under their exact
// names alike.
TEST(PosixEnvTest, SearchShowsOnlyRealDirectoriesAndRegularFiles) {
  TestEnv t;
  const std::string c = t.DriveRoot();
  WriteFile(c + "/File.EXE", "x");
  WriteFile(c + "/.hidden", "x");
  testing::MakeDirs(c + "/Sub");
  ASSERT_EQ(mkfifo((c + "/fifo").c_str(), 0600), 0);
  // Relative targets resolve from the directory that holds the link, so the working directory of
  // the test run does not matter.
  ASSERT_EQ(symlink("File.EXE", (c + "/tofile").c_str()), 0);
  ASSERT_EQ(symlink("Sub", (c + "/todir").c_str()), 0);
  ASSERT_EQ(symlink("missing", (c + "/dangling").c_str()), 0);

  // The expected order is that of the bytes: "." sorts before capitals, and capitals before small
  // letters.
  EXPECT_EQ(SearchNames("C:\\*"),
            (std::vector<std::string>{".hidden", "File.EXE", "Sub/", "tofile"}));
  // A wildcard ignores case, so "*.exe" finds File.EXE. It is matched against the link's own name,
  // not its target's, so tofile is missing here.
  EXPECT_EQ(SearchNames("C:\\*.exe"), (std::vector<std::string>{"File.EXE"}));
  // Without the directory and hidden bits those entries stay out, as on the original.
  EXPECT_EQ(SearchNames("C:\\*", kAttrReadOnly | kAttrArchive),
            (std::vector<std::string>{"File.EXE", "tofile"}));
  // An exact name is one stat, case kept.
  EXPECT_EQ(SearchNames("C:\\File.EXE"), (std::vector<std::string>{"File.EXE"}));
  EXPECT_TRUE(SearchNames("C:\\file.exe").empty());
  EXPECT_TRUE(SearchNames("C:\\fifo").empty());
  EXPECT_TRUE(SearchNames("C:\\todir").empty());

  // A directory that does not exist gives a null search and an error code, unlike a search that
  // merely finds nothing.
  int error = 0;
  EXPECT_EQ(Env::Get().FindFirst("C:\\nodir\\*", kAttrSearchAll, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

// A search learns the sizes of links' targets; asked for sizes, of every regular file
// too, also of one searched by its exact name.
TEST(PosixEnvTest, ASearchWithSizesTellsTheSizeOfEveryFile) {
  TestEnv t;
  const std::string c = t.DriveRoot();
  WriteFile(c + "/five", "12345");
  WriteFile(c + "/empty", "");
  testing::MakeDirs(c + "/Sub");
  ASSERT_EQ(symlink("five", (c + "/link").c_str()), 0);
  auto sizes = [](std::string_view pattern, uint8_t mask) {
    return Search(pattern, mask,
                  [](const FoundEntry& e) { return e.name + " " + std::to_string(e.size); });
  };
  EXPECT_EQ(sizes("C:\\*", kAttrSearchAll),
            (std::vector<std::string>{"Sub 0", "empty 0", "five 0", "link 5"}));
  EXPECT_EQ(sizes("C:\\*", kAttrSearchAll | kSearchWithSizes),
            (std::vector<std::string>{"Sub 0", "empty 0", "five 5", "link 5"}));
  EXPECT_EQ(sizes("C:\\five", kAttrSearchAll | kSearchWithSizes),
            (std::vector<std::string>{"five 5"}));
}

// A colon is a drive separator only right after the drive letter; Linux names may hold one.
TEST(PosixEnvTest, AColonInANameIsPartOfTheName) {
  TestEnv t;
  const std::string c = t.DriveRoot();
  WriteFile(c + "/backup-08:00.tar", "x");
  WriteFile(c + "/Sub/x:y.EXE", "x");
  EXPECT_EQ(SearchNames("C:\\backup-08:00.tar"), std::vector<std::string>{"backup-08:00.tar"});
  EXPECT_EQ(SearchNames("C:\\backup-08:*"), std::vector<std::string>{"backup-08:00.tar"});
  // "x:" looks like a drive here, but it follows a backslash and so belongs to the name.
  EXPECT_EQ(SearchNames("C:\\Sub\\x:*.exe"), std::vector<std::string>{"x:y.EXE"});
  EXPECT_EQ(SearchNames(c + "/Sub/x:y.EXE"), std::vector<std::string>{"x:y.EXE"});
  // The drive's own colon still separates: "C:*" is the drive's root.
  EXPECT_EQ(SearchNames("C:*.tar"), std::vector<std::string>{"backup-08:00.tar"});
}

// Opening a fifo that has no writer would normally block, so the refusal has to come without
// waiting for one. The missing file and the directory have error codes of their own, which callers
// can tell apart.
TEST(PosixEnvTest, OpenForReadRefusesAnythingButRegularFiles) {
  TestEnv t;
  const std::string c = t.DriveRoot();
  WriteFile(c + "/data", "hello");
  ASSERT_EQ(mkfifo((c + "/fifo").c_str(), 0600), 0);
  std::unique_ptr<ReadableFile> f;
  EXPECT_EQ(Env::Get().OpenForRead("C:\\missing", &f), ENOENT);
  EXPECT_NE(Env::Get().OpenForRead("C:\\fifo", &f), 0);  // must not hang either
  EXPECT_EQ(Env::Get().OpenForRead("C:\\", &f), EISDIR);
  ASSERT_EQ(Env::Get().OpenForRead("C:\\data", &f), 0);
  EXPECT_EQ(f->Size(), 5u);
  // Zero is what a time that can not be packed gives; a file written just now must have a real
  // one.
  EXPECT_NE(f->PackedTime(), 0u);
  char buf[16];
  size_t got = 0;
  EXPECT_EQ(f->Read(buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "hello");
  // The end of the file is a successful read of zero bytes, not an error.
  EXPECT_EQ(f->Read(buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f->Close(), 0);
}

// What another user may plant on the way to a drive's file, read as root: a link (as
// the name or as a directory swapped in on its way) opens only a regular file on the
// file system of the name's directory, and only one of its own, or any when root owns
// the link.
TEST(PosixEnvTest, OpenForReadFollowsPlantedLinksOnlyToWhatTheirOwnerMayShow) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr int kUser = 54321;
  TestEnv t;
  const std::string c = t.DriveRoot();
  const std::string outside = t.dir() / "outside";
  WriteFile(outside + "/shadow.exe", "root's secret");
  ASSERT_EQ(chmod((outside + "/shadow.exe").c_str(), 0600), 0);
  WriteFile(outside + "/mine.exe", "the user's own");
  ASSERT_EQ(chown((outside + "/mine.exe").c_str(), kUser, kUser), 0);
  ASSERT_EQ(mkfifo((outside + "/fifo").c_str(), 0666), 0);
  WriteFile(c + "/x/shadow.exe", "a file of the user's");
  ASSERT_EQ(rename((c + "/x").c_str(), (c + "/x.listed").c_str()), 0);  // listed, then swapped
  struct Case {
    const char* name;  // the drive's name
    const char* link;  // the link made, relative to the drive's root
    std::string target;
    int owner;
    int error;
  } cases[] = {
      {"C:\\x\\shadow.exe", "x", outside, kUser, EACCES},  // a directory swapped for a link
      {"C:\\x\\shadow.exe", "x", outside, 0, 0},           // root's own link leads on
      {"C:\\secret.exe", "secret.exe", outside + "/shadow.exe", kUser, EACCES},
      {"C:\\mine.exe", "mine.exe", outside + "/mine.exe", kUser, 0},
      {"C:\\version.exe", "version.exe", "/proc/version", 0, EXDEV},
      {"C:\\fifo.exe", "fifo.exe", outside + "/fifo", 0, EINVAL},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name + std::string(" owner ") + std::to_string(k.owner));
    const std::string link = c + "/" + k.link;
    ASSERT_EQ(symlink(k.target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), k.owner, k.owner), 0);
    std::unique_ptr<ReadableFile> f;
    EXPECT_EQ(Env::Get().OpenForRead(k.name, &f), k.error);
    EXPECT_EQ(f != nullptr, k.error == 0);
    ASSERT_EQ(unlink(link.c_str()), 0);
  }
}

// An integrity check leaves access times alone; where the host does not allow that to a
// reader who does not own the file, the file is read all the same.
TEST(PosixEnvTest, ReadingLeavesTheAccessTimeAlone) {
  TestEnv t;
  const std::string host = t.DriveRoot() + "/data";
  WriteFile(host, std::string(10000, 'x'));
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  // An access time before the last write: relatime would renew it on the next read.
  const struct timespec times[2] = {{st.st_mtim.tv_sec - 86400, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  const auto read_all = [](std::string_view name) {
    std::unique_ptr<ReadableFile> f;
    if (Env::Get().OpenForRead(name, &f) != 0) return false;
    char buf[4096];
    size_t got = 0;
    do {
      if (f->Read(buf, sizeof buf, &got) != 0) return false;
    } while (got == sizeof buf);
    return f->Close() == 0;
  };
  ASSERT_TRUE(read_all("C:\\data"));
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);

  if (geteuid() != 0) return;
  // Another user may read the file but not keep its access time.
  for (const std::string& dir : {t.dir().path(), t.DriveRoot()})
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(seteuid(65534) == 0 && read_all("C:\\data") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The size tells whether the link was followed: the target holds 3 bytes, while the link itself
// would have size 1, the length of "f".
TEST(PosixEnvTest, StatFollowsLinksToFilesAndReportsDevices) {
  TestEnv t;
  const std::string c = t.DriveRoot();
  WriteFile(c + "/f", "abc");
  ASSERT_EQ(symlink("f", (c + "/l").c_str()), 0);
  PathInfo file = Env::Get().Stat("C:\\l");
  EXPECT_TRUE(file.exists);
  EXPECT_TRUE(file.is_file);
  EXPECT_FALSE(file.is_directory);
  EXPECT_EQ(file.size, 3u);
  PathInfo dir = Env::Get().Stat("C:\\");
  EXPECT_TRUE(dir.is_directory);
  EXPECT_NE(dir.device, 0u);
  EXPECT_FALSE(Env::Get().Stat("C:\\none").exists);
}

// The second open must keep the first line and write after it. The line ends reach the disk as
// they were given, with no translation.
TEST(PosixEnvTest, WritesAppendAndTruncate) {
  TestEnv t;
  std::unique_ptr<WritableFile> f;
  ASSERT_EQ(Env::Get().OpenForWrite("C:\\out.txt", WriteMode::kTruncate, &f), 0);
  EXPECT_EQ(f->Write("one\r\n"), 0);
  EXPECT_EQ(f->Close(), 0);
  ASSERT_EQ(Env::Get().OpenForWrite("C:\\out.txt", WriteMode::kAppend, &f), 0);
  EXPECT_EQ(f->Write("two\r\n"), 0);
  f.reset();  // the destructor flushes and closes
  EXPECT_EQ(ReadFile(t.DriveRoot() + "/out.txt"), "one\r\ntwo\r\n");
}

TEST(PosixEnvTest, CreateNewRefusesAnExistingFileAndALink) {
  TestEnv t;
  const std::string target = t.DriveRoot() + "/target.txt";
  WriteFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (t.DriveRoot() + "/link.tmp").c_str()), 0);
  ASSERT_EQ(
      symlink((t.DriveRoot() + "/nowhere").c_str(), (t.DriveRoot() + "/dangling.tmp").c_str()), 0);
  std::unique_ptr<WritableFile> f;
  for (const char* name : {"C:\\target.txt", "C:\\link.tmp", "C:\\dangling.tmp"}) {
    EXPECT_EQ(Env::Get().OpenForWrite(name, WriteMode::kCreateNew, &f), EEXIST) << name;
    EXPECT_EQ(f, nullptr);
  }
  EXPECT_EQ(ReadFile(target), "keep");
  EXPECT_FALSE(std::filesystem::exists(t.DriveRoot() + "/nowhere"));
  ASSERT_EQ(Env::Get().OpenForWrite("C:\\fresh.txt", WriteMode::kCreateNew, &f), 0);
  EXPECT_EQ(f->Write("new"), 0);
  f.reset();
  EXPECT_EQ(ReadFile(t.DriveRoot() + "/fresh.txt"), "new");
}

// /dev/full accepts an open but fails writes with ENOSPC. The 200 KB are meant to be too much to
// sit in a buffer, so the error has to come from Write itself and not first from Close.
TEST(PosixEnvTest, DiskFullSurfacesAsAnError) {
  TestEnv t;
  std::unique_ptr<WritableFile> f;
  ASSERT_EQ(Env::Get().OpenForWrite("/dev/full", WriteMode::kAppend, &f), 0);
  std::string big(200 * 1024, 'x');
  EXPECT_EQ(f->Write(big), ENOSPC);
}

// Takes one file through three writers: one that commits, one whose disk fills up and one dropped
// without a commit. The old contents must survive the last two.
TEST(AtomicFileWriterTest, ReplacesWholeOrLeavesTheOldFile) {
  TestEnv t;
  const std::string host = t.DriveRoot() + "/db.dat";
  WriteFile(host, "old contents");
  {
    AtomicFileWriter w("C:\\db.dat");
    EXPECT_EQ(w.Write("new"), 0);
    EXPECT_EQ(ReadFile(host), "old contents");  // nothing visible before the commit
    EXPECT_EQ(w.Commit(), 0);
  }
  EXPECT_EQ(ReadFile(host), "new");

  // A disk that fills up after four bytes.
  FaultEnv full(t.env());
  // "abc" takes three of the four bytes and succeeds; "defgh" would bring the total to eight and
  // fails. Commit must then return that same error instead of putting a partial file in place.
  full.Every().write_error_after = 4;
  {
    AtomicFileWriter w("C:\\db.dat", full);
    EXPECT_EQ(w.Write("abc"), 0);
    EXPECT_EQ(w.Write("defgh"), ENOSPC);
    EXPECT_EQ(w.Commit(), ENOSPC);
  }
  EXPECT_EQ(ReadFile(host), "new");
  // No temporary file is left behind, committed or not.
  {
    AtomicFileWriter w("C:\\db.dat");
    EXPECT_EQ(w.Write("abandoned"), 0);
  }
  // Searching with the full mask also shows hidden entries, so a leftover whose name starts with a
  // dot would be seen. The list covers what the three writers above left.
  auto search = Env::Get().FindFirst("C:\\*", kAttrSearchAll);
  FoundEntry e;
  std::vector<std::string> names;
  while (search->Next(&e)) names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"db.dat"});
}

// A file put in place of another starts with an owner and mode of its own, so those of the old one
// have to be carried over. Three different modes make sure that no fixed default can pass.
TEST(AtomicFileWriterTest, TheNewFileKeepsTheOwnerAndPermissionsOfTheOldOne) {
  TestEnv t;
  const std::string host = t.DriveRoot() + "/private.dat";
  for (mode_t mode : {0600, 0640, 0604}) {
    WriteFile(host, "old");
    ASSERT_EQ(chmod(host.c_str(), mode), 0);
    // Another owner, as a user's file has when root's nightly run rewrites it.
    const bool root = geteuid() == 0;
    // Giving a file to another owner needs root; without it, the mode and the contents are still
    // checked.
    if (root) {
      ASSERT_EQ(chown(host.c_str(), 4321, 4321), 0);
    }
    {
      AtomicFileWriter w("C:\\private.dat");
      EXPECT_EQ(w.Write("new"), 0);
      EXPECT_EQ(w.Commit(), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4321u);
    }
    EXPECT_EQ(ReadFile(host), "new");
  }
}

// Replacing the name that was passed in would turn the link into a regular file and leave the real
// one stale. So the link is examined with lstat, its target with stat, and the target's directory
// is searched for leftovers.
TEST(AtomicFileWriterTest, ALinkIsWrittenThroughAndStaysALink) {
  TestEnv t;
  const std::string kept = t.DriveRoot() + "/elsewhere/DEFAULT.PRF";
  const std::string link = t.DriveRoot() + "/DEFAULT.PRF";
  WriteFile(kept, "old");
  ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
  ASSERT_EQ(symlink("elsewhere/DEFAULT.PRF", link.c_str()), 0);
  {
    AtomicFileWriter w("C:\\DEFAULT.PRF");
    EXPECT_EQ(w.Write("new"), 0);
    EXPECT_EQ(w.Commit(), 0);
  }
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(kept), "new");
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(SearchNames("C:\\elsewhere\\*"), std::vector<std::string>{"DEFAULT.PRF"});
}

TEST(PosixEnvTest, DriveAnswersOnlyForExistingDirectories) {
  TestEnv t;
  EXPECT_TRUE(Env::Get().DriveAnswers('C'));
  EXPECT_FALSE(Env::Get().DriveAnswers('D'));
  // This environment is used directly and does not replace the one behind Env::Get(). Drive E has
  // a root in its map, yet must not answer, because that directory does not exist.
  PosixEnv missing(DriveMap::Parse("E=/nonexistent/root"), "/tmp/");
  EXPECT_FALSE(missing.DriveAnswers('E'));
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

TEST(MountTableTest, ListsAMountPointByItsSecondField) {
  const std::string table =
      "# /srv was on /dev/sdb1\n"
      "UUID=abc /          ext4 errors=remount-ro 0 1\n"
      "\t/dev/sdb1\t/srv/data/\text4 defaults 0 2\n"
      "server:/export /mnt/with\\040blank nfs defaults 0 0\n"
      "/dev/sdc1 none swap sw 0 0\n";
  struct Case {
    const char* dir;
    bool listed;
  } cases[] = {
      {"/srv/data", true},       {"/srv/data/", true},
      {"/mnt/with blank", true}, {"/", true},
      {"/srv", false},           {"/dev/sdb1", false},
      {"ext4", false},           {"/mnt/with\\040blank", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MountTableLists(table, c.dir), c.listed) << c.dir;
  EXPECT_FALSE(MountTableLists("# /srv/data\n", "/srv/data"));
}

}  // namespace
}  // namespace vk
