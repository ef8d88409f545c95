// Files taken by a name someone gave: outputs a planted link can not redirect, private
// temporary files, small files read within bounds, lock files and program directories
// of another user.
#include "platform/named_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/file_lock.h"
#include "platform/program_directory.h"
#include "platform/update_file.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::MakeDirs;
using testing::Nobody;
using testing::PlantLinkAsNobody;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Uses lstat, so a link is described itself and not what it leads to. The mask keeps the set-id
// and sticky bits, so a stray one would break a comparison with 0600. A path that can not be
// looked up gives 0, which matches none of the modes expected here.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Opens, writes and closes in one go and returns the first error, or 0. The result of Close counts
// too, since a write error may show up only there. On an early return the unique_ptr disposes of
// the file.
int Write(std::string_view path, WriteMode mode, std::string_view text) {
  std::unique_ptr<WritableFile> file;
  if (int e = Env::Get().OpenForWrite(path, mode, &file)) return e;
  if (int e = file->Write(text)) return e;
  return file->Close();
}

// ---- small files read whole ----

TEST(BoundedReadTest, OnlyARegularFileWithinTheLimitIsRead) {
  TempDir dir;
  WriteFile(dir / "small", "C=/srv\n");
  // 64 bytes is the limit passed below: a file of exactly that size is still read whole, and one
  // byte more gives EFBIG.
  WriteFile(dir / "exact", std::string(64, 'x'));
  WriteFile(dir / "over", std::string(65, 'x'));
  WriteFile(dir / "empty", "");
  MakeDirs(dir / "directory");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  // A link to a device that never ends. The EINVAL expected for it shows that the type of the
  // link's target decides, not that of the link.
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  struct Case {
    std::string path;
    int error;
    std::string text;
    int check_error;  // what a look without the read can tell
  };
  const Case cases[] = {
      {dir / "small", 0, "C=/srv\n", 0},
      {dir / "exact", 0, std::string(64, 'x'), 0},
      {dir / "over", EFBIG, "", EFBIG},
      {dir / "empty", 0, "", 0},
      {dir / "directory", EISDIR, "", EISDIR},
      {dir / "fifo", EINVAL, "", EINVAL},
      {dir / "zero", EINVAL, "", EINVAL},
      {dir / "missing", ENOENT, "", ENOENT},
      // Files of /proc say they are empty; what they hold still counts.
      {"/proc/self/status", EFBIG, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts out filled, so the rows that fail also prove that the text is emptied on an error and
    // not left as it was.
    std::string text = "stale";
    EXPECT_EQ(ReadBoundedFile(c.path, 64, &text), c.error);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(CheckBoundedFile(c.path, 64), c.check_error);
  }
}

// ---- outputs a user names ----

// A directory that another user owns, in which that user has put a link named like the
// output to a file of root's.
class PlantedLinkTest : public ::testing::Test {
 protected:
  // The victim is written first, so that the link has a real file to endanger. An empty result
  // from the helper means that the link could not be planted; a skip in SetUp keeps the test body
  // from running.
  void SetUp() override {
    WriteFile(Victim(), "root's own\n");
    ASSERT_EQ(chmod(Victim().c_str(), 0600), 0);
    if (PlantLinkAsNobody(dir_.path(), "out.txt", Victim()).empty())
      GTEST_SKIP() << "needs root and the user nobody";
  }
  std::string Theirs() const { return dir_ / "theirs"; }
  std::string Planted() const { return dir_ / "theirs/out.txt"; }
  std::string Victim() const { return dir_ / "victim"; }
  // A truncating open through the link would empty the file even if nothing were written after it,
  // so the contents are compared as well as the mode.
  void ExpectVictimUntouched() {
    EXPECT_EQ(ReadFile(Victim()), "root's own\n");
    EXPECT_EQ(ModeOf(Victim()), 0600u);
  }

  TempDir dir_;
};

TEST_F(PlantedLinkTest, NamedOutputsRefuseTheLinkAndLeaveTheVictimAlone) {
  for (WriteMode mode : {WriteMode::kNamedTruncate, WriteMode::kNamedAppend}) {
    EXPECT_EQ(Write(Planted(), mode, "planted"), EACCES) << static_cast<int>(mode);
  }
  std::unique_ptr<UpdatableFile> table;
  EXPECT_EQ(Env::Get().OpenForUpdate(Planted(), &table), EACCES);
  ExpectVictimUntouched();
  // A link of root's that leads to theirs is no way round it.
  std::filesystem::create_symlink(Planted(), dir_ / "mine");
  // Two links in a row: "mine" belongs to root, but the next one, theirs/out.txt, belongs to
  // nobody. Looking only at the owner of the first link would let this write reach the victim.
  EXPECT_EQ(Write(dir_ / "mine", WriteMode::kNamedTruncate, "via mine"), EACCES);
  ExpectVictimUntouched();
}

TEST_F(PlantedLinkTest, ALinkOfTheUsersOwnIsWrittenThrough) {
  const std::string mine = Theirs() + "/mine.txt";
  // The test makes this link itself, so it is root's although it lies in the other user's
  // directory. Its target does not exist yet: the first write has to create kept.txt through the
  // link.
  std::filesystem::create_symlink("../kept.txt", mine);  // relative to the link's directory
  ASSERT_EQ(Write(mine, WriteMode::kNamedTruncate, "one\n"), 0);
  ASSERT_EQ(Write(mine, WriteMode::kNamedAppend, "two\n"), 0);
  EXPECT_EQ(ReadFile(dir_ / "kept.txt"), "one\ntwo\n");
  EXPECT_TRUE(std::filesystem::is_symlink(mine));
}

// /dev/stdout leads to /proc/self/fd/1, which no path behind it reaches for a pipe.
TEST(NamedOutputTest, TheProcessesOwnDescriptorsServe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string name = "/proc/self/fd/" + std::to_string(fds[1]);
  EXPECT_EQ(Write(name, WriteMode::kNamedAppend, "through the pipe"), 0);
  // With the last write end closed, the read below returns 0 if nothing arrived, where it would
  // otherwise block. The text is 16 bytes long, and the zeroed buffer ends it for the string
  // comparison.
  close(fds[1]);
  char buffer[64] = {};
  EXPECT_EQ(read(fds[0], buffer, sizeof buffer), 16);
  close(fds[0]);
  EXPECT_STREQ(buffer, "through the pipe");
}

TEST(NamedOutputTest, ANewFileIsPrivateToRootAndAnOldOneKeepsItsMode) {
  if (geteuid() != 0) GTEST_SKIP() << "the mode of a root process's files";
  TempDir dir;
  // Under a common umask of 022 a plain creation with 0666 would give 0644, so 0600 shows that the
  // narrower mode was asked for.
  ASSERT_EQ(Write(dir / "report.txt", WriteMode::kNamedTruncate, "r"), 0);
  EXPECT_EQ(ModeOf(dir / "report.txt"), 0600u);
  ASSERT_EQ(Write(dir / "appended.txt", WriteMode::kNamedAppend, "a"), 0);
  EXPECT_EQ(ModeOf(dir / "appended.txt"), 0600u);
  std::unique_ptr<UpdatableFile> table;
  ASSERT_EQ(Env::Get().OpenForUpdate(dir / "table.dbf", &table), 0);
  ASSERT_EQ(table->Close(), 0);
  EXPECT_EQ(ModeOf(dir / "table.dbf"), 0600u);
  WriteFile(dir / "shared.txt", "old");
  ASSERT_EQ(chmod((dir / "shared.txt").c_str(), 0644), 0);
  ASSERT_EQ(Write(dir / "shared.txt", WriteMode::kNamedTruncate, "new"), 0);
  EXPECT_EQ(ModeOf(dir / "shared.txt"), 0644u);
  EXPECT_EQ(ReadFile(dir / "shared.txt"), "new");
}

// ---- temporary files of a save ----

// The temporary file beside the target while the writer fills it.
std::string TemporaryOf(const std::string& dir) {
  // Directory order is unspecified and the first match wins, so this is reliable only while a
  // single save is under way in the directory. Without a match the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return entry.path();
  }
  return {};
}

