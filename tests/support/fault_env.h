// The fault-injecting Env of the tests, in the manner of LevelDB's: a PosixEnv over a
// test's drive map whose calls fail where a rule for the path says so. Set the rules
// before the threads that use the Env start (counted rules may run down on any thread);
// the Env is not installed by itself (use ScopedEnv).
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace vk::testing {

class FaultEnv : public PosixEnv {
 public:
  // What happens to one path (or, as the default rule, to every path without a rule of
  // its own). Negative counts: never.
  struct Rule {
    int open_error = 0;         // opening it for reading fails with this ...
    int open_error_times = -1;  // ... this many times (negative: every time)
    int create_error = 0;       // opening it for writing fails with this
    long read_error_at = -1;    // reads fail with read_error once this many bytes were read
    int read_error = EIO;
    int close_error = 0;          // closing it after reading fails with this
    long claimed_size = -1;       // the size an open for reading reports (negative: the true one)
    long write_error_after = -1;  // writes fail with ENOSPC once this many bytes went in;
                                  // the part of a write that fits still reaches the disk
    int rename_error = 0;         // renaming a file onto it fails with this
  };

  // Over the drive map and program directory of `base`.
  explicit FaultEnv(const Env& base);
  FaultEnv(DriveMap drives, std::string program_directory);

  // The rule of a system path, exactly as the system names it ("C:\\DIR\\A.EXE").
  Rule& For(std::string_view system_path);
  // The rule of every path that has none of its own.
  Rule& Every() { return For(""); }
  // Forgets every rule: nothing fails any more.
  void Clear();

  // The clock: Now() gives this, unless real_clock.
  LocalTime now{1999, 12, 21, 14, 5, 30, 0};
  bool real_clock = false;
  // Reads give at most this many bytes each (0: as many as asked for).
  size_t max_read = 0;
  // The descriptor limit OpenFileLimit reports (0: the host's).
  uint64_t open_file_limit = 0;
  // With capture_output, standard output and the console are kept here instead of
  // written; standard output fails with ENOSPC once output_limit bytes went into it.
  bool capture_output = false;
  size_t output_limit = static_cast<size_t>(-1);
  std::string Stdout();
  std::string Console();
  void ClearOutput();

  // Opens for reading asked for, read calls made, files opened for reading that are
  // open now, and the most that were open at once.
  std::atomic<int> opens{0};
  std::atomic<int> reads{0};
  std::atomic<int> open_now{0};
  std::atomic<int> most_open{0};

  LocalTime Now() override { return real_clock ? PosixEnv::Now() : now; }
  uint64_t OpenFileLimit() override {
    return open_file_limit != 0 ? open_file_limit : PosixEnv::OpenFileLimit();
  }
  int OpenForRead(std::string_view system_path, std::unique_ptr<ReadableFile>* file) override;
  int OpenForWrite(std::string_view system_path, WriteMode mode,
                   std::unique_ptr<WritableFile>* file) override;
  int RenameFile(std::string_view from, std::string_view to) override;
  std::unique_ptr<WritableFile> StandardOutput() override;
  void WriteConsole(std::string_view text) override;

 protected:
  // Called by every read of a file opened here before it reads, with the number of the
  // read call (counted from 0 over all files). A result other than 0 fails the read.
  virtual int BeforeRead(std::string_view /*system_path*/, int /*read_index*/) { return 0; }

 private:
  class ReadFile;
  class OutputFile;
  // A copy of the rule of a path; an open for reading also counts down its failures.
  Rule RuleOf(std::string_view system_path, bool opening = false);

  std::mutex mutex_;
  std::map<std::string, Rule> rules_;
  std::string stdout_;
  std::string console_;
};

}  // namespace vk::testing
