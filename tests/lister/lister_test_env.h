// An Env for running Lorvane inside a test: drive C over a temporary tree, standard
// output and the console screen caught in strings, and faults on demand.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lister/lorvane.h"
#include "platform/env.h"
#include "tests/support/test_support.h"

namespace vk::testing {

// Collects what is written; fails with `error` once `limit` bytes have gone through.
class StringFile : public WritableFile {
 public:
  StringFile(std::string* text, size_t limit, int error) : text_(text), limit_(limit), error_(error) {}
  int Write(const void* data, size_t n) override {
    if (text_->size() + n > limit_) return error_;
    text_->append(static_cast<const char*>(data), n);
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override { return 0; }

 private:
  std::string* text_;
  size_t limit_;
  int error_;
};

class CaptureEnv : public PosixEnv {
 public:
  CaptureEnv(const TempDir& dir, DriveMap drives) : PosixEnv(std::move(drives), dir / "home/") {}

  std::unique_ptr<WritableFile> StandardOutput() override {
    return std::make_unique<StringFile>(&out, output_limit, ENOSPC);
  }
  void WriteConsole(std::string_view text) override { console.append(text); }
  // Files may be opened on several threads at once.
  int OpenForRead(std::string_view path, std::unique_ptr<ReadableFile>* file) override {
    std::unique_lock lock(mutex_);
    ++opens;
    auto it = failing_opens.find(std::string(path));
    if (it != failing_opens.end() && it->second.times != 0) {
      if (it->second.times > 0) --it->second.times;
      file->reset();
      return it->second.error;
    }
    lock.unlock();
    return PosixEnv::OpenForRead(path, file);
  }

  struct Failure {
    int error = EACCES;
    int times = -1;  // how many opens fail; -1 every one
  };
  std::map<std::string, Failure> failing_opens;
  size_t output_limit = static_cast<size_t>(-1);
  std::string out;
  std::string console;
  int opens = 0;

 private:
  std::mutex mutex_;
};

// Drive C at <tmp>/c, the program directory <tmp>/home (drive D too when asked),
// installed as Env::Get().
class LorvaneFixture {
 public:
  explicit LorvaneFixture(bool home_is_drive_d = false)
      : home_is_drive_d_(home_is_drive_d), env_(dir_, Drives()), scoped_(&env_) {
    MakeDirs(dir_ / "c");
    MakeDirs(dir_ / "home");
  }
  std::string C(std::string_view rel) const { return dir_ / ("c/" + std::string(rel)); }
  CaptureEnv& env() { return env_; }
  const TempDir& dir() const { return dir_; }
  int Run(const std::vector<std::string>& args) {
    env_.out.clear();
    env_.console.clear();
    return RunLorvane(args);
  }

 private:
  DriveMap Drives() const {
    DriveMap map;
    map.Set('C', dir_ / "c");
    if (home_is_drive_d_) map.Set('D', dir_ / "home");
    return map;
  }
  TempDir dir_;
  bool home_is_drive_d_;
  CaptureEnv env_;
  ScopedEnv scoped_;
};

// The rows of a listing: the lines between the header's empty line and the empty
// line before the totals.
inline std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

// The names column of a listing (text before the first blank of each row).
inline std::vector<std::string> Names(const std::string& out) {
  std::vector<std::string> lines = Lines(out), names;
  // Banner, two empty lines, header, empty line; then rows until an empty line.
  for (size_t i = 5; i < lines.size() && !lines[i].empty(); ++i) {
    names.push_back(lines[i].substr(0, lines[i].find(' ')));
  }
  return names;
}

}  // namespace vk::testing
