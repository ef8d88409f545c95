// Shared by the check and export tests: a host over a temporary tree with drive C (and
// more on request), a fixed clock, the console and standard output kept as text,
// files that fail to open for reading, a disk that fills up after a number of bytes,
// a private runtime directory and the reader's failure lines collected.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reader.h"
#include "engine/values_record.h"
#include "platform/env.h"
#include "scanner/channels.h"
#include "scanner/check/single_file_check.h"
#include "tests/support/fault_env.h"
#include "tests/support/test_support.h"

namespace vk::testing {

// The tests' FaultEnv with its output captured and its clock fixed, on a disk that can
// fill up: files opened for writing or update share disk_left.
class HostEnv : public FaultEnv {
 public:
  HostEnv(DriveMap drives, std::string program_directory);

  int OpenForWrite(std::string_view system_path, WriteMode mode,
                   std::unique_ptr<WritableFile>* file) override;
  int OpenForUpdate(std::string_view system_path, std::unique_ptr<UpdatableFile>* file) override;

  // Bytes that files opened for writing or update may still take before the disk is
  // full (ENOSPC); negative: no limit. The bytes that fit are written.
  bool Consume(size_t n, size_t* allowed);

  std::atomic<long> disk_left{-1};

 private:
  std::mutex disk_mutex_;
};

// Collects the checksum reader's failure lines.
class Failures : public FailureOutput {
 public:
  void ReadFailed(std::string_view name, int error_number) override;
  std::vector<std::string> Lines();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class HostFixture {
 public:
  HostFixture();
  ~HostFixture();
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;

  HostEnv& env() { return *env_; }
  const TempDir& dir() const { return dir_; }
  Failures& failures() { return failures_; }
  // The program's channels and reader, as a check gets them; the reader's failure lines
  // go to failures().
  Channels& channels() { return channels_; }
  ChecksumReader& reader() { return reader_; }
  CheckIo io() { return CheckIo{reader_, channels_}; }
  std::string Home() const { return dir_ / "home"; }
  // The host path of a drive-form name ("C:\A.EXE").
  std::string Host(std::string_view name) const { return env_->HostPath(name); }

  // Maps another drive letter to a fresh directory (before the test starts threads).
  void AddDrive(char letter);
  // Writes a file (drive-form name) dated 21 Dec 1999 14:05:00 unless given otherwise.
  void MakeFile(std::string_view name, std::string_view contents, int year = 1999, int month = 12,
                int day = 21, int hour = 14, int minute = 5);
  // Stores the current values of the files in their drive's database.
  void Accept(const std::vector<std::string>& names, bool use_md5 = true);
  // Stores values for names (of one drive) without reading a file.
  void Store(std::string_view name, const ValuesRecord& values) {
    Store(std::vector<std::string>{std::string(name)}, values);
  }
  void Store(const std::vector<std::string>& names, const ValuesRecord& values);

 private:
  void Install();

  TempDir dir_;
  DriveMap drives_;
  std::unique_ptr<HostEnv> env_;
  std::unique_ptr<ScopedEnv> scoped_;
  Failures failures_;
  Channels channels_;
  ChecksumReader reader_{ChecksumReader::ChooseReadBufferSize(0)};
  std::optional<std::string> old_runtime_;
};

ValuesRecord MakeValues(uint32_t file_time, int32_t size, uint32_t crc, uint8_t md5_fill);

// A python3 that has dbfread, or empty.
std::string DbfPython();
// dbfread's view of a table: "fields Name/C/24 Size/C/10 ...", "count N", then one
// "row v1|v2|..." line per record (trailing blanks stripped by the reader).
std::string ReadDbf(const std::string& python, const std::string& host_path);

}  // namespace vk::testing
