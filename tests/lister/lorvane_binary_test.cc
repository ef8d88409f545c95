// The real lorvane program run as a child process, with its own drive map and
// program directory, standard output and standard error caught in files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "tests/lister/lister_test_env.h"

namespace vk {
namespace {

using testing::MakeDirs;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The status also stays -1 when fork or waitpid fails. out is left empty when the caller chose the
// path for standard output, since that is not read back.
struct Result {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// What a run changes of its environment and limits.
struct Setting {
  // These are applied after the defaults that RunBinary sets, so an entry can replace or remove
  // VARKOLEN_DRIVES and VARKOLEN_HOME.
  std::map<std::string, std::optional<std::string>> variables;  // nothing: unset
  rlim_t open_files = 0;                                        // 0: the test's own limit
};

// Runs lorvane in `cwd`; stdout goes to `stdout_path` when given, else to a file read back.
Result RunBinary(const TempDir& tmp, const std::string& cwd, const std::vector<std::string>& args,
                 const std::string& stdout_path = "", const Setting& setting = {}) {
  // Runs within one test share these two files; O_TRUNC below empties them each time, so a run
  // does not see the text of the one before.
  const std::string out_file = stdout_path.empty() ? tmp / "stdout" : stdout_path;
  const std::string err_file = tmp / "stderr";
  const std::string drives = "C=" + (tmp / "c");
  const std::string home = tmp / "home";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
      // _exit skips the exit handlers and the stdio buffers copied from the test process, which
      // would otherwise run or be written a second time in the child.
      _exit(127);
    }
    setenv("VARKOLEN_DRIVES", drives.c_str(), 1);
    setenv("VARKOLEN_HOME", home.c_str(), 1);
    for (const auto& [name, value] : setting.variables) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // The limit is set after the output files are open and touches the child alone. Soft and hard
    // limit are both lowered, so an unprivileged program can not raise it again. Status 126 tells
    // this failure from the 127 of the other steps.
    if (setting.open_files != 0) {
      const rlimit limit{setting.open_files, setting.open_files};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    // execv wants pointers to non-const char but does not change the strings; args keeps them
    // alive, and the array must end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(LORVANE_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(LORVANE_BINARY, argv.data());
    // Reached only when execv failed, as it does not return otherwise.
    _exit(127);
  }
  Result r;
  int wstatus = 0;
  // A child ended by a signal fails WIFEXITED and leaves the status at -1. Waiting first also
  // means that both files are complete when they are read below.
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
    r.status = WEXITSTATUS(wstatus);
  }
  if (stdout_path.empty()) r.out = ReadFile(out_file);
  r.err = ReadFile(err_file);
  return r;
}

class LorvaneBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(tmp_ / "home");
    // The contents have well-known sums: "123456789" gives the CRC-32 CBF43926, and the empty file
    // gives 00000000 and the MD5 that starts with D41D8CD9.
    WriteFile(tmp_ / "c/X/B.TXT", "123456789");
    WriteFile(tmp_ / "c/X/a.txt", "");
    WriteFile(tmp_ / "c/X/SUB/C.TXT", "c");
    // Only these two files get a fixed time. SUB/C.TXT keeps the time of its making, so a test
    // must not compare its date.
    testing::SetMTime(tmp_ / "c/X/B.TXT", 2020, 6, 1, 12, 0, 0);
    testing::SetMTime(tmp_ / "c/X/a.txt", 2020, 6, 1, 0, 30, 0);
  }
  TempDir tmp_;
};

