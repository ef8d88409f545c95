// Whole scans through the varkolen-cli program, as a user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/drive_database.h"
#include "engine/reader.h"
#include "platform/sanitizers.h"
#include "platform/sync.h"
#include "scanner/scan.h"
#include "settings/scan_options.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk {
namespace {

using testing::ReadFile;
using testing::TestEnv;
using testing::WriteFile;

struct CliRun {
  int status = -1;
  std::vector<std::string> out;      // standard output, split at "\n", without the digests
  std::vector<std::string> digests;  // the databases' digest lines at the scan's end
  std::vector<std::string> err;
  std::string raw_out;
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Waits up to 20 s for the child to end, then kills it, so a hang fails the test
// instead of stopping the run. Returns pid once it ended by itself, else 0.
pid_t WaitOrKill(pid_t pid, int* rc) {
  pid_t done = 0;
  (void)testing::WaitFor([&] { return (done = waitpid(pid, rc, WNOHANG)) != 0; });
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, rc, 0);
  }
  return done;
}

// True when a thread of the process waits in a write to its standard output, a pipe
// (the host names the wait "pipe_write" and shows the system call's first argument).
bool BlockedWritingStandardOutput(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string wchan = ReadFile(task.path() / "wchan");
    std::istringstream call(ReadFile(task.path() / "syscall"));
    std::string number, fd;
    call >> number >> fd;
    if (wchan.find("pipe_write") != std::string::npos && fd == "0x1") return true;
  }
  return false;
}

class CliScanTest : public ::testing::Test {
 protected:
  std::string Root() const { return env_.DriveRoot('C'); }
  std::string Home() const { return env_.Home(); }
  std::string Tmp() const { return env_.dir().path(); }

  // Makes the later runs use a copy of varkolen-cli and its MD5 library in the test's
  // directory, which another user can reach: the build tree may lie where only root may
  // go (a clone under /root).
  void UseCopyForOtherUser() {
    namespace fs = std::filesystem;
    const fs::path program(VARKOLEN_CLI);
    const fs::path bin = fs::path(Tmp()) / "bin";
    fs::create_directories(bin);
    fs::copy_file(program, bin / program.filename(), fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(program.parent_path())) {
      if (entry.path().filename().string().rfind("libMD5.so", 0) == 0)
        fs::copy(entry.path(), bin / entry.path().filename(),
                 fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks);
    }
    fs::permissions(bin, fs::perms(0755));
    cli_ = (bin / program.filename()).string();
  }

  // Runs varkolen-cli with the test's drives and program directory, after `prefix`
  // (a command that runs it, such as "timeout 60 ").
  CliRun Cli(const std::string& args, const std::string& prefix = "") {
    const std::string out = Tmp() + "/stdout", err = Tmp() + "/stderr";
    const std::string command = "cd '" + Tmp() + "' && env VARKOLEN_HOME='" + Home() +
                                "' VARKOLEN_DRIVES='C=" + Root() + "' VARKOLEN_NO_SOUND=1" +
                                " XDG_CONFIG_HOME='" + Tmp() + "/config' LC_ALL=C " + prefix + "'" +
                                cli_ + "' " + args + " >'" + out + "' 2>'" + err + "'";
    CliRun run;
    const int rc = std::system(command.c_str());
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.raw_out = ReadFile(out);
    run.out = SplitLines(run.raw_out);
    std::erase_if(run.out, [&run](const std::string& line) {
      if (!line.starts_with("Database of drive ")) return false;
      run.digests.push_back(line);
      return true;
    });
    run.err = SplitLines(ReadFile(err));
    return run;
  }

  // A profile for drive C with the extensions EXE and DLL.
  void Profile(const std::string& name, uint32_t scan_options, uint32_t program_options = 0,
               const std::string& log = "") {
    std::string text = "[Varkolen]\r\nExtension[0]=DLL\r\nExtension[1]=EXE\r\n";
    if (!log.empty()) text += "LogFileName=" + log + "\r\n";
    text += "NumExtensions=2\r\nProgramOptions=" + std::to_string(program_options) +
            "\r\nScanDrives=C\r\nScanOptions=" + std::to_string(scan_options) + "\r\n";
    WriteFile(Tmp() + "/" + name, text);
  }

  void File(const std::string& rel, const std::string& contents) {
    WriteFile(Root() + "/" + rel, contents);
  }

  // Changes the saved values of one entry of drive C's database.
  template <typename Change>
  void Tamper(const std::string& name, Change change) {
    DriveDatabase database('C');
    EXPECT_TRUE(database.Load());
    size_t index = 0;
    ASSERT_TRUE(database.Search(name, &index)) << name;
    ValuesRecord values = *database.At(index)->Saved();
    change(values);
    database.At(index)->SetSaved(values);
    ASSERT_TRUE(database.Save());
  }

  std::vector<std::string> DatabaseNames() {
    DriveDatabase database('C');
    EXPECT_TRUE(database.Load());
    std::vector<std::string> names;
    for (size_t i = 0; i < database.Count(); ++i) names.emplace_back(database.At(i)->Name());
    return names;
  }

  TestEnv env_;
  std::string cli_ = VARKOLEN_CLI;
};

TEST_F(CliScanTest, AFirstScanAddsEveryFileAndReportsNoChange) {
  File("a.exe", "a");
  File("B.DLL", "b");
  File("sub/c.Exe", "c");
  File("readme.txt", "not asked for");
  Profile("FIRST.PRF", 0x10);
  CliRun run = Cli("scan FIRST.PRF");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.err.empty());
  ASSERT_EQ(run.out.size(), 6u) << run.raw_out;
  EXPECT_TRUE(run.out[0].starts_with("Scan started for drive C:, ")) << run.out[0];
  EXPECT_EQ(
      Sorted({run.out[1], run.out[2], run.out[3]}),
      (std::vector<std::string>{"C:\\B.DLL added to database.", "C:\\a.exe added to database.",
                                "C:\\sub\\c.Exe added to database."}));
  EXPECT_EQ(run.out[4], "Scan for drive C: ends. 3 files processed.");
  EXPECT_TRUE(run.out[5].starts_with("Time: 0h 0m ")) << run.out[5];
  EXPECT_EQ(DatabaseNames(),
            (std::vector<std::string>{"C:\\B.DLL", "C:\\a.exe", "C:\\sub\\c.Exe"}));

  run = Cli("scan FIRST.PRF");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.out.size(), 3u) << run.raw_out;
  EXPECT_EQ(run.out[1], "Scan for drive C: ends. 3 files processed.");
}

// The status tells each kind of news in a bit of its own, as a user who may not read
// one file sees it: and it keeps telling it until the differences are accepted.
TEST_F(CliScanTest, TheStatusIsASumOfBitsOneForEachKindOfNews) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr int kUser = 54321;
  UseCopyForOtherUser();
  const std::string as_user = "setpriv --reuid=" + std::to_string(kUser) +
                              " --regid=" + std::to_string(kUser) + " --clear-groups ";
  Profile("P.PRF", 0x10);
  struct Case {
    const char* what;
    bool add, remove, change, lock;
    int status;
  } cases[] = {
      {"nothing", false, false, false, false, kScanClean},
      {"a new file", true, false, false, false, kStatusNewFiles},
      {"a vanished file", false, true, false, false, kStatusMissingFiles},
      {"a changed file", false, false, true, false, kStatusChangedFiles},
      {"an unreadable file", false, false, false, true, kStatusIncomplete},
      {"all at once", true, true, true, true, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Root());
    std::filesystem::remove_all(Home());
    std::filesystem::create_directories(Home());
    for (const char* name : {"keep.exe", "gone.exe", "change.exe", "locked.exe"}) File(name, name);
    ASSERT_EQ(std::system(("chown -R " + std::to_string(kUser) + " '" + Tmp() + "'").c_str()), 0);
    ASSERT_EQ(Cli("scan P.PRF", as_user).status, kScanClean) << ReadFile(Tmp() + "/stderr");
    if (c.add) File("new.exe", "new");
    if (c.remove) std::filesystem::remove(Root() + "/gone.exe");
    if (c.change) {
      // The same write time, so that only what the content changed shows, whether or not
      // the baseline's scan crossed a two-second tick.
      const auto written = std::filesystem::last_write_time(Root() + "/change.exe");
      File("change.exe", "changed, and longer");
      std::filesystem::last_write_time(Root() + "/change.exe", written);
    }
    if (c.lock) std::filesystem::permissions(Root() + "/locked.exe", std::filesystem::perms::none);
    ASSERT_EQ(std::system(("chown -R " + std::to_string(kUser) + " '" + Tmp() + "'").c_str()), 0);
    std::vector<std::string> expected_err;
    if (c.change) expected_err.push_back("C:\\change.exe checksum changed, size changed!");
    if (c.lock) expected_err.push_back("C:\\locked.exe can not be accessed. Error code: 13");
    for (int night = 0; night < 2; ++night) {
      const CliRun run = Cli("scan P.PRF", as_user);
      EXPECT_EQ(run.status, c.status) << night << run.raw_out;
      EXPECT_EQ(run.err, expected_err) << night;
      EXPECT_EQ(Contains(run.out, "C:\\new.exe is new; not added to database."), c.add) << night;
      EXPECT_EQ(Contains(run.out, "C:\\gone.exe not found."), c.remove) << night;
    }
  }
  // Accepted, the differences are no news; the file that can not be read still is.
  CliRun run = Cli("scan --accept P.PRF", as_user);
  EXPECT_EQ(run.status, kStatusIncomplete);
  EXPECT_TRUE(Contains(run.err, "C:\\change.exe checksum changed, size changed! New values saved."))
      << run.err[0];
  EXPECT_TRUE(Contains(run.out, "C:\\gone.exe not found. File removed from database."));
  EXPECT_TRUE(Contains(run.out, "C:\\new.exe added to database."));
  EXPECT_EQ(DatabaseNames(), (std::vector<std::string>{"C:\\change.exe", "C:\\keep.exe",
                                                       "C:\\locked.exe", "C:\\new.exe"}));
  EXPECT_EQ(Cli("scan P.PRF", as_user).status, kStatusIncomplete);
  std::filesystem::permissions(Root() + "/locked.exe", std::filesystem::perms(0644));
  EXPECT_EQ(Cli("scan --accept P.PRF", as_user).status, kScanClean);
  run = Cli("scan P.PRF", as_user);
  EXPECT_EQ(run.status, kScanClean);
  EXPECT_TRUE(run.err.empty()) << run.err[0];
}

