// Helpers shared by the tests: a temporary directory that cleans up after itself,
// file writing and reading, and an Env wired to a temporary drive map.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace vk::testing {

// A fresh directory under $TMPDIR, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }  // host path, no trailing "/"
  // Host path of a relative name inside the directory.
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

 private:
  std::string path_;
};

// Waits until condition() holds, asking again every millisecond, at most 20 s: for a
// state of another thread or process that no event tells. False when it never held.
[[nodiscard]] bool WaitFor(const std::function<bool()>& condition);

// Creates parent directories as needed.
void WriteFile(const std::string& host_path, std::string_view contents);
std::string ReadFile(const std::string& host_path);
// n bytes that the same seed always gives again: contents whose digests no test knows.
std::string RandomBytes(size_t n, uint32_t seed);
void MakeDirs(const std::string& host_path);
// Sets a file's modification time from local date and time.
void SetMTime(const std::string& host_path, int year, int month, int day, int hour, int minute,
              int second);

// Another user than root, for files and links that user makes (a planted link): the
// ids of "nobody", or nothing when the host has no such user.
struct OtherUser {
  unsigned uid = 0;
  unsigned gid = 0;
};
std::optional<OtherUser> Nobody();
// Runs a shell command as that user (setpriv in a child, every group dropped) and
// returns its exit status; -1 when it did not end normally.
int RunAsNobody(const std::string& shell_command);

// As root: makes parent/theirs a directory of nobody's, in which nobody links `name` to
// `target`, and returns the link's path. Empty when this process can not act as another
// user (not root, no such user); parent is opened to others (0755) on the way.
std::string PlantLinkAsNobody(const std::string& parent, const std::string& name,
                              const std::string& target);

// Runs fn on a thread that may run on one CPU only (the first of this process's), as
// under taskset: what it starts counts one CPU too.
void RunOnOneCpu(const std::function<void()>& fn);

// Sets an environment variable (nullptr: unsets it) for one test and puts it back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A PosixEnv over a temporary tree: drive C is <tmp>/c, the program directory <tmp>/home/.
// Installed as Env::Get() for its lifetime.
class TestEnv {
 public:
  TestEnv();
  ~TestEnv();
  PosixEnv& env() { return *env_; }
  const TempDir& dir() const { return dir_; }
  std::string DriveRoot(char letter = 'C') const;  // host path, created on demand
  std::string Home() const { return dir_ / "home"; }
  // Maps another drive letter to a fresh directory under the temporary tree.
  void AddDrive(char letter);

 private:
  TempDir dir_;
  DriveMap drives_;
  std::unique_ptr<PosixEnv> env_;
  std::unique_ptr<ScopedEnv> scoped_;
};

}  // namespace vk::testing