TEST_F(LorvaneBinary, DriveSpecificationWithAllColumns) {
  // The mask *.TXT also takes a.txt, so case does not count, while SUB/C.TXT stays out because S
  // is not given. B.TXT comes before a.txt, as in byte order.
  const Result r = RunBinary(tmp_, tmp_.path(), {"C:\\X\\*.TXT", "ALL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Lorvane\r\n\r\n\r\n"
            "Name       Size      Date                  CRC32    MD5\r\n"
            "\r\n"
            "C:\\X\\B.TXT         9 06/01/2020 (12:00 PM) CBF43926 "
            "25F9E794323B453885F5181F1B624D0B\r\n"
            "C:\\X\\a.txt         0 06/01/2020 (12:30 AM) 00000000 "
            "D41D8CD98F00B204E9800998ECF8427E\r\n"
            "\r\n"
            "2 Files\r\n");
  EXPECT_EQ(r.err, "One moment please...\r\n");
}

// What the first argument is taken for, run from the drive's X directory: a host path as
// shells write one, a drive-form specification, a switch, or a name of nothing.
TEST_F(LorvaneBinary, TheFirstArgumentAsHostPathDriveFormSwitchOrMissing) {
  // An absolute host path, so these cases hold the "/" that would otherwise mark a switch; it
  // counts as a path when it leads to something or has a wildcard.
  const std::string x = tmp_ / "c/X";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> names;  // the table's rows, names only
    std::string err;                 // after the progress line
  } cases[] = {
      {{x + "/B.TXT", "SIZE"}, 0, {x + "/B.TXT"}, ""},
      {{x + "/*.TXT"}, 0, {x + "/B.TXT", x + "/a.txt"}, ""},
      {{"./SUB"}, 0, {"./SUB/C.TXT"}, ""},
      {{"../X/a.txt"}, 0, {"../X/a.txt"}, ""},
      {{"SUB/C.TXT"}, 0, {"SUB/C.TXT"}, ""},  // an existing name, "/" and all
      {{"C:\\X\\B.TXT"}, 0, {"C:\\X\\B.TXT"}, ""},
      {{"SUB\\*"}, 0, {"SUB/C.TXT"}, ""},
      {{"/SIZE", "S"}, 0, {"B.TXT", "SUB/C.TXT", "a.txt"}, ""},
      {{x + "/NONE"}, 2, {}, x + "/NONE names no file or directory.\r\n"},
      {{"./NONE/*.TXT"}, 2, {}, "./NONE/*.TXT names no file or directory.\r\n"},
      {{"C:\\X\\NONE"}, 2, {}, "C:\\X\\NONE names no file or directory.\r\n"},
  };
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    const Result r = RunBinary(tmp_, x, c.args);
    EXPECT_EQ(r.status, c.status) << what << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "One moment please...\r\n") << what;
      std::vector<std::string> names;
      // The banner is followed by empty lines of its own, so the search starts at the header's
      // "Name"; the 4 steps over the two line ends after it, to the first row.
      size_t at = r.out.find("\r\n\r\n", r.out.find("Name")) + 4;
      // An empty line, where end equals at, closes the rows. Each name is cut at its first blank,
      // which works because the names used here hold none.
      for (size_t end; (end = r.out.find("\r\n", at)) != at && end != std::string::npos;
           at = end + 2)
        names.push_back(r.out.substr(at, r.out.find(' ', at) - at));
      EXPECT_EQ(names, c.names) << what << r.out;
    } else {
      // A specification that names nothing leaves standard output empty, without even the banner,
      // and the progress line is missing from standard error too.
      EXPECT_EQ(r.out, "") << what;
      EXPECT_EQ(r.err, c.err) << what;
    }
  }
}