// Without "Remove Missing Files" a vanished file is told at every scan and keeps its
// entry; with it, it is told once as removed.
TEST_F(CliScanTest, AVanishedFileIsToldWhetherItsEntryIsRemovedOrNot) {
  struct Case {
    uint32_t options;
    const char* line;
    bool kept;
  } cases[] = {{0x10 | 0x20, "C:\\old.exe not found.", true},
               {0x10 | 0x20 | 0x02, "C:\\old.exe not found. File removed from database.", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::filesystem::remove_all(Home());
    std::filesystem::create_directories(Home());
    File("old.exe", "o");
    File("stays.exe", "s");
    Profile("P.PRF", c.options, 0x02, Tmp() + "/report.log");
    ASSERT_EQ(Cli("scan P.PRF").status, kScanClean);
    std::filesystem::remove(Root() + "/old.exe");
    CliRun run = Cli("scan P.PRF");
    EXPECT_EQ(run.status, kStatusMissingFiles);
    EXPECT_TRUE(Contains(run.out, c.line)) << run.raw_out;
    EXPECT_NE(ReadFile(Tmp() + "/report.log").find(std::string(c.line) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(Contains(DatabaseNames(), "C:\\old.exe"), c.kept);
    run = Cli("scan P.PRF");
    EXPECT_EQ(run.status, c.kept ? kStatusMissingFiles : kScanClean);
    EXPECT_EQ(Contains(run.out, c.line), c.kept);
  }
}

// Links another user plants in a scanned tree, scanned as root: none leads the scan
// off its drive, into a pseudo file that would block or to a file the user may not
// read; each is told, and the scan ends at once, incomplete.
// The scanning user reads beyond its own rights: root, or a user who holds
// CAP_DAC_READ_SEARCH as the nightly unit's user does. Another user's links lead only to
// that user's own files.
class PlantedLinksTest : public CliScanTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlantedLinksTest, LinksThatAnotherUserPlantsLeadNowhere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr int kUser = 54321;
  constexpr int kReader = 54322;  // the user with the capability
  std::string prefix = "timeout 20 ";
  if (GetParam()) {
    for (const std::string& dir : {Home(), Tmp()})
      ASSERT_EQ(chown(dir.c_str(), kReader, kReader), 0);
    prefix += "setpriv --reuid=" + std::to_string(kReader) + " --regid=" + std::to_string(kReader) +
              " --clear-groups --inh-caps=+dac_read_search --ambient-caps=+dac_read_search ";
  }
  namespace fs = std::filesystem;
  File("plain.exe", "p");
  File("user/own.txt", "the user's own file");
  WriteFile(Tmp() + "/secret", "root's secret");
  ASSERT_EQ(chmod((Tmp() + "/secret").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((Tmp() + "/fifo").c_str(), 0666), 0);
  struct Case {
    const char* name;
    std::string target;
    int uid;
    int error;  // 0: read as the file it leads to
  } cases[] = {
      {"version.exe", "/proc/version", kUser, EXDEV},
      {"secret.exe", Tmp() + "/secret", kUser, EACCES},
      {"fifo.exe", Tmp() + "/fifo", kUser, -1},  // -1: not a file, never listed
      {"own.exe", Root() + "/user/own.txt", kUser, 0},
      {"roots.exe", Tmp() + "/secret", 0, 0},  // root's own link, as the alternatives are
  };
  std::vector<std::string> expected_err;
  for (const Case& c : cases) {
    const std::string link = Root() + "/user/" + c.name;
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0) << link;
    ASSERT_EQ(lchown(link.c_str(), c.uid, c.uid), 0);
    if (c.error > 0)
      expected_err.push_back(std::string("C:\\user\\") + c.name +
                             " can not be accessed. Error code: " + std::to_string(c.error));
  }
  ASSERT_EQ(chown((Root() + "/user/own.txt").c_str(), kUser, kUser), 0);
  Profile("P.PRF", 0x10);
  const CliRun run = Cli("scan --json P.PRF", prefix);
  EXPECT_EQ(run.status, kStatusIncomplete) << run.raw_out;
  std::vector<std::string> added, warned;
  for (const std::string& line : run.out) {
    const size_t name = line.find("\"path\":\"");
    if (name == std::string::npos) continue;
    const std::string path = line.substr(name + 8, line.find('"', name + 8) - name - 8);
    if (line.find("\"event\":\"added\"") != std::string::npos)
      added.push_back(fs::path(path).filename());
    if (line.find("\"event\":\"not-accessible\"") != std::string::npos)
      warned.push_back(fs::path(path).filename());
  }
  EXPECT_EQ(Sorted(added), (std::vector<std::string>{"own.exe", "plain.exe", "roots.exe"}));
  EXPECT_EQ(Sorted(warned), (std::vector<std::string>{"secret.exe", "version.exe"}));
  EXPECT_EQ(Sorted(Cli("scan P.PRF", prefix).err), Sorted(expected_err));
}

INSTANTIATE_TEST_SUITE_P(AsRootOrWithTheCapability, PlantedLinksTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Capability" : "Root"; });

// The profile's exclusions keep what changes by itself out of a scan: excluded files and
// directories are neither checked nor told as vanished, also when they were in the
// baseline before the exclusion was added.
TEST_F(CliScanTest, ExcludedFilesAndDirectoriesAreNeitherCheckedNorToldAsVanished) {
  File("bin/tool.exe", "t");
  File("var/log/syslog", "1");
  File("var/log/old/x", "1");
  File("lib/__pycache__/m.pyc", "1");
  File("etc/adjtime", "1");
  const std::string head =
      "[Varkolen]\r\nNumExtensions=0\r\nProgramOptions=0\r\nScanDrives=C\r\nScanOptions=16\r\n";
  WriteFile(Tmp() + "/ALL.PRF", head);
  WriteFile(Tmp() + "/EX.PRF",
            head +
                "NumExcludes=3\r\nExclude[0]=C:\\var\\log\\*\r\n"
                "Exclude[1]=*\\__pycache__\\*\r\nExclude[2]=C:\\etc\\adjtime\r\n");
  ASSERT_EQ(Cli("scan ALL.PRF").status, kScanClean);  // the baseline holds them all
  File("var/log/syslog", "22");
  std::filesystem::remove_all(Root() + "/var/log/old");
  File("var/log/new", "n");
  std::filesystem::remove_all(Root() + "/lib/__pycache__");
  File("etc/adjtime", "22");
  const CliRun run = Cli("scan EX.PRF");
  EXPECT_EQ(run.status, kScanClean) << run.raw_out;
  EXPECT_TRUE(run.err.empty()) << run.err[0];
  ASSERT_EQ(run.out.size(), 3u) << run.raw_out;
  EXPECT_EQ(run.out[1], "Scan for drive C: ends. 1 files processed.");
  // Without the exclusions the same tree is news of every kind.
  EXPECT_EQ(Cli("scan ALL.PRF").status,
            kStatusNewFiles | kStatusMissingFiles | kStatusChangedFiles);
}

// A profile value that is not a number is not read as 0 behind the user's back.
TEST_F(CliScanTest, AProfileValueThatIsNotANumberIsRefused) {
  File("a.exe", "a");
  for (const char* line : {"ScanOptions=sixteen", "NumExtensions=two", "ProgramOptions=2x"}) {
    SCOPED_TRACE(line);
    const std::string text = std::string("[Varkolen]\r\nScanDrives=C\r\n") + line + "\r\n";
    WriteFile(Tmp() + "/BAD.PRF", text);
    const CliRun run = Cli("scan BAD.PRF");
    EXPECT_EQ(run.status, kStatusNothingScanned);
    ASSERT_EQ(run.err.size(), 1u);
    EXPECT_NE(run.err[0].find(std::string("The profile value ") + line + " is not a number."),
              std::string::npos)
        << run.err[0];
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(ReadFile(Tmp() + "/BAD.PRF"), text);
  }
}

// Under a limit of address space (a unit's LimitAS=, ulimit -v) the scan on every core
// still ends as a scan, never as an abort.
TEST_F(CliScanTest, AScanWithinALimitOfAddressSpaceEndsAsAScan) {
#if defined(VK_SANITIZE_ADDRESS) || defined(VK_SANITIZE_THREAD)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit a limit of address space";
#else
  // Enough files of every size that all workers and their companions take part.
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i)
    File("f" + std::to_string(i) + ".exe", std::string((i * 7919) % 98304, 'x'));
  Profile("P.PRF", 0x10);
  // Where the limit falls among the threads' heaps decides which allocation fails first.
  for (int mb = 400; mb <= 1400; mb += 100) {
    SCOPED_TRACE(mb);
    std::filesystem::remove_all(Home());
    std::filesystem::create_directories(Home());
    const CliRun run = Cli("scan P.PRF", "prlimit --as=" + std::to_string(mb * 1024 * 1024) +
                                             " env VARKOLEN_JOBS=15 ");
    ASSERT_EQ(run.status, kScanClean) << run.raw_out;
  }
  EXPECT_EQ(DatabaseNames().size(), size_t{kFiles});
#endif
}

// A database edited by hand to hide a tampered file, cut at a record or sealed with
// another key, is not scanned (nor saved) until an accepting scan takes it as it is.
TEST_F(CliScanTest, ADatabaseChangedOutsideIsToldUntilAccepted) {
  File("a.exe", "a");
  File("tool.exe", "the tool");
  const std::string key = Tmp() + "/seal.key";
  WriteFile(key, "a key of the user's");
  ASSERT_EQ(chmod(key.c_str(), 0600), 0);
  const std::string other_key = Tmp() + "/other.key";
  WriteFile(other_key, "another key");
  ASSERT_EQ(chmod(other_key.c_str(), 0600), 0);
  const std::string db = Home() + "/VRKDB_C.DAT";
  const std::string changed =
      "The database of drive C: was changed outside Varkolen; it is left unchanged "
      "until a scan accepts it.";
  struct Case {
    const char* what;
    std::string key_file;   // the profile's SealKeyFile
    std::string later_key;  // the key of the scans after the change
    std::function<void()> change;
  } cases[] = {
      {"a hand edit that hides a tampered file", "", "",
       [&] {
         File("tool.exe", "the tool, tampered");
         ValuesRecord v;
         {
           ValuesRecord now;
           ChecksumReader reader;
           ASSERT_TRUE(reader.ReadFileValues("C:\\tool.exe", true, &now));
           v = now;
         }
         std::string bytes = ReadFile(db);
         const size_t at = bytes.find("C:\\tool.exe") + std::string("C:\\tool.exe").size() + 4;
         bytes.replace(at, 28, reinterpret_cast<const char*>(&v) + 4, 28);
         WriteFile(db, bytes);
       }},
      {"a cut at a record boundary", "", "",
       [&] {
         std::string bytes = ReadFile(db);
         WriteFile(db, bytes.substr(0, bytes.find("C:\\tool.exe") - 4));
       }},
      {"a keyed seal read with another key", key, other_key, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Home());
    std::filesystem::create_directories(Home());
    File("tool.exe", "the tool");
    const std::string head = "[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\nScanOptions=16\r\n";
    WriteFile(Tmp() + "/P.PRF",
              head + (c.key_file.empty() ? "" : "SealKeyFile=" + c.key_file + "\r\n"));
    ASSERT_EQ(Cli("scan P.PRF").status, kScanClean) << ReadFile(Tmp() + "/stderr");
    c.change();
    if (!c.later_key.empty())
      WriteFile(Tmp() + "/P.PRF", head + "SealKeyFile=" + c.later_key + "\r\n");
    const std::string edited = ReadFile(db);
    for (int night = 0; night < 2; ++night) {
      const CliRun run = Cli("scan --json P.PRF");
      EXPECT_EQ(run.status, kStatusIncomplete);
      EXPECT_NE(run.raw_out.find("{\"event\":\"warning\",\"text\":\"" + changed + "\"}"),
                std::string::npos)
          << run.raw_out;
      EXPECT_EQ(ReadFile(db), edited);
    }
    // Accepted as it is: the drive is scanned from that database, and is clean after.
    CliRun run = Cli("scan --accept P.PRF");
    EXPECT_EQ(run.status, kScanClean) << run.raw_out << ReadFile(Tmp() + "/stderr");
    EXPECT_TRUE(Contains(
        run.out,
        "The database of drive C: was changed outside Varkolen; this scan accepts it as it is."));
    run = Cli("scan P.PRF");
    EXPECT_EQ(run.status, kScanClean) << run.raw_out;
    ASSERT_EQ(run.digests.size(), 1u);
  }
  // A key file that can not be used (others may read it) scans nothing.
  ASSERT_EQ(chmod(other_key.c_str(), 0644), 0);
  const CliRun run = Cli("scan P.PRF");
  EXPECT_EQ(run.status, kStatusIncomplete);
  EXPECT_EQ(run.err, std::vector<std::string>{"The seal key file " + other_key +
                                              " can not be used; no drive is scanned."});
}

// Each scan's end gives the databases' digests: tonight's "as loaded" is last night's
// "as saved", so a log kept elsewhere sees any change in between.
TEST_F(CliScanTest, TheDigestsOfTheDatabasesChainFromScanToScan) {
  File("a.exe", "a");
  Profile("P.PRF", 0x10);
  const CliRun first = Cli("scan P.PRF");
  ASSERT_EQ(first.digests.size(), 1u);
  const std::string prefix = "Database of drive C: SHA-256 - as loaded, ";
  ASSERT_TRUE(first.digests[0].starts_with(prefix)) << first.digests[0];
  const std::string saved = first.digests[0].substr(prefix.size(), 64);
  const CliRun second = Cli("scan --json P.PRF");
  EXPECT_NE(
      second.raw_out.find("\"databases\":[{\"drive\":\"C\",\"loaded_sha256\":\"" + saved + "\""),
      std::string::npos)
      << second.raw_out;
}

TEST_F(CliScanTest, ChangeLinesCarryTheirPiecesAndCommas) {
  const char* names[] = {"sum.exe", "date.exe",    "sizedate.exe",
                         "all.exe", "sumdate.exe", "same.exe"};
  for (const char* n : names) File(n, n);
  Profile("P.PRF", 0);
  ASSERT_EQ(Cli("scan P.PRF").status, 0);
  auto sum = [](ValuesRecord& v) { v.Crc32 ^= 1; };
  auto size = [](ValuesRecord& v) { v.FileSize += 1; };
  auto date = [](ValuesRecord& v) { v.FileTime ^= 1; };
  Tamper("C:\\sum.exe", sum);
  Tamper("C:\\date.exe", date);
  Tamper("C:\\sizedate.exe", [&](ValuesRecord& v) { size(v), date(v); });
  Tamper("C:\\all.exe", [&](ValuesRecord& v) { sum(v), size(v), date(v); });
  Tamper("C:\\sumdate.exe", [&](ValuesRecord& v) { sum(v), date(v); });
  const std::vector<std::string> expected = {
      "C:\\all.exe checksum changed, size changed, date changed!",
      "C:\\date.exe date changed!",
      "C:\\sizedate.exe size changed, date changed!",
      "C:\\sum.exe checksum changed!",
      "C:\\sumdate.exe checksum changed, date changed!",
  };
  CliRun run = Cli("scan P.PRF");
  EXPECT_EQ(run.status, kStatusChangedFiles);
  EXPECT_EQ(Sorted(run.err), expected);
  for (const std::string& line : expected) EXPECT_TRUE(Contains(run.out, line)) << line;
  // Without "Replace Changed Values" the same changes come again.
  EXPECT_EQ(Sorted(Cli("scan P.PRF").err), expected);
}

TEST_F(CliScanTest, ReplaceChangedValuesAcceptsTheChangeOnce) {
  File("app.exe", "version 1");
  Profile("R.PRF", 0x01);
  ASSERT_EQ(Cli("scan R.PRF").status, 0);
  File("app.exe", "version 2!");
  CliRun run = Cli("scan R.PRF");
  EXPECT_EQ(run.status, kStatusChangedFiles);
  ASSERT_EQ(run.err.size(), 1u);
  EXPECT_TRUE(run.err[0] == "C:\\app.exe checksum changed, size changed! New values saved." ||
              run.err[0] ==
                  "C:\\app.exe checksum changed, size changed, date changed! New values saved.")
      << run.err[0];
  run = Cli("scan R.PRF");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.err.empty());
}

// A removed entry is told on standard output (and in the report, with one) and is a
// difference: status 1, with or without a report.
TEST_F(CliScanTest, MissingFilesAreRemovedToldAndADifference) {
  File("keep.exe", "k");
  File("gone.exe", "g");
  File("also.dll", "a");
  const std::string report = Tmp() + "/report.txt";
  Profile("M.PRF", 0x02 | 0x20, 0, report);
  ASSERT_EQ(Cli("scan M.PRF").status, 0);
  std::filesystem::remove(Root() + "/gone.exe");
  CliRun run = Cli("scan M.PRF");
  EXPECT_EQ(run.status, kStatusMissingFiles);
  EXPECT_TRUE(run.err.empty());
  EXPECT_TRUE(Contains(run.out, "C:\\gone.exe not found. File removed from database."))
      << run.raw_out;
  const std::vector<std::string> lines = SplitLines(ReadFile(report));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].starts_with("Scan started for drive C:, "));
  EXPECT_EQ(lines[1], "Scan for drive C: ends. 2 files processed.\r");
  EXPECT_EQ(lines[2], "C:\\gone.exe not found. File removed from database.\r");
  EXPECT_TRUE(lines[3].starts_with("Database of drive C: SHA-256 ")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("Time: ")) << lines[4];
  EXPECT_EQ(DatabaseNames(), (std::vector<std::string>{"C:\\also.dll", "C:\\keep.exe"}));

  // Without a report the line still stands among the information lines.
  std::filesystem::remove(Root() + "/also.dll");
  Profile("M.PRF", 0x02);
  run = Cli("scan M.PRF");
  EXPECT_EQ(run.status, kStatusMissingFiles);
  EXPECT_TRUE(run.err.empty());
  ASSERT_EQ(run.out.size(), 4u) << run.raw_out;
  EXPECT_EQ(run.out[2], "C:\\also.dll not found. File removed from database.");
  EXPECT_EQ(DatabaseNames(), (std::vector<std::string>{"C:\\keep.exe"}));
  // Gone once, the entry is no news the next time.
  EXPECT_EQ(Cli("scan M.PRF").status, 0);
}

