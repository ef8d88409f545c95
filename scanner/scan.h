// The drive scan: the tree walk with its extension filter, the per-file comparison,
// the missing-file pass, the counters, the elapsed clock, the closing tunes and the
// scan thread that runs the drives one after the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "platform/sync.h"

namespace vk {

class DriveDatabase;
struct PooledValues;
class WindowPoster;

inline constexpr size_t kScanThreadStack = 655350;

// What a scan works with, copied from the profile before the scan thread starts.
struct ScanSettings {
  std::string drives;                   // letters in scan order ("All Drives" resolved)
  uint32_t scan_options = 0;            // the profile's ScanOptions
  uint32_t program_options = 0;         // the profile's ProgramOptions
  std::vector<std::string> extensions;  // without the full stop, such as EXE
  std::string log_file_name;            // the report file ("" = standard output)
};

// Posted to ask the running scan to stop; reset when a scan starts and when it ends.
EventSem& StopEvent();
bool StopRequested();

// Counters written by the scan thread and read by the main window without a lock.
struct ScanCounters {
  std::atomic<int32_t> FilesThisDrive{0};
  std::atomic<int32_t> FilesThisScan{0};
  std::atomic<int32_t> ChangedFiles{0};
  // Entries the missing-file pass removed: differences as much as changed files.
  std::atomic<int32_t> RemovedFiles{0};
  // Whatever left the scan short of checking all it promises, each with its warnings
  // line: a stop, a drive not scanned or not saved, a directory not searched, a file
  // not read or not checked, a report not written whole.
  std::atomic<int32_t> Incomplete{0};

  static ScanCounters& Process();
  // Start Scan: FilesThisScan, ChangedFiles, RemovedFiles, Incomplete and the reader's
  // BlockCounter to 0.
  void ResetForScan();
};

// What a finished scan amounts to, as varkolen-cli's exit status: 1 when a file in a
// database changed or was removed from it, else 3 when the scan is incomplete, else 0.
inline constexpr int kScanClean = 0;
inline constexpr int kScanDifferences = 1;
inline constexpr int kScanIncomplete = 3;
int ScanOutcome(const ScanCounters& counters);

// The elapsed clock: time of day only, a wrap past midnight counts as one day.
struct Elapsed {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int32_t total_seconds = 0;  // E, for the transfer rate
};
Elapsed ElapsedBetween(const LocalTime& start, const LocalTime& end);
void StartElapsed();
Elapsed ElapsedTime();

// The closing tunes: seven tones 1310..1610 Hz, rising without changes, falling with.
void BeepNoChanges();
void BeepChanges();

// Called by the walk for every accepted file with its full name ("C:\DIR\FILE.EXE").
using FileVisitor = std::function<void(DriveDatabase& database, const std::string& path)>;

// Walks path (empty: the root of the database's drive) and everything below it, on
// the file system of the directory where it starts, calling visit (CompareFile when
// not given; then the files are read ahead on ChecksumWorkerCount() threads and
// checked in walk order) for every regular file that the database's extensions select
// (every file when there are none). Returns early when StopEvent() is
// posted. Names that cannot be carried, paths over 255 characters and directories
// that can not be searched are reported on the warnings channel (and the report, with
// the database's WriteReport) and skipped, and leave the scan incomplete. Returns the
// number of files met, accepted by the filter or not.
size_t ScanDirectory(DriveDatabase& database, std::string_view path,
                   const FileVisitor& visit = {});

// The per-file check: find or add, read, compare, count, report, accept. With ready,
// the values a checksum pool worker read ahead stand for the first read of the file.
void CompareFile(DriveDatabase& database, const std::string& path,
                 const PooledValues* ready = nullptr);

// With RemoveMissing: removes the entries whose files are certainly gone (never one
// that could not be looked at), each with a missing line in the information channel
// and, with WriteReport, the report. Without it, does nothing.
void RemoveMissingFiles(DriveDatabase& database);

// The scan thread's procedure: every drive of the settings in order, then the tune,
// then poster.PostScanFinished() as its last act. ScanJob (scanner/scan_job.h) starts
// it, on a stack of kScanThreadStack.
void ScanThread(const ScanSettings& settings, WindowPoster& poster);

}  // namespace vk
