// What one scan works through, made by its ScanJob and handed down to every part of it:
// the program's channels and checksum reader, and the scan's own stop, counters, report,
// clock and receiver of events. Nothing of a scan lives in a global, so two jobs (two
// tests, say) never meet.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/entry_attributes.h"
#include "platform/local_time.h"
#include "platform/sync.h"
#include "scanner/channels.h"
#include "scanner/failure_output.h"
#include "scanner/report.h"

namespace vk {

class ChecksumReader;
class DrivePackages;
class PackageSource;
class ScanEvents;

// Counters written by the scan thread and read by the main window without a lock.
struct ScanCounters {
  std::atomic<int32_t> FilesThisDrive{0};
  std::atomic<int32_t> FilesThisScan{0};
  std::atomic<int32_t> ChangedFiles{0};
  // New files on a drive that had been scanned before (a first scan is a baseline).
  std::atomic<int32_t> AddedFiles{0};
  // Entries whose files are gone, removed from the database or not.
  std::atomic<int32_t> MissingFiles{0};
  // Of those, the entries the missing-file pass removed.
  std::atomic<int32_t> RemovedFiles{0};
  // Files whose change (or, new, whose values) their package explains; of those, the
  // ones whose new values were not saved; files that differ from what their package
  // lists.
  std::atomic<int32_t> PackageChanges{0};
  std::atomic<int32_t> PackageChangesNotSaved{0};
  std::atomic<int32_t> PackageMismatches{0};
  // Whatever left the scan short of checking all it promises, each with its warnings
  // line: a stop, a drive not scanned or not saved, a directory not searched, a file
  // not read or not checked, a report not written whole.
  std::atomic<int32_t> Incomplete{0};

  // Start Scan: every counter but FilesThisDrive to 0.
  void ResetForScan();
};

// The elapsed clock: time of day only, a wrap past midnight counts as one day.
struct Elapsed {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int32_t total_seconds = 0;  // E, for the transfer rate
};
Elapsed ElapsedBetween(const LocalTime& start, const LocalTime& end);

class ScanContext {
 public:
  // The reader's failure lines go through this context from now until it ends.
  ScanContext(Channels& channels, ChecksumReader& reader);
  ~ScanContext();
  ScanContext(const ScanContext&) = delete;
  ScanContext& operator=(const ScanContext&) = delete;

  Channels& channels() const { return channels_; }
  ChecksumReader& reader() const { return reader_; }

  // Posted to ask the running scan to stop; reset when a scan starts and when it ends.
  EventSem& stop() { return stop_; }
  bool StopRequested() const { return stop_.PostCount() > 0; }

  ScanCounters& counters() { return counters_; }
  const ScanCounters& counters() const { return counters_; }
  void MarkIncomplete() { counters_.Incomplete.fetch_add(1, std::memory_order_relaxed); }

  Report& report() { return report_; }

  // The receiver of the scan's events, or null. Set before a scan starts, removed after
  // it ended; the reader's failures outside a scan go to it too.
  ScanEvents* events() const { return events_; }
  void SetEvents(ScanEvents* events);

  // The "Create Report" bit of the profile as it stands now, for the reader's failure
  // lines (the window sets it whenever the profile changes).
  void SetLiveCreateReport(bool on) { failures_.SetLiveCreateReport(on); }

  // What the scan's reads find out besides the values: the attributes always, the
  // SHA-256 when the profile asks for it (set by the scan thread from its settings).
  ReadExtras read_extras() const { return read_extras_; }
  void SetReadExtras(ReadExtras extras) { read_extras_ = extras; }

  // The files of installed packages on the drive being scanned, or null; the first call
  // for a drive waits until they are read. Scan thread only: it sets the source for each
  // drive, with whether a change the packages explain is saved at once.
  const DrivePackages* packages();
  void SetPackages(PackageSource* source, char drive, bool accept_updates) {
    package_source_ = source;
    package_drive_ = drive;
    packages_ = nullptr;
    packages_asked_ = false;
    accept_package_updates_ = accept_updates;
  }
  bool accept_package_updates() const { return accept_package_updates_; }

  // The elapsed clock, from StartElapsed; a scan that waited for a drive's lock moves
  // its start on by the wait.
  void StartElapsed();
  void MoveElapsedStart(int32_t seconds);
  Elapsed ElapsedTime() const;

  // The drive whose lock the running scan has waited for longer than half a second and
  // still waits for (another scan holds it); 0 when it waits for none.
  char DriveWaitedFor() const { return drive_waited_for_.load(std::memory_order_relaxed); }
  void SetDriveWaitedFor(char drive) { drive_waited_for_.store(drive, std::memory_order_relaxed); }
  // Where the waiting line goes besides the information channel (varkolen-cli: standard
  // error); empty: nowhere. Set before a scan starts.
  void SetDriveWaitOutput(std::function<void(std::string_view line)> output) {
    drive_wait_output_ = std::move(output);
  }
  void TellDriveWait(std::string_view line) const {
    if (drive_wait_output_) drive_wait_output_(line);
  }

  // ---- the lines of the scan ----
  // A whole line (text without line end) to the information channel; gathered while a
  // gatherer is set, which only the scan thread does.
  void InformationLine(std::initializer_list<std::string_view> pieces);
  // The same and, with to_report, to the report.
  void ScanLine(std::string_view line, bool to_report);
  // A line to the warnings channel and, with to_report, to the report.
  void WarningLine(std::string_view line, bool to_report);
  // The scan thread's gatherer of information lines, or null.
  ChannelGather* gather() const { return gather_; }
  void SetGather(ChannelGather* gather) { gather_ = gather; }

 private:
  Channels& channels_;
  ChecksumReader& reader_;
  EventSem stop_;
  ScanCounters counters_;
  Report report_;
  ChannelFailureOutput failures_;
  ScanEvents* events_ = nullptr;
  ReadExtras read_extras_{.attributes = true, .sha256 = false};
  PackageSource* package_source_ = nullptr;
  char package_drive_ = 0;
  const DrivePackages* packages_ = nullptr;
  bool packages_asked_ = false;
  bool accept_package_updates_ = false;
  // Seconds of the day at StartElapsed.
  std::atomic<int32_t> elapsed_start_{0};
  std::atomic<char> drive_waited_for_{0};
  std::function<void(std::string_view)> drive_wait_output_;
  ChannelGather* gather_ = nullptr;
};

}  // namespace vk