TEST_F(CliScanTest, SwitchingOnMd5ReportsEveryFileOfAnOldDatabase) {
  File("one.exe", "1");
  File("two.dll", "2");
  Profile("N.PRF", 0x00);
  ASSERT_EQ(Cli("scan N.PRF").status, 0);
  Profile("N.PRF", 0x10);
  CliRun run = Cli("scan N.PRF");
  EXPECT_EQ(run.status, kStatusChangedFiles);
  EXPECT_EQ(Sorted(run.err), (std::vector<std::string>{"C:\\one.exe checksum changed!",
                                                       "C:\\two.dll checksum changed!"}));
}

TEST_F(CliScanTest, TheReportIsReplacedOrAppendedAsTheProgramOptionsSay) {
  File("x.exe", "x");
  const std::string report = Tmp() + "/scan.log";
  const std::string dashes(80, '-');
  struct Case {
    uint32_t program_options;
    bool existing;
    bool dash_line;
    bool old_kept;
  };
  for (const Case& c : {Case{0x02, true, true, true}, Case{0x00, true, false, false},
                        Case{0x02, false, false, false}}) {
    std::filesystem::remove(report);
    if (c.existing) WriteFile(report, "old scan\r\n");
    Profile("A.PRF", 0x20, c.program_options, report);
    ASSERT_LE(Cli("scan A.PRF").status, 1);
    const std::vector<std::string> lines = SplitLines(ReadFile(report));
    size_t at = 0;
    if (c.old_kept) {
      EXPECT_EQ(lines.at(at++), "old scan\r");
    }
    if (c.dash_line) {
      EXPECT_EQ(lines.at(at++), dashes + "\r");
    }
    ASSERT_GT(lines.size(), at) << c.program_options;
    EXPECT_TRUE(lines[at].starts_with("Scan started for drive C:, ")) << lines[at];
    EXPECT_TRUE(lines.back().starts_with("Time: "));
    // Every line of the report ends with carriage return and line feed.
    for (const std::string& l : lines) EXPECT_TRUE(l.ends_with("\r")) << l;
  }
}

