// varkolen-cli under a service manager that hands both of its streams to the journal:
// every line carries its priority, so the journal's warnings are the news and what
// could not be checked, each line once. Elsewhere the lines are as they always were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Root() + "/a.exe", "a");
    WriteFile(Root() + "/c.exe", "c");
    // Read through this link would leave the drive's file system: told, never read.
    ASSERT_EQ(symlink("/proc/version", (Root() + "/link.exe").c_str()), 0);
    WriteFile(Tmp() + "/N.PRF",
              "[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\nScanOptions=16\r\n");
  }

  std::string Tmp() const { return env_.dir().path(); }
  std::string Root() const { return env_.DriveRoot('C'); }

  // Runs a scan with standard output and error on one pipe of the test's; JOURNAL_STREAM
  // names that pipe when `journal` is set. Returns what came through it.
  std::string Scan(bool journal) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    struct stat st;
    fstat(fds[1], &st);
    const std::string stream =
        journal ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : "0:0";
    const std::string command =
        "cd '" + Tmp() + "' && exec env VARKOLEN_HOME='" + env_.Home() +
        "' VARKOLEN_DRIVES='C=" + Root() + "' VARKOLEN_NO_SOUND=1 XDG_CONFIG_HOME='" + Tmp() +
        "/config' JOURNAL_STREAM=" + stream + " LC_ALL=C '" VARKOLEN_CLI "' scan N.PRF";
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
  }

  // A baseline, then a change, a new file and a vanished one.
  void MakeNews() {
    Scan(false);
    WriteFile(Root() + "/a.exe", "a changed");
    WriteFile(Root() + "/n.exe", "new");
    ASSERT_EQ(unlink((Root() + "/c.exe").c_str()), 0);
  }

  testing::TestEnv env_;
};

TEST_F(JournalTest, EachLineHasItsPriorityAndTheNewsIsToldOnceWithItsHostPath) {
  MakeNews();
  const std::vector<std::string> lines = Lines(Scan(true));
  std::vector<std::string> warnings, errors;
  for (const std::string& line : lines) {
    ASSERT_GE(line.size(), 3u);
    const std::string priority = line.substr(0, 3);
    if (priority == "<4>")
      warnings.push_back(line.substr(3));
    else if (priority == "<3>")
      errors.push_back(line.substr(3));
    else
      EXPECT_EQ(priority, "<6>") << line;
  }
  std::sort(warnings.begin(), warnings.end());
  ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(warnings[0].starts_with("C:\\a.exe checksum changed, size changed")) << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with("! (" + Root() + "/a.exe)")) << warnings[0];
  EXPECT_EQ(warnings[1], "C:\\c.exe not found. (" + Root() + "/c.exe)");
  EXPECT_EQ(warnings[2], "C:\\n.exe is new; not added to database. (" + Root() + "/n.exe)");
  EXPECT_EQ(errors, (std::vector<std::string>{"C:\\link.exe can not be accessed. Error code: 18"}));
}

TEST_F(JournalTest, AnotherStreamThanTheJournalsGetsTheLinesAsTheyAre) {
  MakeNews();
  const std::vector<std::string> lines = Lines(Scan(false));
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("<")) << line;
  // The change line goes to both streams, as a terminal shows them.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("C:\\a.exe checksum changed");
                          }),
            2);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "C:\\n.exe is new; not added to database."),
            lines.end());
}

}  // namespace
}  // namespace vk
