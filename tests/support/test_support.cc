/*
 * Gives tests direct access to the real host: temporary trees, files with chosen contents and
 * dates, commands run as another user, a thread bound to one CPU, and environment variables.
 * TempDir and ScopedVariable undo their work in their destructors. TestEnv builds on these
 * helpers: it makes the directories, maps the drive, then creates a PosixEnv and installs it.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vk::testing {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& condition) {
  // The host's clock, not the Env's: a test's fake clock must not hold this up.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is tested before the time, so one that comes true during the last sleep still
  // counts.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the directory would land in the root.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vk-test-XXXXXX";
  // mkdtemp replaces the X's in place, so path_ is taken only afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

void MakeDirs(const std::string& host_path) { fs::create_directories(host_path); }

std::optional<OtherUser> Nobody() {
  const passwd* entry = getpwnam("nobody");
  // A "nobody" with uid 0 would be root again, not another user.
  if (!entry || entry->pw_uid == 0) return std::nullopt;
  return OtherUser{entry->pw_uid, entry->pw_gid};
}

std::string PlantLinkAsNobody(const std::string& parent, const std::string& name,
                              const std::string& target) {
  const std::optional<OtherUser> user = Nobody();
  if (geteuid() != 0 || !user) return {};
  const std::string theirs = parent + "/theirs";
  fs::create_directories(theirs);
  const std::string link = theirs + "/" + name;
  // The order matters: the parent is opened up so that the other user can get through it (mkdtemp
  // makes it 0700), and "theirs" changes owner before that user creates the link in it. Neither
  // path may contain a single quote.
  if (chmod(parent.c_str(), 0755) != 0 || chown(theirs.c_str(), user->uid, user->gid) != 0 ||
      RunAsNobody("ln -s '" + target + "' '" + link + "'") != 0)
    return {};
  return link;
}

int RunAsNobody(const std::string& shell_command) {
  const std::optional<OtherUser> user = Nobody();
  if (!user) return -1;
  const std::string uid = "--reuid=" + std::to_string(user->uid);
  const std::string gid = "--regid=" + std::to_string(user->gid);
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("setpriv", "setpriv", uid.c_str(), gid.c_str(), "--clear-groups", "sh", "-c",
           shell_command.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  int status = 0;
  // A failed fork must be caught before waitpid, where -1 means any child. Death by a signal also
  // gives -1.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void WriteFile(const std::string& host_path, std::string_view contents) {
  fs::path p(host_path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + host_path);
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(random());
  return s;
}

// A file that can not be opened gives an empty string, just like an empty file.
std::string ReadFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void SetMTime(const std::string& host_path, int year, int month, int day, int hour, int minute,
              int second) {
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0: December 1999 is 99 and 11. The -1 in
  // tm_isdst lets mktime work out daylight saving for that local date.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  struct timeval times[2] = {{t, 0}, {t, 0}};
  if (utimes(host_path.c_str(), times) != 0) throw std::runtime_error("utimes failed");
}

TestEnv::TestEnv() {
  MakeDirs(dir_ / "c");
  MakeDirs(dir_ / "home");
  drives_.Set('C', dir_ / "c");
  env_ = std::make_unique<PosixEnv>(drives_, Home() + "/");
  scoped_ = std::make_unique<ScopedEnv>(env_.get());
}

TestEnv::~TestEnv() = default;

std::string TestEnv::DriveRoot(char letter) const {
  auto root = env_->Drives().Root(letter);
  return root ? *root : std::string();
}

void TestEnv::AddDrive(char letter) {
  std::string root = dir_ / std::string(1, static_cast<char>(std::tolower(letter)));
  MakeDirs(root);
  drives_.Set(letter, root);
  // Rebuild the env with the new map; the scoped install points at the new object.
  scoped_.reset();
  // This destroys the old Env, so pointers to it end here.
  env_ = std::make_unique<PosixEnv>(drives_, Home() + "/");
  scoped_ = std::make_unique<ScopedEnv>(env_.get());
}

// The binding is made on a thread of its own, so the caller keeps its CPUs; threads that fn starts
// inherit it. A failed ASSERT leaves only the lambda: fn does not run, but the join still happens.
void RunOnOneCpu(const std::function<void()>& fn) {
  std::thread pinned([&fn] {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    // CPU 0 may not be allowed: with a mask of 2 and 3, this picks 2.
    int first = 0;
    while (!CPU_ISSET(first, &mine)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    fn();
  });
  pinned.join();
}

// Only the pointer to the name is kept, so the name must outlive this object. A null value unsets
// the variable.
ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedVariable::~ScopedVariable() {
  if (old_)
    setenv(name_, old_->c_str(), 1);
  else
    unsetenv(name_);
}

}  // namespace vk::testing
