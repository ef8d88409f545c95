// An Env for running Lorvane inside a test: drive C over a temporary tree, standard
// output and the console screen caught, and faults on demand.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lister/lorvane.h"
#include "platform/env.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk::testing {

// Collects what is written; fails with `error` once `limit` bytes have gone through.
class StringFile : public WritableFile {
 public:
  StringFile(std::string* text, size_t limit, int error)
      : text_(text), limit_(limit), error_(error) {}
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

// The tests' FaultEnv with standard output and the console caught (output_limit bytes at
// most) and the real clock.
class CaptureEnv : public FaultEnv {
 public:
  CaptureEnv(const TempDir& dir, DriveMap drives) : FaultEnv(std::move(drives), dir / "home/") {
    capture_output = true;
    real_clock = true;
  }
  // Opens of the path fail with error, `times` times (-1: every time).
  void FailOpens(std::string_view path, int error, int times) {
    Rule& rule = For(path);
    rule.open_error = error;
    rule.open_error_times = times;
  }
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
    env_.ClearOutput();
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
