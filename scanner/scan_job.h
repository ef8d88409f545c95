// Start Scan and the scan-finished handling without the window steps: the one way a
// scan starts, for the main window and the console program alike. The caller does its
// own window steps around them (menu items, lists, timers).
#pragma once

#include <atomic>
#include <functional>

#include "platform/sync.h"
#include "scanner/scan.h"
#include "scanner/scan_context.h"

namespace vk {

class ChecksumReader;
class Channels;
struct Profile;
class WindowPoster;

// The scan's copy of the profile: drives ("All Drives" gives AvailableDrives now,
// else ScanDrives, at most 255), options, extensions and report file name.
ScanSettings TakeScanSnapshot(const Profile& profile);

class ScanJob {
 public:
  // Runs a step that may wait for another thread (opening the report waits for the
  // report writer, the time line for room in a channel). The console runs it in
  // place; the window runs it beside an event loop, so its relays keep draining.
  using WaitingStepRunner = std::function<void(const std::function<void()>& step)>;

  // The job's scans write to the program's channels and read with its reader, which
  // outlive the job.
  ScanJob(Channels& channels, ChecksumReader& reader, WaitingStepRunner run_waiting = nullptr);
  ~ScanJob();  // waits for a scan thread that is still running
  ScanJob(const ScanJob&) = delete;
  ScanJob& operator=(const ScanJob&) = delete;

  // Resets the stop event, takes the snapshot, opens the report with its writer when
  // the scan creates one, resets the counters, starts the elapsed clock and starts the
  // scan thread, which posts PostScanFinished() as its last act. False when the scan
  // thread could not be started (the report is closed again then).
  [[nodiscard]] bool Start(const Profile& profile, WindowPoster& poster);
  // The scans that follow accept every difference they find (ScanSettings::accept).
  void SetAccept(bool accept) { accept_ = accept; }
  // The process ends right after the scan (ScanSettings::ends_process).
  void SetEndsProcess(bool ends) { ends_process_ = ends; }

  // A scan thread has been started and not yet waited for.
  bool Running() const { return thread_.Joinable(); }
  // The scan thread has returned (also when none runs), so waiting for it is at once.
  bool ThreadEnded() const { return thread_ended_.load(std::memory_order_acquire); }

  // On the scan-finished message: reads the elapsed clock, waits for the scan thread
  // (it has already posted), writes the time line to the information channel and,
  // with a report, to the report channel, then closes the report. Returns the time.
  Elapsed Finish();

  // Asks the running scan to stop (Stop Scan, Ctrl+C, closing the program).
  void RequestStop() { context_.stop().Post(); }

  // Closing during a scan: after RequestStop() and once the scan thread has ended
  // (so the lists kept flowing while the scan ended), waits for it and closes the
  // report without a time line. A later Finish() then only writes the time line to
  // the information channel.
  void WaitAndCloseReport();

  bool Started() const { return started_; }
  const ScanSettings& settings() const { return settings_; }
  // What the scans go through: counters, clock, events, report.
  ScanContext& context() { return context_; }
  const ScanCounters& counters() const { return context_.counters(); }

 private:
  void RunWaiting(const std::function<void()>& step) const;

  ScanContext context_;
  WaitingStepRunner run_waiting_;
  ScanSettings settings_;
  Thread thread_;
  std::atomic<bool> thread_ended_{true};
  bool started_ = false;
  bool accept_ = false;
  bool ends_process_ = false;
};

}  // namespace vk
