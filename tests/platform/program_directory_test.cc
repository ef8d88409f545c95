/*
 * Checks the choice of the directory a program works from, the test for a system program
 * directory, and the creation of a missing directory chain. The choice is driven by a table whose
 * rows start from one build tree location and change a few fields, so a row shows which fact
 * outranks another. The first two checks work on names and flags alone. The last one works in a
 * real temporary directory and depends on the process's umask.
 */
#include "platform/program_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::TempDir;

// A build tree: a writable directory of its own, no installed layout.
ProgramLocation BuildTree() {
  // The rows count on the defaults of the fields not set here: a writable directory, not root, no
  // installed layout and no overriding variables.
  ProgramLocation l;
  l.program_file_directory = "/work/build/bin/";
  l.home = "/home/ann";
  return l;
}

TEST(ProgramDirectoryTest, ChoosesByHowTheProgramIsInstalled) {
  struct Case {
    const char* what;
    ProgramLocation location;
    const char* expected;
  };
  // Applies a change to a fresh build tree location and returns it, so no row can influence
  // another.
  auto with = [](auto change) {
    ProgramLocation l = BuildTree();
    change(l);
    return l;
  };
  const Case cases[] = {
      {"build tree keeps the program file's directory", BuildTree(), "/work/build/bin/"},
      {"VARKOLEN_HOME wins over a build tree", with([](auto& l) { l.varkolen_home = "/srv/vk"; }),
       "/srv/vk/"},
      {"VARKOLEN_HOME wins over an install", with([](auto& l) {
         l.varkolen_home = "/srv/vk/";
         l.program_file_directory = "/usr/bin/";
       }),
       "/srv/vk/"},
      {"/usr/bin", with([](auto& l) { l.program_file_directory = "/usr/bin/"; }),
       "/home/ann/.local/share/varkolen/"},
      {"/usr/local/bin", with([](auto& l) { l.program_file_directory = "/usr/local/bin/"; }),
       "/home/ann/.local/share/varkolen/"},
      {"an unwritable directory", with([](auto& l) { l.directory_writable = false; }),
       "/home/ann/.local/share/varkolen/"},
      {"another prefix's bin, recognised by its layout", with([](auto& l) {
         l.program_file_directory = "/opt/vk/bin/";
         // The path is no known system directory, so this flag alone makes the program count as
         // installed.
         l.installed_layout = true;
       }),
       "/home/ann/.local/share/varkolen/"},
      {"XDG_DATA_HOME", with([](auto& l) {
         l.program_file_directory = "/usr/bin/";
         l.xdg_data_home = "/data";
       }),
       "/data/varkolen/"},
      {"a relative XDG_DATA_HOME is ignored", with([](auto& l) {
         l.program_file_directory = "/usr/bin/";
         l.xdg_data_home = "data";
       }),
       "/home/ann/.local/share/varkolen/"},
      {"root", with([](auto& l) {
         l.program_file_directory = "/usr/bin/";
         l.root = true;
         // Set to show that root outranks it: the answer is under /var/lib, not /data.
         l.xdg_data_home = "/data";
       }),
       "/var/lib/varkolen/"},
      {"root in a build tree keeps the build tree", with([](auto& l) { l.root = true; }),
       "/work/build/bin/"},
      {"no home at all keeps the program file's directory", with([](auto& l) {
         l.program_file_directory = "/usr/bin/";
         // An installed program would move to the home, but with neither home nor XDG_DATA_HOME
         // there is nowhere to move to.
         l.home.clear();
       }),
       "/usr/bin/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseProgramDirectory(c.location), c.expected) << c.what;
  }
}

TEST(ProgramDirectoryTest, SystemDirectoriesAreWholeComponents) {
  EXPECT_TRUE(IsSystemProgramDirectory("/usr/bin"));
  EXPECT_TRUE(IsSystemProgramDirectory("/usr/bin/"));
  EXPECT_TRUE(IsSystemProgramDirectory("/bin/"));
  // A plain prefix comparison would accept this name, and a search for the text anywhere would
  // accept the next one.
  EXPECT_FALSE(IsSystemProgramDirectory("/usr/bin2/"));
  EXPECT_FALSE(IsSystemProgramDirectory("/home/ann/usr/bin/"));
  EXPECT_FALSE(IsSystemProgramDirectory("/usr/"));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // Drops the file type but keeps the set-id and sticky bits, so a stray one of those fails the
  // comparison too.
  return st.st_mode & 07777;
}

TEST(ProgramDirectoryTest, MakesMissingDirectoriesPrivateAndLeavesExistingOnes) {
  TempDir t;
  // With this mask a plain mkdir with 0777 would give 0755, so the 0700 expected below must come
  // from the function itself. The mask belongs to the whole process and is put back at the end.
  const mode_t old_mask = umask(022);
  ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
  EXPECT_EQ(MakePrivateDirectory(t / "share/varkolen/"), 0);
  EXPECT_EQ(ModeOf(t / "share"), 0700u);
  EXPECT_EQ(ModeOf(t / "share/varkolen"), 0700u);
  EXPECT_EQ(ModeOf(t.path()), 0755u);
  // A second run finds it there.
  EXPECT_EQ(MakePrivateDirectory(t / "share/varkolen"), 0);
  testing::WriteFile(t / "file", "x");
  // A file in the way gives ENOTDIR both as the last component and as a parent.
  EXPECT_EQ(MakePrivateDirectory(t / "file"), ENOTDIR);
  EXPECT_EQ(MakePrivateDirectory(t / "file/varkolen"), ENOTDIR);
  umask(old_mask);
}

}  // namespace
}  // namespace vk