TEST_F(CliScanTest, AReportThatCannotBeOpenedIsAWarningBeforeTheFirstChange) {
  File("w.exe", "1");
  Profile("F.PRF", 0x00);
  ASSERT_EQ(Cli("scan F.PRF").status, 0);
  Tamper("C:\\w.exe", [](ValuesRecord& v) { v.Crc32 ^= 1; });
  std::filesystem::create_directories(Tmp() + "/a-directory");
  Profile("F.PRF", 0x20, 0, Tmp() + "/a-directory");
  CliRun run = Cli("scan F.PRF");
  EXPECT_EQ(run.status, kStatusChangedFiles | kStatusIncomplete);
  EXPECT_EQ(run.err, (std::vector<std::string>{"The report file could not be opened!",
                                               "C:\\w.exe checksum changed!"}));
}

TEST_F(CliScanTest, AReportWithoutANameGoesToStandardOutput) {
  File("s.exe", "1");
  Profile("S.PRF", 0x20);
  CliRun run = Cli("scan S.PRF");
  EXPECT_EQ(run.status, 0);
  // The report's lines (ended by CR LF) stand beside the information lines.
  EXPECT_TRUE(Contains(run.out, "Scan for drive C: ends. 1 files processed."));
  EXPECT_TRUE(Contains(run.out, "Scan for drive C: ends. 1 files processed.\r"));
}

TEST_F(CliScanTest, WithoutAnArgumentDefaultPrfIsUsed) {
  File("d.exe", "d");
  File("d.txt", "t");
  std::filesystem::create_directories(Home());
  Profile("home/DEFAULT.PRF", 0x00);
  CliRun run = Cli("scan");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "C:\\d.exe added to database."));
  EXPECT_FALSE(Contains(run.out, "C:\\d.txt added to database."));
}

TEST_F(CliScanTest, ADatabaseThatCannotBeReadIsAWarningAndIncomplete) {
  File("a.exe", "a");
  Profile("P.PRF", 0);
  std::filesystem::create_directory(Home() + "/VRKDB_C.DAT");  // no file to read or replace
  CliRun run = Cli("scan P.PRF");
  EXPECT_EQ(run.status, kStatusIncomplete);
  EXPECT_TRUE(Contains(run.err, "The database of drive C: can not be read; it is left unchanged."));
  EXPECT_TRUE(std::filesystem::is_directory(Home() + "/VRKDB_C.DAT"));
}

// The damaged database of a user's report: a scan, a changed file of the same size, the
// last record cut by 5 bytes. Nothing may treat the rest as the database.
TEST_F(CliScanTest, ADatabaseCutShortIsRefusedByScanCheckAndExport) {
  File("a.exe", "aaaa");
  File("b.exe", "bbbb");
  File("c.exe", "cccc");
  Profile("P.PRF", 0x10);
  ASSERT_EQ(Cli("scan P.PRF").status, 0);
  File("c.exe", "CCCC");
  const std::string db = Home() + "/VRKDB_C.DAT";
  std::filesystem::resize_file(db, std::filesystem::file_size(db) - 5);
  const std::string damaged = ReadFile(db);
  const std::string unreadable = "The database of drive C: can not be read; it is left unchanged.";

  CliRun run = Cli("scan P.PRF");
  EXPECT_EQ(run.status, kStatusIncomplete);
  EXPECT_EQ(run.err, std::vector<std::string>{unreadable});
  for (const std::string& l : run.out)
    EXPECT_EQ(l.find("added to database"), std::string::npos) << l;
  EXPECT_TRUE(Contains(run.out, "Scan for drive C: ends. 0 files processed."));

  run = Cli("check 'C:\\c.exe' --update");
  EXPECT_TRUE(Contains(run.out, "Database not updated.")) << run.raw_out;
  EXPECT_TRUE(Contains(run.err, unreadable));

  run = Cli("export out.lst --drives C --ext ''");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(ReadFile(db), damaged);  // byte for byte
}

// A lock file that can not be used (a directory in its place, another user's file that
// user could hold for ever): no scan and no update of its drive go ahead unlocked, each
// says why.
TEST_F(CliScanTest, ALockFileThatCannotBeUsedStopsScanAndUpdate) {
  File("a.exe", "a");
  Profile("P.PRF", 0);
  ASSERT_EQ(Cli("scan P.PRF").status, 0);
  const std::string db = Home() + "/VRKDB_C.DAT";
  const std::string saved = ReadFile(db);
  const std::string lock = Home() + "/VRKDB_C.LCK";
  File("b.exe", "b");
  const auto nobody = testing::Nobody();
  struct Case {
    const char* what;
    int error;
  };
  for (const Case c : {Case{"directory", 21}, Case{"another user's", 1}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(lock);
    if (c.error == 21) {
      std::filesystem::create_directory(lock);
    } else {
      if (geteuid() != 0 || !nobody) continue;  // only root can give a file away
      WriteFile(lock, "");
      ASSERT_EQ(chown(lock.c_str(), nobody->uid, nobody->gid), 0);
    }
    const std::string line =
        lock +
        " can not be locked; its drive is left unchanged. Error code: " + std::to_string(c.error);
    CliRun run = Cli("scan P.PRF");
    EXPECT_EQ(run.status, kStatusIncomplete);
    EXPECT_EQ(run.err, std::vector<std::string>{line});
    run = Cli("check 'C:\\b.exe' --update");
    EXPECT_TRUE(Contains(run.out, "Database not updated.")) << run.raw_out;
    EXPECT_EQ(run.err, std::vector<std::string>{line});
    EXPECT_EQ(ReadFile(db), saved);
  }
}

// Another program holds drive C (a window's scan, a second cron job): the scan tells on
// standard error, where a person or cron's mail sees it, that it waits, and then scans.
TEST_F(CliScanTest, AScanOfABusyDriveTellsThatItWaits) {
  File("a.exe", "a");
  Profile("P.PRF", 0);
  const int fd = open((Home() + "/VRKDB_C.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  CliRun run;
  Thread scan;
  ASSERT_TRUE(scan.Start([&] { run = Cli("scan P.PRF"); }, 256 * 1024));
  const std::string line = "Waiting for drive C:, which another scan is using...";
  const bool told =
      testing::WaitFor([&] { return ReadFile(Tmp() + "/stderr").find(line) != std::string::npos; });
  close(fd);
  scan.Join();
  EXPECT_TRUE(told);
  EXPECT_EQ(run.status, kScanClean) << ReadFile(Tmp() + "/stderr");
  EXPECT_EQ(run.err, std::vector<std::string>{"varkolen-cli scan: " + line});
  EXPECT_TRUE(Contains(run.out, line)) << run.raw_out;
  EXPECT_TRUE(Contains(run.out, "Scan for drive C: ends. 1 files processed.")) << run.raw_out;
}

// A profile that gives no drive to scan is a mistake, not a clean scan.
TEST_F(CliScanTest, AProfileWithNoDriveToScanScansNothing) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"binary junk", std::string("\x01\x02\xFF\x00junk\x1A[x", 10)},
      {"no drives", "[Varkolen]\r\nScanDrives=\r\nScanOptions=0\r\n"},
      {"All Drives, none answers", "[Varkolen]\r\nScanOptions=8\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Tmp() + "/N.PRF", c.text);
    const std::string with_none =
        std::string("cd '") + Tmp() + "' && env VARKOLEN_HOME='" + Home() +
        "' VARKOLEN_DRIVES='Q=/nonexistent/q' VARKOLEN_NO_SOUND=1 LC_ALL=C '" + VARKOLEN_CLI +
        "' scan N.PRF >/dev/null 2>'" + Tmp() + "/err'";
    const int rc = std::system(with_none.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == kStatusNothingScanned) << rc;
    EXPECT_EQ(ReadFile(Tmp() + "/err"),
              "varkolen-cli scan: the profile N.PRF gives no drive to scan.\n");
  }
  // A profile written with a byte-order mark is read as it was meant.
  File("x.exe", "x");
  WriteFile(Tmp() + "/B.PRF",
            bom + "[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\nScanOptions=0\r\n");
  const CliRun run = Cli("scan B.PRF");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "C:\\x.exe added to database.")) << run.raw_out;
}

// The console program only reads a profile: text after Ctrl-Z, long lines and every
// byte stay as they were.
TEST_F(CliScanTest, TheConsoleProgramNeverRewritesAProfile) {
  File("x.exe", "x");
  const std::string text = "[Varkolen]\r\nScanDrives=C\r\nNumExtensions=0\r\nScanOptions=0\r\n; " +
                           std::string(400, 'L') + "\r\n[Other]\r\nb=2\r\na=1\r\n\x1Atrailer";
  WriteFile(Tmp() + "/K.PRF", text);
  EXPECT_EQ(Cli("scan K.PRF").status, 0);
  EXPECT_EQ(Cli("export out.lst --profile K.PRF").status, 0);
  EXPECT_EQ(ReadFile(Tmp() + "/K.PRF"), text);
}