TEST(AtomicWriteModeTest, TheTemporaryFileIsPrivateUntilItIsComplete) {
  TempDir dir;
  WriteFile(dir / "shared.prf", "old");
  ASSERT_EQ(chmod((dir / "shared.prf").c_str(), 0644), 0);
  struct Case {
    std::string name;
    unsigned new_file_mode;
    unsigned final_mode;
  };
  // A new_file_mode of 0 leaves the mode to the umask: with 022 the finished new.prf has 0666 &
  // ~022 = 0644.
  const Case cases[] = {
      {"VRKDB_C.DAT", kPrivateFileMode, 0600},
      {"new.prf", 0, 0666 & ~ProcessUmask()},
      {"shared.prf", kPrivateFileMode, 0644},  // an existing file keeps its mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtomicFileWriter writer(dir / c.name, Env::Get(), c.new_file_mode);
    ASSERT_EQ(writer.Write("contents"), 0);
    const std::string temporary = TemporaryOf(dir.path());
    ASSERT_FALSE(temporary.empty());
    // Looked at between Write and Commit, when the contents may already be on disk. It must be
    // 0600 even for shared.prf, whose final mode is 0644.
    EXPECT_EQ(ModeOf(temporary), 0600u);
    ASSERT_EQ(writer.Commit(), 0);
    EXPECT_EQ(ModeOf(dir / c.name), c.final_mode);
    EXPECT_EQ(ReadFile(dir / c.name), "contents");
  }
}