TEST_F(LorvaneBinary, HelpAndVersionAnswerWithoutListing) {
  // --help is honoured even after a valid specification, and the empty standard error shows that
  // the listing never began.
  const Result help = RunBinary(tmp_, tmp_.path(), {"C:\\X\\*", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: lorvane [SPECIFICATION]")) << help.out;
  EXPECT_EQ(help.err, "");
  const Result version = RunBinary(tmp_, tmp_.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the start is compared, so the test does not have to change with the version.
  EXPECT_TRUE(version.out.starts_with("lorvane ")) << version.out;
}

TEST_F(LorvaneBinary, NoArgumentsListsTheCurrentDirectoryByBareNames) {
  const Result r = RunBinary(tmp_, tmp_ / "c/X", {});
  EXPECT_EQ(r.status, 0);
  // The longest name has 5 characters, so the column is 6 wide and "Name" is followed by two
  // blanks. SUB is a directory and gets no row.
  EXPECT_EQ(r.out, "Lorvane\r\n\r\n\r\nName  \r\n\r\nB.TXT \r\na.txt \r\n\r\n2 Files\r\n");
  const Result masked = RunBinary(tmp_, tmp_ / "c/X", {"*.txt", "CRC"});
  EXPECT_EQ(masked.status, 0);
  EXPECT_EQ(masked.out,
            "Lorvane\r\n\r\n\r\nName  CRC32    \r\n\r\nB.TXT CBF43926 \r\na.txt 00000000 \r\n"
            "\r\n2 Files\r\n");
}

TEST_F(LorvaneBinary, FirstArgumentSizeIsTheSpecificationAndTheSwitch) {
  // The directory is named like the switch, so one word both chooses what is listed and turns on
  // the size column.
  WriteFile(tmp_ / "c/X/SIZE/F", "12345");
  const Result r = RunBinary(tmp_, tmp_ / "c/X", {"SIZE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Lorvane\r\n\r\n\r\nName   Size      \r\n\r\nSIZE/F         5 \r\n\r\n1 Files\r\n");
}

TEST_F(LorvaneBinary, SlashAllAloneListsTheCurrentDirectoryWithAllColumns) {
  // The slash in "/ALL" leaves the specification empty, yet both words count as switches: ALL
  // gives the columns and S reaches into SUB.
  const Result r = RunBinary(tmp_, tmp_ / "c/X", {"/ALL", "S"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Name      Size      Date                  CRC32    MD5\r\n"),
            std::string::npos)
      << r.out;
  // Names below the current directory are host paths: "/" is their separator.
  EXPECT_NE(r.out.find("\r\nSUB/C.TXT         1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\n3 Files\r\n"), std::string::npos);
}

TEST_F(LorvaneBinary, ErrorLinesGoToStandardError) {
  const Result r = RunBinary(tmp_, tmp_.path(), {"C:\\X\\*", "CRC"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "One moment please...\r\n");
  // The progress line must stay out of standard output, so that a listing sent to a file holds the
  // listing alone.
  EXPECT_EQ(r.out.find("One moment"), std::string::npos);
}

TEST_F(LorvaneBinary, FullStandardOutputGivesNonZeroStatus) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Writes to /dev/full fail with ENOSPC, which is the 28 in the message on Linux.
  const Result r = RunBinary(tmp_, tmp_.path(), {"C:\\X\\*", "ALL"}, "/dev/full");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, -1);  // it ended by itself, it did not crash
  EXPECT_NE(r.err.find("Standard output can not be written. Error 28\r\n"), std::string::npos)
      << r.err;
}

// Many reading threads under a descriptor limit far below what they would keep open:
// every file has its values, and the run is clean.
TEST_F(LorvaneBinary, ManyJobsUnderASmallDescriptorLimitListEveryFile) {
  // The files are spread over 7 directories, and their sizes run from 0 to 299 * 53 = 15847 bytes,
  // so values given to the wrong file would show.
  for (int i = 0; i < 300; ++i)
    WriteFile(tmp_ / ("c/M/d" + std::to_string(i % 7) + "/f" + std::to_string(i)),
              std::string(size_t(i) * 53, 'm'));
  const Result one =
      RunBinary(tmp_, tmp_.path(), {"C:\\M\\*", "S", "ALL"}, "", {{{"VARKOLEN_JOBS", "1"}}});
  // The run with one job is the reference for the others; without it the comparisons below would
  // mean nothing.
  ASSERT_EQ(one.status, 0);
  for (const char* jobs : {"64", "256"}) {
    SCOPED_TRACE(jobs);
    const Result many =
        RunBinary(tmp_, tmp_.path(), {"C:\\M\\*", "S", "ALL"}, "", {{{"VARKOLEN_JOBS", jobs}}, 32});
    // The standard streams count against the 32 descriptors too, so fewer are left for the jobs.
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.err, "One moment please...\r\n");
    // Comparing the whole output demands the same order of rows as well as the same values,
    // whatever the number of jobs.
    EXPECT_EQ(many.out, one.out);
  }
}

// A configuration Lorvane can not use ends the run before its banner, with a line.
TEST_F(LorvaneBinary, ADrivesFileThatGivesNoDriveOrARelativeHomeListsNothing) {
  const std::string file = tmp_ / "config/varkolen/drives";
  // The file begins with the three bytes of a UTF-8 byte order mark. They stand before "C=", and
  // the line is then expected not to count as a drive.
  WriteFile(file,
            "\xEF\xBB\xBF"
            "C=" +
                (tmp_ / "c") + "\n");
  // RunBinary sets VARKOLEN_DRIVES by default; it has to be unset here for the drives file to be
  // used.
  Setting from_file{{{"VARKOLEN_DRIVES", std::nullopt}, {"XDG_CONFIG_HOME", tmp_ / "config"}}};
  Result r = RunBinary(tmp_, tmp_.path(), {"C:\\X\\*"}, "", from_file);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "The drives file " + file +
                       " gives no valid drive; each of its lines names one as C=/path.\r\n");
  std::filesystem::remove(file);
  // The name must be free before mkfifo can take it. Opening a FIFO for reading normally waits for
  // a writer, and there is none, so the program has to answer without waiting.
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  r = RunBinary(tmp_, tmp_.path(), {"C:\\X\\*"}, "", from_file);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "The drives file " + file + " is not a regular file.\r\n");

  // The drives come from the default variable again, so the relative home is the only thing wrong
  // in this run.
  r = RunBinary(tmp_, tmp_.path(), {"C:\\X\\*"}, "", {{{"VARKOLEN_HOME", "home"}}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "VARKOLEN_HOME must name the program directory by an absolute path: home\r\n");
}

}  // namespace
}  // namespace vk