// Outputs that would block or cannot take a report are refused at once; a report that
// loses lines says so. Either way the scan is not a clean one.
TEST_F(CliScanTest, AReportThatCanNotBeOpenedOrWrittenIsToldAndIncomplete) {
  File("w.exe", "1");
  Profile("F.PRF", 0x00);
  ASSERT_EQ(Cli("scan F.PRF").status, 0);
  const std::string fifo = Tmp() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string log;
    const char* line;
  } cases[] = {
      {"a FIFO without a reader", fifo, "The report file could not be opened!"},
      {"a directory", Tmp(), "The report file could not be opened!"},
      {"a full disk", "/dev/full", "The report file could not be written completely!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Profile("F.PRF", 0x20, 0, c.log);
    // A scan that blocked here would be ended by the time limit, not pass.
    CliRun run = Cli("scan F.PRF", "timeout 60 ");
    EXPECT_EQ(run.status, kStatusIncomplete);
    EXPECT_EQ(run.err, std::vector<std::string>{c.line});
    EXPECT_TRUE(Contains(run.out, "Scan for drive C: ends. 1 files processed."));
  }
  // A change still makes it 1.
  Tamper("C:\\w.exe", [](ValuesRecord& v) { v.Crc32 ^= 1; });
  CliRun run = Cli("scan F.PRF");
  EXPECT_EQ(run.status, kStatusChangedFiles | kStatusIncomplete);
  EXPECT_EQ(run.err,
            (std::vector<std::string>{"C:\\w.exe checksum changed!",
                                      "The report file could not be written completely!"}));
  // The null device and a FIFO with a reader take a report as before.
  Profile("F.PRF", 0x20, 0, "/dev/null");
  EXPECT_EQ(Cli("scan F.PRF").err, std::vector<std::string>{"C:\\w.exe checksum changed!"});
  Profile("F.PRF", 0x20, 0, fifo);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  run = Cli("scan F.PRF", "timeout 60 ");
  EXPECT_EQ(run.err, std::vector<std::string>{"C:\\w.exe checksum changed!"});
  char got[4096];
  const ssize_t n = read(reader, got, sizeof got);
  close(reader);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(got, static_cast<size_t>(n)).starts_with("Scan started for drive C:"));
  // An export into a FIFO without a reader fails at once too.
  run = Cli("export '" + fifo + "' --drives C --ext ''", "timeout 60 ");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(run.err.empty());
}

// Ctrl+C or SIGTERM ends a scan within moments even while it waits for something that
// never comes: here standard output is a pipe that is held open and never read. The two
// signals go to two scans at once, each with its own program directory, so the grace
// period passes once.
TEST_F(CliScanTest, AStopEndsAScanThatCanNotWriteItsOutput) {
  for (int i = 0; i < 3000; ++i) File("f" + std::to_string(i) + ".exe", "x");
  Profile("B.PRF", 0);
  struct Scan {
    int sig;
    pid_t pid = -1;
    int out = -1;  // the read end of its standard output, never read
  };
  Scan scans[] = {{SIGINT}, {SIGTERM}};
  for (Scan& scan : scans) {
    const std::string home = Tmp() + "/home-" + std::to_string(scan.sig);
    std::filesystem::create_directories(home);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    scan.pid = fork();
    ASSERT_GE(scan.pid, 0);
    if (scan.pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      const std::string command = "cd '" + Tmp() + "' && exec env VARKOLEN_HOME='" + home +
                                  "' VARKOLEN_DRIVES='C=" + Root() +
                                  "' VARKOLEN_NO_SOUND=1 LC_ALL=C '" + VARKOLEN_CLI +
                                  "' scan B.PRF 2>/dev/null";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    scan.out = fds[0];
  }
  for (Scan& scan : scans) {
    SCOPED_TRACE(scan.sig);
    EXPECT_TRUE(testing::WaitFor([&] { return BlockedWritingStandardOutput(scan.pid); }))
        << "the scan never got stuck in a write";
    ASSERT_EQ(kill(scan.pid, scan.sig), 0);
  }
  for (Scan& scan : scans) {
    SCOPED_TRACE(scan.sig);
    int rc = 0;
    const pid_t done = WaitOrKill(scan.pid, &rc);
    close(scan.out);
    EXPECT_EQ(done, scan.pid) << "the stop did not end the scan";
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == kStatusIncomplete) << rc;
  }
}