// ---- what another user owns ----

TEST(ForeignOwnerTest, ALockFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  const auto user = Nobody();
  if (!user) GTEST_SKIP() << "no user nobody";
  TempDir dir;
  WriteFile(dir / "theirs.LCK", "");
  ASSERT_EQ(chown((dir / "theirs.LCK").c_str(), user->uid, user->gid), 0);
  std::unique_ptr<FileLock> lock;
  int error = 0;
  EXPECT_EQ(FileLock::Acquire(dir / "theirs.LCK", 0, &lock, &error), FileLockResult::kUnavailable);
  EXPECT_EQ(error, EPERM);
  EXPECT_EQ(lock, nullptr);
  // The same directory and the same caller, but a name that does not exist yet: the refusal above
  // was due to the owner of the file, not to its place.
  EXPECT_EQ(FileLock::Acquire(dir / "mine.LCK", 0, &lock, &error), FileLockResult::kAcquired);
}

TEST(ForeignOwnerTest, AProgramDirectoryMustBeAbsoluteAndTheUsersOrRoots) {
  TempDir dir;
  MakeDirs(dir / "mine");
  MakeDirs(dir / "theirs");
  const auto user = Nobody();
  // The order matters: user is dereferenced only once it is known to be set. If the directory can
  // not be given away it stays the caller's own, and its row below expects 0 instead of EPERM.
  const bool can_give_away =
      geteuid() == 0 && user && chown((dir / "theirs").c_str(), user->uid, user->gid) == 0;
  struct Case {
    std::string home;
    std::string directory;
    int fault;
  };
  // A directory that does not exist yet is no fault, while a relative one is EINVAL whether or not
  // it starts with a dot.
  const Case cases[] = {
      {"", dir / "mine/", 0},         {dir / "mine", dir / "mine/", 0},
      {"", dir / "not-made-yet/", 0}, {"varkolen", "varkolen/", EINVAL},
      {"./home/", "./home/", EINVAL}, {"", dir / "theirs/", can_give_away ? EPERM : 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home + " " + c.directory);
    ProgramLocation location;
    location.varkolen_home = c.home;
    EXPECT_EQ(ProgramDirectoryFault(location, c.directory), c.fault);
  }
}

}  // namespace
}  // namespace vk
