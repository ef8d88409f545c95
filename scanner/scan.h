// The drive scan: the tree walk with its extension filter, the per-file comparison,
// the missing-file pass, the counters, the elapsed clock, the closing tunes and the
// scan thread that runs the drives one after the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "platform/sync.h"
#include "scanner/exclusions.h"
#include "scanner/scan_context.h"

namespace vk {

class DriveDatabase;
struct DatabaseOptions;
struct PooledValues;
class WindowPoster;

inline constexpr size_t kScanThreadStack = 655350;

// What a scan works with, copied from the profile before the scan thread starts.
struct ScanSettings {
  std::string drives;                   // letters in scan order ("All Drives" resolved)
  uint32_t scan_options = 0;            // the profile's ScanOptions
  uint32_t program_options = 0;         // the profile's ProgramOptions
  std::vector<std::string> extensions;  // without the full stop, such as EXE
  std::vector<std::string> excludes;    // patterns on drive-form names (scanner/exclusions.h)
  std::string log_file_name;            // the report file ("" = standard output)
  // Accept every difference the scan finds (varkolen-cli scan --accept): changed values
  // saved, new files added, vanished entries removed; the differences are then no news.
  bool accept = false;
  // The profile's values that are not numbers where numbers belong, as the warnings
  // lines that tell them: the scan runs as the rest of the profile says, incomplete.
  std::vector<std::string> bad_values;
  // The key of the databases' seals (the profile's SealKeyFile), "" for unkeyed seals.
  std::string seal_key_file;
  // Each file's SHA-256 too (the profile's Sha256).
  bool sha256 = false;
  // Files checked against their packages' digests, and a change a package explains
  // saved at once (the profile's PackageCheck and AcceptPackageUpdates).
  bool package_check = false;
  bool accept_package_updates = false;
  // The process ends right after the scan (varkolen-cli): the last drive's entries are
  // left to its end rather than freed one by one.
  bool ends_process = false;
};

// The options of a scan's drive databases from the profile's ScanOptions word.
DatabaseOptions DatabaseOptionsFor(uint32_t scan_options);

// What a finished scan amounts to, as varkolen-cli's exit status: a sum of these bits,
// 0 when every file was checked and nothing differs.
inline constexpr int kScanClean = 0;
inline constexpr int kStatusNewFiles = 1;         // a new file on a drive with a baseline
inline constexpr int kStatusMissingFiles = 2;     // a file in a database is gone
inline constexpr int kStatusChangedFiles = 4;     // a file's values differ
inline constexpr int kStatusIncomplete = 8;       // not everything asked for was checked
inline constexpr int kStatusNothingScanned = 16;  // no scan: usage, profile, no drive
inline constexpr int kStatusPackageChanges = 32;  // files changed by packages, not saved
// The differences count as news unless the scan was asked to accept them.
int ScanStatus(const ScanCounters& counters, bool accepted = false);

// The closing tunes: seven tones 1310..1610 Hz, rising without changes, falling with.
void BeepNoChanges();
void BeepChanges();

// Called by the walk for every accepted file with its full name ("C:\DIR\FILE.EXE").
using FileVisitor = std::function<void(DriveDatabase& database, const std::string& path)>;

// What a walk met.
struct WalkCount {
  size_t found = 0;            // every file met
  size_t eligible = 0;         // of those, the files no exclusion keeps out
  size_t selected = 0;         // of those, the files the extensions select, handed to the check
  bool database_full = false;  // the database could take no more entries: the walk ended
};

// Walks path (empty: the root of the database's drive) and everything below it, on
// the file system of the directory where it starts, calling visit (CompareFile when
// not given; then the files are read ahead on ChecksumWorkerCount() threads and
// checked in walk order) for every regular file that the database's extensions select
// (every file when there are none) and that excludes leaves in; an excluded directory
// is not entered. Returns early when the scan's stop is posted, and when the database
// can take no more entries (database_full; its line is written). Names that cannot be
// carried, paths over 255 characters and directories that can not be searched are
// reported on the warnings channel (and the report, with the database's WriteReport)
// and skipped, and leave the scan incomplete.
WalkCount ScanDirectory(ScanContext& context, DriveDatabase& database, std::string_view path,
                        const FileVisitor& visit = {}, const Exclusions& excludes = {});

// ScanDirectory in two halves, for the walk to begin before the database is loaded: a
// drive's files are listed and read ahead from StartAhead on, and checked from Finish
// on, in walk order, as ScanDirectory checks them. Until Finish nothing touches the
// database but its extensions. A walk never finished is abandoned: nothing it read
// is checked, and no line of it is written.
class DriveWalk {
 public:
  DriveWalk(ScanContext& context, DriveDatabase& database, std::string_view path,
            const FileVisitor& visit = {}, const Exclusions& excludes = {});
  ~DriveWalk();
  DriveWalk(const DriveWalk&) = delete;
  DriveWalk& operator=(const DriveWalk&) = delete;

  // Begins listing and reading on the pipeline's threads, where there are such; else
  // Finish does all of it.
  void StartAhead();
  // Walks (or goes on walking) and checks everything; what the walk met.
  WalkCount Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The per-file check: find or add, read, compare, count, report, accept. With ready,
// the values a checksum pool worker read ahead stand for the first read of the file.
// False when the database can take no more entries: its line is written, and the drive
// can not be finished.
[[nodiscard]] bool CompareFile(ScanContext& context, DriveDatabase& database,
                               const std::string& path, const PooledValues* ready = nullptr);

// The missing-file pass: every entry whose file is certainly gone (never one that
// could not be looked at, never an excluded one) gets a line in the information
// channel and, with WriteReport, the report: with RemoveMissing the missing line and
// the entry is removed, without it the not-found line and the entry stays. Entries the
// walk checked are known to be there and are not looked at again.
void RemoveMissingFiles(ScanContext& context, DriveDatabase& database,
                        const Exclusions& excludes = {});

// The scan thread's procedure: every drive of the settings in order, then the tune,
// then poster.PostScanFinished() as its last act. ScanJob (scanner/scan_job.h) starts
// it, on a stack of kScanThreadStack.
void ScanThread(ScanContext& context, const ScanSettings& settings, WindowPoster& poster);

}  // namespace vk