// A lower-case letter names the upper-case drive, in the profile, VARKOLEN_DRIVES and
// the drives file; an entry with a NUL or a character that is no letter names none.
TEST_F(CliScanTest, DriveLettersAreUpperCaseWhereverTheyAreWritten) {
  File("x.exe", "x");
  WriteFile(Tmp() + "/L.PRF",
            "[Varkolen]\r\nNumExtensions=0\r\nScanDrives=c@\r\nScanOptions=16\r\n");
  const std::string run = "cd '" + Tmp() + "' && env -u VARKOLEN_DRIVES VARKOLEN_HOME='" + Home() +
                          "' VARKOLEN_NO_SOUND=1 LC_ALL=C XDG_CONFIG_HOME='" + Tmp() + "/config' ";
  auto cli = [&](const std::string& drives, const std::string& args) {
    const std::string command = run + drives + " '" + VARKOLEN_CLI + "' " + args + " >'" + Tmp() +
                                "/out' 2>'" + Tmp() + "/err'";
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(cli("VARKOLEN_DRIVES='c=" + Root() + "'", "scan L.PRF"), 0);
  EXPECT_TRUE(Contains(SplitLines(ReadFile(Tmp() + "/out")), "C:\\x.exe added to database."));
  std::vector<std::string> home;
  for (const auto& e : std::filesystem::directory_iterator(Home()))
    home.push_back(e.path().filename());
  EXPECT_EQ(Sorted(home),
            (std::vector<std::string>{"VRKDB_C.ATR", "VRKDB_C.DAT", "VRKDB_C.LCK", "VRKDB_C.SEA"}));
  // All made private.
  for (const char* name : {"/VRKDB_C.ATR", "/VRKDB_C.DAT", "/VRKDB_C.LCK", "/VRKDB_C.SEA"}) {
    struct stat st;
    ASSERT_EQ(stat((Home() + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  // The drives file: "c=" serves drive C; a NUL or a "@" makes a line no entry.
  WriteFile(Tmp() + "/config/varkolen/drives",
            std::string("d=/\0tmp\n", 8) + "@=/\nc=" + Root() + "\n");
  EXPECT_EQ(cli("", "check 'C:\\x.exe'"), 0) << ReadFile(Tmp() + "/err");
  EXPECT_EQ(cli("", "check 'D:\\x.exe'"), 2) << ReadFile(Tmp() + "/err");
  EXPECT_FALSE(std::filesystem::exists(Home() + "/VRKDB_@.LCK"));
}

// A save killed half-way leaves its temporary file; the next save of that file removes
// it once its process is gone, and leaves those of living processes alone.
TEST_F(CliScanTest, TemporaryFilesOfKilledSavesGoAtTheNextSave) {
  File("x.exe", "x");
  Profile("P.PRF", 0);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = Home() + "/VRKDB_C.DAT.tmp-" + std::to_string(gone) + "-0";
  const std::string alive = Home() + "/VRKDB_C.DAT.tmp-" + std::to_string(getpid()) + "-3";
  const std::string other = Home() + "/VRKDB_D.DAT.tmp-" + std::to_string(gone) + "-0";
  for (const std::string& f : {dead, alive, other}) WriteFile(f, "half");
  EXPECT_EQ(Cli("scan P.PRF").status, 0);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive));
  EXPECT_TRUE(std::filesystem::exists(other));  // not the file this save wrote
}

// Another user took /tmp/varkolen-<uid>: the check finds a private directory of the
// user's own, and its status keeps its meaning.
TEST_F(CliScanTest, ACheckWorksWhenAnotherUserOwnsTheRuntimeDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr int kUser = 54321;
  const std::string taken = "/tmp/varkolen-" + std::to_string(kUser);
  std::filesystem::create_directory(taken);  // owned by root, not by the user
  ASSERT_EQ(chown(taken.c_str(), 0, 0), 0);
  File("x.exe", "x");
  Profile("P.PRF", 0x10);
  ASSERT_EQ(Cli("scan P.PRF").status, 0);
  const std::string user_home = Tmp() + "/user";
  std::filesystem::create_directory(user_home);
  ASSERT_EQ(chown(user_home.c_str(), kUser, kUser), 0);
  std::filesystem::permissions(Tmp(), std::filesystem::perms(0755));
  UseCopyForOtherUser();
  std::filesystem::permissions(Home(), std::filesystem::perms(0755));
  std::filesystem::permissions(Home() + "/VRKDB_C.DAT", std::filesystem::perms(0644));
  const CliRun run =
      Cli("check 'C:\\x.exe'",
          "setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) +
              " --clear-groups env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME HOME='" + user_home + "' ");
  std::filesystem::remove(taken);
  EXPECT_EQ(run.status, 0) << ReadFile(Tmp() + "/stderr");
  EXPECT_TRUE(run.err.empty());
  EXPECT_TRUE(Contains(run.out, "Button 1: removed, ~Ok centred")) << run.raw_out;
}

// As a user who may not list a directory of another user (mode 700 or 711), the scan
// says so and is incomplete; with "Remove Missing Files" the entries inside stay.
TEST_F(CliScanTest, ADirectoryThatMayNotBeListedIsToldAndItsEntriesStay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  constexpr int kUser = 54321;
  File("top.exe", "t");
  File("SUB/inner.exe", "i");
  // The user's own file from the start: its owner is part of its baseline.
  ASSERT_EQ(chown((Root() + "/top.exe").c_str(), kUser, kUser), 0);
  Profile("P.PRF", 0x10 | 0x02);
  ASSERT_EQ(Cli("scan P.PRF").status, 0);
  // Tampered, same size and time: only the checksum tells.
  const std::string inner = Root() + "/SUB/inner.exe";
  const auto written = std::filesystem::last_write_time(inner);
  File("SUB/inner.exe", "I");
  std::filesystem::last_write_time(inner, written);
  for (const std::string& path :
       {Tmp(), Root(), Home(), Home() + "/VRKDB_C.DAT", Home() + "/VRKDB_C.ATR",
        Home() + "/VRKDB_C.LCK", Home() + "/VRKDB_C.SEA"}) {
    ASSERT_EQ(chown(path.c_str(), kUser, kUser), 0) << path;
  }
  const std::string db = Home() + "/VRKDB_C.DAT";
  const std::string saved = ReadFile(db);
  UseCopyForOtherUser();
  const std::string as_user = "setpriv --reuid=" + std::to_string(kUser) +
                              " --regid=" + std::to_string(kUser) + " --clear-groups ";
  for (unsigned mode : {0700u, 0711u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod((Root() + "/SUB").c_str(), mode), 0);
    const CliRun run = Cli("scan P.PRF", as_user);
    EXPECT_EQ(run.status, kStatusIncomplete);
    EXPECT_EQ(run.err, std::vector<std::string>{"C:\\SUB can not be searched. Error code: 13"});
    for (const std::string& l : run.out) EXPECT_EQ(l.find("not found"), std::string::npos) << l;
    EXPECT_EQ(DatabaseNames(), (std::vector<std::string>{"C:\\SUB\\inner.exe", "C:\\top.exe"}));
  }
  ASSERT_EQ(chmod((Root() + "/SUB").c_str(), 0755), 0);
  ASSERT_EQ(chmod((Root() + "/SUB/inner.exe").c_str(), 0644), 0);
  EXPECT_EQ(Cli("scan P.PRF", as_user).err,
            std::vector<std::string>{"C:\\SUB\\inner.exe checksum changed!"});
}

// An update that waits for the lock of a drive that another program keeps ends on
// Ctrl+C at once, as a program killed by the signal, and leaves the database alone.
TEST_F(CliScanTest, ACheckWaitingForADriveLockEndsOnCtrlC) {
  File("a.exe", "a");
  Profile("P.PRF", 0x10);
  ASSERT_EQ(Cli("scan P.PRF").status, 0);
  File("a.exe", "A");
  const std::string db = Home() + "/VRKDB_C.DAT";
  const std::string saved = ReadFile(db);
  const int held = open((Home() + "/VRKDB_C.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const std::string shown = Tmp() + "/shown";
  // The check opens the lock file at each try for it: its opens tell that it waits.
  const int opens = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  ASSERT_GE(inotify_add_watch(opens, (Home() + "/VRKDB_C.LCK").c_str(), IN_OPEN), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string command = "cd '" + Tmp() + "' && exec env VARKOLEN_HOME='" + Home() +
                                "' VARKOLEN_DRIVES='C=" + Root() +
                                "' VARKOLEN_NO_SOUND=1 LC_ALL=C '" + VARKOLEN_CLI +
                                "' check 'C:\\a.exe' --update >'" + shown + "' 2>/dev/null";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The fields are written once the check watches for Ctrl+C and just before it waits
  // for the lock; a second try for the lock is made from within the wait.
  for (int tries = 0; tries < 2;) {
    pollfd ready{opens, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, testing::kEventBoundMs), 1) << "the check never tried the lock";
    alignas(inotify_event) char events[4096];
    const ssize_t n = read(opens, events, sizeof events);
    ASSERT_GT(n, 0);
    for (ssize_t at = 0; at < n; ++tries)
      at += static_cast<ssize_t>(sizeof(inotify_event) +
                                 reinterpret_cast<inotify_event*>(events + at)->len);
  }
  close(opens);
  ASSERT_FALSE(ReadFile(shown).empty()) << "the check never showed the file";
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int rc = 0;
  const pid_t done = WaitOrKill(pid, &rc);
  close(held);
  EXPECT_EQ(done, pid) << "Ctrl+C did not end the check";
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 128 + SIGINT) << rc;
  EXPECT_EQ(ReadFile(db), saved);
}

TEST_F(CliScanTest, UsageErrorsAndProfilesThatCannotBeLoadedScanNothing) {
  Profile("OK.PRF", 0);
  struct Case {
    const char* args;
    int status;
  } cases[] = {{"scan OK.PRF extra", kStatusNothingScanned},
               {"scan MISSING.PRF", kStatusNothingScanned},
               {"scan --bogus", kStatusNothingScanned},
               {"nonsense", 2},
               {"", 2}};
  for (const auto& [args, status] : cases) {
    CliRun run = Cli(args);
    EXPECT_EQ(run.status, status) << args;
    EXPECT_FALSE(run.err.empty()) << args;
    EXPECT_TRUE(run.out.empty()) << args;
  }
  EXPECT_EQ(Cli("scan OK.PRF extra").err,
            (std::vector<std::string>{
                "varkolen-cli scan: usage: varkolen-cli scan [--json] [--accept] [PROFILE]"}));
  // The message names the file that was looked for, whose extension is always .PRF.
  Profile("nightly.prf", 0);
  EXPECT_EQ(
      Cli("scan nightly").err,
      (std::vector<std::string>{"varkolen-cli scan: the profile nightly.PRF can not be loaded."}));
  EXPECT_EQ(Cli("scan nightly.prf").status, 0);
  // A mistyped command is named before the usage.
  const std::vector<std::string> err = Cli("chek x").err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0], "varkolen-cli: unknown command chek.");
  // A mistyped profile name leaves no new file behind.
  EXPECT_FALSE(std::filesystem::exists(Tmp() + "/MISSING.PRF"));
}

TEST_F(CliScanTest, AskedForUsageIsWrittenToStandardOutput) {
  for (const char* args : {"--help", "-h", "help"}) {
    CliRun run = Cli(args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_TRUE(run.err.empty()) << args;
    ASSERT_FALSE(run.out.empty()) << args;
    EXPECT_EQ(run.out[0], "usage: varkolen-cli COMMAND [ARGUMENTS]") << args;
    // Each command with what it takes, --update of check included.
    ASSERT_EQ(run.out.size(), 5u) << args;
    EXPECT_EQ(run.out[2].find("  varkolen-cli check NAME [--update] "), 0u) << run.out[2];
    EXPECT_EQ(run.out[3].find("  varkolen-cli export OUTPUT [OPTIONS] "), 0u) << run.out[3];
  }
}

// The conventions every command shares: --help and --version answer on standard output
// with status 0 (also after other arguments), an unknown option names itself, and "--"
// ends the options.
TEST_F(CliScanTest, EveryCommandAnswersHelpAndVersionAndNamesUnknownOptions) {
  for (const std::string command : {"", "scan ", "check ", "export "}) {
    for (const std::string args : {"--help", "-h", "x --help"}) {
      if (command.empty() && args == "x --help") continue;  // x would be the command
      CliRun run = Cli(command + args);
      EXPECT_EQ(run.status, 0) << command << args;
      EXPECT_TRUE(run.err.empty()) << command << args;
      ASSERT_FALSE(run.out.empty()) << command << args;
      EXPECT_EQ(run.out[0].find("usage: varkolen-cli " + (command.empty() ? "COMMAND" : command)),
                0u)
          << run.out[0];
    }
    CliRun version = Cli(command + "--version");
    EXPECT_EQ(version.status, 0) << command;
    EXPECT_EQ(version.out, (std::vector<std::string>{"varkolen-cli 1.2"})) << command;

    CliRun unknown = Cli(command + "--frobnicate");
    EXPECT_EQ(unknown.status, command == "scan " ? kStatusNothingScanned : 2) << command;
    EXPECT_TRUE(unknown.out.empty()) << command;
    ASSERT_FALSE(unknown.err.empty()) << command;
    EXPECT_NE(unknown.err[0].find("unknown option --frobnicate."), std::string::npos)
        << unknown.err[0];
  }
  // After "--" an argument that looks like an option is a name: here the profile
  // -NIGHTLY.PRF, which is loaded and scanned.
  Profile("-NIGHTLY.PRF", 0);
  CliRun run = Cli("scan -- -NIGHTLY.PRF");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.err.empty()) << run.err[0];
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// Ctrl+C while the second of three drives is scanned. The test stops reading the
// program's output after the second drive's first line, so the scan is held inside
// that drive (its output pipes are full) when the signal arrives.
TEST_F(CliScanTest, SigintStopsTheScanInsideTheCurrentDrive) {
  env_.AddDrive('D');
  env_.AddDrive('E');
  File("c.exe", "c");
  // Their lines (about 250 KB) are far more than the pipes and buffers between the scan
  // and this reader hold, so the scan is still on D when the signal comes.
  constexpr size_t kFilesOnD = 8000;
  for (size_t i = 0; i < kFilesOnD; ++i)
    WriteFile(env_.DriveRoot('D') + "/f" + std::to_string(i) + ".exe", "d");
  WriteFile(env_.DriveRoot('E') + "/e.exe", "e");
  WriteFile(
      Tmp() + "/S.PRF",
      "[Varkolen]\r\nNumExtensions=0\r\nProgramOptions=0\r\nScanDrives=CDE\r\nScanOptions=0\r\n");
  const std::string command = "cd '" + Tmp() + "' && echo $$ && exec env VARKOLEN_HOME='" + Home() +
                              "' VARKOLEN_DRIVES='C=" + Root() + ";D=" + env_.DriveRoot('D') +
                              ";E=" + env_.DriveRoot('E') +
                              "' VARKOLEN_NO_SOUND=1 XDG_CONFIG_HOME='" + Tmp() +
                              "/config' LC_ALL=C '" + VARKOLEN_CLI + "' scan S.PRF 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char buf[512];
  ASSERT_NE(fgets(buf, sizeof buf, out), nullptr);
  const pid_t pid = static_cast<pid_t>(std::stol(buf));
  std::vector<std::string> lines;
  while (fgets(buf, sizeof buf, out)) {
    lines.emplace_back(buf);
    if (lines.back().starts_with("Scan started for drive D:")) break;
  }
  ASSERT_EQ(kill(pid, SIGINT), 0);
  while (fgets(buf, sizeof buf, out)) lines.emplace_back(buf);
  const int rc = pclose(out);
  // Nothing changed, but the scan did not finish: not the status of a clean scan.
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == kStatusIncomplete) << rc;
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 1].substr(0, 6), "Time: ");
  // The databases looked at: C saved, D stopped and not saved, E never begun.
  EXPECT_TRUE(lines[lines.size() - 3].starts_with("Database of drive C: SHA-256 - as loaded, "));
  EXPECT_EQ(lines[lines.size() - 2], "Database of drive D: SHA-256 - as loaded, - as saved.\n");
  EXPECT_EQ(lines[lines.size() - 4], "Execution terminated!\n");
  EXPECT_TRUE(lines[lines.size() - 5].starts_with("Scan for drive D: ends. "))
      << lines[lines.size() - 5];
  size_t added_on_d = 0;
  for (const std::string& l : lines) {
    EXPECT_FALSE(l.starts_with("Scan started for drive E:"));
    if (l.starts_with("D:\\")) ++added_on_d;
  }
  EXPECT_LT(added_on_d, kFilesOnD);
  EXPECT_TRUE(std::filesystem::exists(Home() + "/VRKDB_C.DAT"));
  EXPECT_FALSE(std::filesystem::exists(Home() + "/VRKDB_D.DAT"));
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// `varkolen-cli scan | head -1`: the reader of standard output is gone before the scan
// writes its first line. The scan must still finish, save its database and write its
// whole report; only the lines on standard output are lost.
// Standard output on a full disk, as text lines and as JSON: told on standard error, and
// the scan is not a clean one.
TEST_F(CliScanTest, OutputThatCanNotBeWrittenIsToldAndIncomplete) {
  File("a.exe", "a");
  Profile("P.PRF", 0x10);
  for (const char* args : {"scan P.PRF", "scan --json P.PRF"}) {
    SCOPED_TRACE(args);
    std::filesystem::remove_all(Home());
    std::filesystem::create_directories(Home());
    const std::string command = "cd '" + Tmp() + "' && env VARKOLEN_HOME='" + Home() +
                                "' VARKOLEN_DRIVES='C=" + Root() +
                                "' VARKOLEN_NO_SOUND=1 LC_ALL=C '" + cli_ + "' " + args +
                                " >/dev/full 2>'" + Tmp() + "/stderr'";
    const int rc = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == kStatusIncomplete) << rc;
    EXPECT_EQ(
        SplitLines(ReadFile(Tmp() + "/stderr")),
        std::vector<std::string>{
            "varkolen-cli scan: standard output could not be written: No space left on device."});
    EXPECT_EQ(DatabaseNames(), std::vector<std::string>{"C:\\a.exe"});
  }
}

