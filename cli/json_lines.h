// JSON lines for programs that read varkolen-cli's output (--json): one object a line,
// each line valid JSON whatever bytes the file names hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/values_record.h"
#include "platform/env.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"
#include "scanner/scan_events.h"

namespace vk {

// The bytes as a JSON string, quotes included. Valid UTF-8 is kept as it is; each byte
// that is not part of a valid UTF-8 sequence becomes \udcXX (XX its value), as Python's
// surrogateescape carries such bytes, so a reader can get the exact name back. ", \ and
// the control characters (0x00-0x1F and DEL) are escaped.
std::string JsonString(std::string_view bytes);

// {"size":N,"date":"2026-12-25T17:01:00+00:00","crc32":"CBF43926","md5":"..."}: the size
// field as an unsigned number, the date null when it can not be told, the checksums in
// their usual hexadecimal text.
std::string JsonValues(const ValuesRecord& values);

// Writes whole lines to standard output; callers on several threads do not mix their
// lines.
class JsonLineWriter {
 public:
  JsonLineWriter() : out_(Env::Get().StandardOutput()) {}
  ~JsonLineWriter() { (void)Finish(); }
  JsonLineWriter(const JsonLineWriter&) = delete;
  JsonLineWriter& operator=(const JsonLineWriter&) = delete;

  // The object and "\n"; flush makes it visible to a reader at once.
  void Write(std::string_view object, bool flush = true);
  // Flushes and closes; the host's error number of the first write that failed (0: none).
  int Finish();

 private:
  void Keep(int error) REQUIRES(mutex_);

  Mutex mutex_;
  std::unique_ptr<WritableFile> out_ GUARDED_BY(mutex_);
  int error_ GUARDED_BY(mutex_) = 0;  // the first failed write; later objects are not tried
  bool finished_ GUARDED_BY(mutex_) = false;
};

// The warnings lines that an event has told already, so that the line is not told
// again as a warning when it comes through the warnings channel.
class ToldLines {
 public:
  void Add(std::string_view line);
  // True (and forgotten once) when the line was told.
  bool Take(std::string_view line);

 private:
  Mutex mutex_;
  std::unordered_map<std::string, int> lines_ GUARDED_BY(mutex_);
};

// A scan's events as JSON lines. The lines of the warnings channel come in through
// WarningsLine: those that an event already tells (a changed file, a file that can not
// be read) are dropped, every other one becomes a "warning" event with its text.
struct ScanCounters;

class JsonScanEvents final : public ScanEvents {
 public:
  explicit JsonScanEvents(JsonLineWriter& out) : out_(out) {}

  void ScanStarted(char drive) override;
  void Added(const FileEntry& entry, bool stored) override;
  void Changed(const FileEntry& entry, bool checksum, bool size, bool date, bool saved,
               std::string_view line) override;
  void Missing(const FileEntry& entry, bool removed) override;
  void NotAccessible(std::string_view name, int error_number, std::string_view line) override;
  void DriveEnded(char drive, int32_t files) override;
  void Terminated(char drive) override;
  void ChangedByPackage(const FileEntry& entry, const InstalledPackage& package, bool added,
                        bool saved, std::string_view line) override;
  void PackageMismatch(const FileEntry& entry, const InstalledPackage& package,
                       std::string_view line) override;
  void DatabaseDigests(char drive, std::string_view loaded, std::string_view saved) override;

  // A line of the warnings channel (relay thread).
  void WarningsLine(std::string_view line);
  // The closing "scan-end" event: the elapsed seconds, the bytes read (as the time
  // line's rate counts them), the files checked, changed, added (as news), missing
  // and removed, and the exit status.
  void ScanEnded(int32_t seconds, uint64_t bytes, const ScanCounters& counters, int status);

 private:
  JsonLineWriter& out_;
  ToldLines told_;
  std::string databases_;  // the scan-end's "databases" entries, on the scan thread
};

// "name" and "path" fields of a file in drive form: ,"name":"C:\\X","path":"/x".
std::string JsonNameFields(std::string_view name);

}  // namespace vk
