// A structured account of a scan beside its lines, for a program that hands the scan on
// to other programs (varkolen-cli scan --json). The scan calls its context's receiver
// at the moments it writes the matching lines; without one it calls nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace vk {

class FileEntry;
struct InstalledPackage;

class ScanEvents {
 public:
  virtual ~ScanEvents() = default;

  // The scan-started line of a drive.
  virtual void ScanStarted(char drive) = 0;
  // A new file, its values read; stored: they were accepted (a first scan, or a scan
  // that accepts), else the file is news that waits to be accepted.
  virtual void Added(const FileEntry& entry, bool stored) = 0;
  // A file whose values differ; called before its line is written and before its
  // values are accepted (saved: they will be). `line` is the text of its line, without
  // a line end, as the warnings channel gets it.
  virtual void Changed(const FileEntry& entry, bool checksum, bool size, bool date, bool saved,
                       std::string_view line) = 0;
  // An entry whose file the missing-file pass found gone; removed: the entry goes.
  virtual void Missing(const FileEntry& entry, bool removed) = 0;
  // A file that could not be read; `line` is the text of its warnings line.
  virtual void NotAccessible(std::string_view name, int error_number, std::string_view line) = 0;
  // The drive's closing line with its count of files.
  virtual void DriveEnded(char drive, int32_t files) = 0;
  // "Execution terminated!": the drive was stopped and is not saved.
  virtual void Terminated(char drive) = 0;
  // At the scan's end, for each drive whose database was looked at: its SHA-256 as
  // loaded and as saved (each "" when there was none).
  virtual void DatabaseDigests(char /*drive*/, std::string_view /*loaded*/,
                               std::string_view /*saved*/) {}
  // A file whose change (added: a new file) its package explains, told instead of the
  // change or the new file; saved: its new values were saved.
  virtual void ChangedByPackage(const FileEntry& /*entry*/, const InstalledPackage& /*package*/,
                                bool /*added*/, bool /*saved*/, std::string_view /*line*/) {}
  // A file that differs from what its package lists, told on every scan.
  virtual void PackageMismatch(const FileEntry& /*entry*/, const InstalledPackage& /*package*/,
                               std::string_view /*line*/) {}
};

}  // namespace vk