TEST_F(CliScanTest, AClosedOutputPipeDoesNotEndTheScan) {
  File("a.exe", "a");
  File("b.exe", "b");
  Profile("PIPE.PRF", 0x20, 0, Tmp() + "/report.log");
  const std::string command = "cd '" + Tmp() + "' && exec env VARKOLEN_HOME='" + Home() +
                              "' VARKOLEN_DRIVES='C=" + Root() + "' VARKOLEN_NO_SOUND=1" +
                              " XDG_CONFIG_HOME='" + Tmp() + "/config' LC_ALL=C '" + VARKOLEN_CLI +
                              "' scan PIPE.PRF 2>/dev/null";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody will ever read
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);  // as a shell starts a pipeline, whatever the test runner does
    dup2(fds[1], 1);
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int rc = 0;
  ASSERT_EQ(waitpid(pid, &rc, 0), pid);
  // The scan went on and saved, but its lines were lost: not a clean scan.
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == kStatusIncomplete)
      << (WIFSIGNALED(rc) ? "killed by signal " + std::to_string(WTERMSIG(rc))
                          : std::to_string(rc));
  EXPECT_EQ(DatabaseNames(), (std::vector<std::string>{"C:\\a.exe", "C:\\b.exe"}));
  const std::vector<std::string> report = SplitLines(ReadFile(Tmp() + "/report.log"));
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[1], "Scan for drive C: ends. 2 files processed.\r");
  EXPECT_TRUE(report[3].starts_with("Time: ")) << report[3];
}

// As many reading threads as VARKOLEN_JOBS allows, under a descriptor limit far below
// what they would keep open: every file is read, and the scan is as clean as any.
TEST_F(CliScanTest, ManyJobsUnderASmallDescriptorLimitScanCleanly) {
  for (int i = 0; i < 300; ++i)
    File("d" + std::to_string(i % 12) + "/f" + std::to_string(i) + ".exe",
         std::string(size_t(i) * 37, 'x'));
  Profile("P.PRF", 0x10);
  for (const char* limits :
       {"VARKOLEN_JOBS=256 prlimit --nofile=1024 ", "VARKOLEN_JOBS=256 prlimit --nofile=32 ",
        "VARKOLEN_JOBS=64 prlimit --nofile=32 "}) {
    SCOPED_TRACE(limits);
    std::filesystem::remove(Home() +
                            "/VRKDB_C.DAT");  // a new baseline: the database and its seal go
    std::filesystem::remove(Home() + "/VRKDB_C.SEA");
    for (int run = 0; run < 2; ++run) {  // the baseline, then the check against it
      const CliRun scan = Cli("scan P.PRF", std::string("env ") + limits);
      EXPECT_EQ(scan.status, kScanClean);
      EXPECT_EQ(scan.err, std::vector<std::string>{});
    }
    EXPECT_EQ(DatabaseNames().size(), 300u);
  }
  // Below what a run needs at all, the program says so instead of failing in silence.
  const CliRun scan = Cli("scan P.PRF", "prlimit --nofile=31 ");
  EXPECT_EQ(scan.status, kStatusNothingScanned);
  EXPECT_EQ(scan.err,
            std::vector<std::string>{"varkolen-cli: The limit of open files (31) is too low; a run "
                                     "needs at least 32 (ulimit -n)."});
}

// A drives file that gives no drive is never taken for C=/: every command says why and
// does nothing. A FIFO or a device in its place neither blocks nor is read without end.
TEST_F(CliScanTest, ADrivesFileThatGivesNoDriveEndsEveryCommand) {
  File("a.exe", "a");
  Profile("P.PRF", 0x10);
  const std::string file = Tmp() + "/config/varkolen/drives";
  const std::string said = "varkolen-cli: The drives file " + file;
  const std::string no_entry =
      said + " gives no valid drive; each of its lines names one as C=/path.";
  const std::string not_regular = said + " is not a regular file.";
  struct Case {
    const char* what;
    std::string contents;
    std::string line;
  };
  const Case cases[] = {
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "C=" +
           Root() + "\n",
       no_entry},
      {"blanks", "C = " + Root() + "\n", no_entry},
      {"colon", "C:" + Root() + "\n", no_entry},
      {"NUL", std::string("C=\0", 3) + Root() + "\n", no_entry},
      {"over 1 MiB", "C=" + Root() + "\n" + std::string(1 << 20, '#'),
       said + " is larger than 1 MiB."},
      {"device", "/dev/zero", not_regular},
      {"FIFO", "fifo", not_regular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    if (c.contents == "/dev/zero") {
      std::filesystem::create_directories(Tmp() + "/config/varkolen");
      std::filesystem::create_symlink("/dev/zero", file);
    } else if (c.contents == "fifo") {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else {
      WriteFile(file, c.contents);
    }
    for (const char* command : {"scan P.PRF", "check 'C:\\a.exe'", "export out.lst"}) {
      SCOPED_TRACE(command);
      const CliRun run = Cli(command, "timeout 20 env -u VARKOLEN_DRIVES ");
      EXPECT_EQ(run.status, kStatusNothingScanned);
      EXPECT_EQ(run.err, std::vector<std::string>{c.line});
      EXPECT_TRUE(run.out.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(Home() + "/VRKDB_C.DAT"));
    EXPECT_FALSE(std::filesystem::exists(Tmp() + "/out.lst"));
  }
  // The same file with a valid line serves, and --help needs no drives.
  std::filesystem::remove(file);
  WriteFile(file,
            "\xEF\xBB\xBF"
            "# drives\nC=" +
                Root() + "\n");
  EXPECT_EQ(Cli("scan P.PRF", "env -u VARKOLEN_DRIVES ").status, kScanClean);
  std::filesystem::remove(file);
  WriteFile(file, "C = /\n");
  EXPECT_EQ(Cli("scan --help", "env -u VARKOLEN_DRIVES ").status, 0);
}

// A program directory that can not be trusted: named relative to wherever the program
// starts, or another user's, who could rewrite its databases and profiles.
TEST_F(CliScanTest, AProgramDirectoryThatCanNotBeTrustedEndsEveryCommand) {
  File("a.exe", "a");
  Profile("P.PRF", 0x10);
  std::filesystem::create_directory(Tmp() + "/rel");
  CliRun run = Cli("scan P.PRF", "env VARKOLEN_HOME=rel ");
  EXPECT_EQ(run.status, kStatusNothingScanned);
  EXPECT_EQ(
      run.err,
      std::vector<std::string>{
          "varkolen-cli: VARKOLEN_HOME must name the program directory by an absolute path: rel"});
  EXPECT_TRUE(std::filesystem::is_empty(Tmp() + "/rel"));
  const auto nobody = testing::Nobody();
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to give a directory away";
  ASSERT_EQ(chown(Home().c_str(), nobody->uid, nobody->gid), 0);
  for (const char* command : {"scan P.PRF", "check 'C:\\a.exe' --update"}) {
    SCOPED_TRACE(command);
    run = Cli(command);
    EXPECT_EQ(run.status, kStatusNothingScanned);
    EXPECT_EQ(run.err, std::vector<std::string>{"varkolen-cli: The program directory " + Home() +
                                                "/ belongs to another user; it is not used."});
  }
  EXPECT_FALSE(std::filesystem::exists(Home() + "/VRKDB_C.DAT"));
}

// A file capability set as setcap writes it: cap_net_raw in the permitted and effective
// sets (revision 2).
void SetNetRawCapability(const std::string& path) {
  unsigned char caps[20] = {};
  caps[0] = 0x01;      // effective
  caps[3] = 0x02;      // revision 2
  caps[4 + 1] = 0x20;  // permitted: bit 13, cap_net_raw
  ASSERT_EQ(setxattr(path.c_str(), "security.capability", caps, sizeof caps, 0), 0) << path;
}

// The marks an intruder leaves beyond a file's content: each alone and several at once
// make a scan give status 4 and one line per file naming what changed, until accepted.
TEST_F(CliScanTest, ChangedAttributesAreToldPieceByPieceUntilAccepted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away and set capabilities";
  namespace fs = std::filesystem;
  const auto path = [this](const std::string& name) { return Root() + "/bin/" + name; };
  // Two files of one content and time: one can take the other's place as a link.
  const auto same_time = [&](const std::string& a, const std::string& b) {
    fs::last_write_time(path(b), fs::last_write_time(path(a)));
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"set-user-id",
       [&] { ASSERT_EQ(chmod(path("f2.exe").c_str(), 04755), 0); },
       {"C:\\bin\\f2.exe mode changed!"}},
      {"owner",
       [&] { ASSERT_EQ(chown(path("f3.exe").c_str(), 65534, -1), 0); },
       {"C:\\bin\\f3.exe owner changed!"}},
      {"group",
       [&] { ASSERT_EQ(chown(path("f3.exe").c_str(), -1, 65534), 0); },
       {"C:\\bin\\f3.exe group changed!"}},
      {"capabilities",
       [&] { SetNetRawCapability(path("f4.exe")); },
       {"C:\\bin\\f4.exe capabilities changed!"}},
      {"a file replaced by a link to one of the same content",
       [&] {
         ASSERT_TRUE(fs::remove(path("f5.exe")));
         fs::create_symlink("f6.exe", path("f5.exe"));
       },
       {"C:\\bin\\f5.exe type changed!"}},
      {"several at once",
       [&] {
         const auto written = fs::last_write_time(path("f2.exe"));
         WriteFile(path("f2.exe"), "F2.EXE");  // the same size and time: only the content
         fs::last_write_time(path("f2.exe"), written);
         // Given away first: a change of owner clears set-user-id.
         ASSERT_EQ(chown(path("f2.exe").c_str(), 65534, 65534), 0);
         ASSERT_EQ(chmod(path("f2.exe").c_str(), 06711), 0);
         ASSERT_EQ(chmod(path("f3.exe").c_str(), 0600), 0);
       },
       {"C:\\bin\\f2.exe checksum changed, mode changed, owner changed, group changed!",
        "C:\\bin\\f3.exe mode changed!"}},
  };
  Profile("P.PRF", kUseMd5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Root() + "/bin");
    for (const char* name : {"VRKDB_C.DAT", "VRKDB_C.ATR", "VRKDB_C.SEA"})
      fs::remove(Home() + "/" + name);
    for (const char* name : {"f1.exe", "f2.exe", "f3.exe", "f4.exe"})
      File("bin/" + std::string(name), name);
    File("bin/f5.exe", "same");
    File("bin/f6.exe", "same");
    same_time("f5.exe", "f6.exe");
    for (const char* name : {"f1.exe", "f2.exe", "f3.exe", "f4.exe", "f5.exe", "f6.exe"})
      ASSERT_EQ(chmod(path(name).c_str(), 0755), 0);
    ASSERT_EQ(Cli("scan P.PRF").status, 0) << "the baseline";
    c.change();
    CliRun run = Cli("scan P.PRF");
    EXPECT_EQ(run.status, kStatusChangedFiles);
    EXPECT_EQ(Sorted(run.err), Sorted(c.lines));
    EXPECT_EQ(Cli("scan P.PRF").status, kStatusChangedFiles) << "told until accepted";
    EXPECT_EQ(Cli("scan --accept P.PRF").status, 0);
    run = Cli("scan P.PRF");
    EXPECT_EQ(run.status, 0) << "accepted, the new attributes are the baseline";
    EXPECT_TRUE(run.err.empty()) << run.err.front();
  }
}

// The JSON events give every changed attribute with its old and new value; a new file on
// a drive with a baseline tells its marks; "Replace Changed Values" saves the attributes.
TEST_F(CliScanTest, AttributeEventsCarryOldAndNewValuesAndNewMarkedFilesSaySo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  File("f.exe", "f");
  ASSERT_EQ(chmod((Root() + "/f.exe").c_str(), 0755), 0);
  ASSERT_EQ(chown((Root() + "/f.exe").c_str(), 0, 0), 0);
  Profile("P.PRF", kUseMd5, 0, Tmp() + "/REPORT.TXT");
  ASSERT_EQ(Cli("scan P.PRF").status, 0);
  // Given away first: a change of owner clears set-user-id.
  ASSERT_EQ(chown((Root() + "/f.exe").c_str(), 65534, -1), 0);
  ASSERT_EQ(chmod((Root() + "/f.exe").c_str(), 04755), 0);
  File("new.exe", "n");
  ASSERT_EQ(chmod((Root() + "/new.exe").c_str(), 02755), 0);
  CliRun run = Cli("scan --json P.PRF");
  EXPECT_EQ(run.status, kStatusChangedFiles | kStatusNewFiles);
  std::string changed, added;
  for (const std::string& line : run.out) {
    if (line.find("\"event\":\"changed\"") != std::string::npos) changed = line;
    if (line.find("\"event\":\"new\"") != std::string::npos) added = line;
  }
  EXPECT_NE(changed.find("\"mode\":[\"0755\",\"4755\"]"), std::string::npos) << changed;
  EXPECT_NE(changed.find("\"uid\":[0,65534]"), std::string::npos) << changed;
  EXPECT_EQ(changed.find("\"gid\":"), std::string::npos) << changed;
  EXPECT_NE(added.find("\"mode\":\"2755\""), std::string::npos) << added;

  run = Cli("scan P.PRF");
  EXPECT_TRUE(Contains(run.out, "C:\\new.exe (set-group-id) is new; not added to database."))
      << run.raw_out;
  EXPECT_EQ(run.err, std::vector<std::string>{"C:\\f.exe mode changed, owner changed!"});
  // Replace Changed Values saves the attributes as it saves the values.
  Profile("R.PRF", kUseMd5 | kReplaceChanged);
  EXPECT_EQ(Cli("scan R.PRF").err,
            std::vector<std::string>{"C:\\f.exe mode changed, owner changed! New values saved."});
  EXPECT_EQ(Cli("scan P.PRF").status, 0);
}

// A database from before the attribute file: its files' attributes become their baseline
// at once, with one line, and are no differences; a damaged attribute file is refused.
TEST_F(CliScanTest, AttributesWithoutAFileAreABaselineAndADamagedFileIsRefused) {
  File("a.exe", "a");
  Profile("P.PRF", kUseMd5);
  ASSERT_EQ(Cli("scan P.PRF").status, 0);
  const std::string atr = Home() + "/VRKDB_C.ATR";
  ASSERT_TRUE(std::filesystem::exists(atr));
  std::filesystem::remove(atr);
  ASSERT_EQ(chmod((Root() + "/a.exe").c_str(), 0700), 0);
  CliRun run = Cli("scan P.PRF");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.err.empty());
  EXPECT_TRUE(Contains(run.out,
                       "The attributes of drive C: are looked at for the first time; "
                       "this scan records them as their baseline."))
      << run.raw_out;
  ASSERT_EQ(chmod((Root() + "/a.exe").c_str(), 0750), 0);
  EXPECT_EQ(Cli("scan P.PRF").err, std::vector<std::string>{"C:\\a.exe mode changed!"});

  // A flipped byte: the drive is left alone, the files unchecked, the scan incomplete.
  std::string bytes = ReadFile(atr);
  bytes[bytes.size() - 1] ^= 1;
  WriteFile(atr, bytes);
  const std::string database = ReadFile(Home() + "/VRKDB_C.DAT");
  run = Cli("scan P.PRF");
  EXPECT_EQ(run.status, kStatusIncomplete);
  EXPECT_EQ(run.err, std::vector<std::string>{
                         "The attribute file of drive C: can not be read; the drive is left "
                         "unchanged."});
  EXPECT_EQ(ReadFile(atr), bytes);
  EXPECT_EQ(ReadFile(Home() + "/VRKDB_C.DAT"), database);
}

// On a Debian host the files a scan says do not match their packages are exactly those
// whose digest `dpkg --verify` finds changed, configuration files aside (the packages
// with files in /usr/sbin, and the scan of that directory).
TEST(PackageVerifyTest, TheFilesThatDoNotMatchAreThoseDpkgVerifyFinds) {
  if (!std::filesystem::exists("/var/lib/dpkg/status") ||
      std::system("command -v dpkg >/dev/null") != 0)
    GTEST_SKIP() << "no dpkg database on this host";
  TestEnv env;
  const std::string tmp = env.dir().path();
  WriteFile(
      tmp + "/K.PRF",
      "[Varkolen]\r\nNumExtensions=0\r\nScanDrives=C\r\nScanOptions=16\r\nPackageCheck=1\r\n");
  const std::string run = "cd '" + tmp + "' && env -u DPKG_ROOT -u DPKG_ADMINDIR VARKOLEN_HOME='" +
                          env.Home() + "' VARKOLEN_DRIVES='C=/usr/sbin' VARKOLEN_NO_SOUND=1 '" +
                          VARKOLEN_CLI + "' scan K.PRF >'" + tmp + "/out' 2>'" + tmp + "/err'";
  ASSERT_NE(std::system(run.c_str()), -1);
  std::set<std::string> ours;
  const std::string marker = " does not match package ";
  for (const std::string& line : SplitLines(ReadFile(tmp + "/err"))) {
    const size_t at = line.find(marker);
    if (at == std::string::npos || !line.starts_with("C:\\")) continue;
    std::string name = line.substr(3, at - 3);
    for (char& c : name) c = c == '\\' ? '/' : c;
    ours.insert("/usr/sbin/" + name);
  }
  // dpkg --verify of the packages that own files there, as it names them ("??5??????
  // /bin/x", "??5?????? c /etc/x" for a configuration file), by their real directories.
  const std::string packages = tmp + "/packages", verify = tmp + "/verify";
  ASSERT_EQ(std::system(("dpkg-query -S '/usr/sbin/*' '/sbin/*' 2>/dev/null | sed 's/: .*//; "
                         "s/, /\\n/g' | sort -u >'" +
                         packages + "'")
                            .c_str()),
            0);
  ASSERT_NE(std::system(
                ("xargs dpkg --verify <'" + packages + "' >'" + verify + "' 2>/dev/null").c_str()),
            -1);
  std::set<std::string> theirs;
  for (const std::string& line : SplitLines(ReadFile(verify))) {
    if (line.size() < 13 || line[2] != '5' || line.compare(9, 3, "   ") != 0) continue;
    const std::filesystem::path path = line.substr(12);
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::canonical(path.parent_path(), error);
    if (!error && directory == "/usr/sbin") theirs.insert("/usr/sbin/" + path.filename().string());
  }
  EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace vk
