// The parts of Start Scan and of the scan-finished handling that do not touch a window,
// shared by the main window and the console program. The caller does its own window
// steps around them (menu items, lists, timers).
#pragma once

#include "platform/sync.h"
#include "scanner/scan.h"

namespace vk {

struct Profile;
class WindowPoster;

// The scan's copy of the profile: drives ("All Drives" gives AvailableDrives now),
// options, extensions and report file name.
ScanSettings TakeScanSnapshot(const Profile& profile);

class ScanJob {
 public:
  ScanJob() = default;
  ~ScanJob();  // waits for a scan thread that is still running
  ScanJob(const ScanJob&) = delete;
  ScanJob& operator=(const ScanJob&) = delete;

  // Resets the stop event, takes the snapshot, opens the report with its writer when
  // the scan creates one, resets the counters, starts the elapsed clock and starts the
  // scan thread, which posts PostScanFinished() as its last act. False when the scan
  // thread could not be started (the report is closed again then).
  bool Start(const Profile& profile, WindowPoster& poster);

  // On the scan-finished message: reads the elapsed clock, waits for the scan thread
  // (it has already posted), writes the time line to the information channel and,
  // with a report, to the report channel, then closes the report. Returns the time.
  Elapsed Finish();

  // Closing during a scan: after StopEvent() was posted and the scan-finished message
  // has arrived (so the lists kept flowing while the scan ended), waits for the scan
  // thread, which returns at once, and closes the report without a time line. A later
  // Finish() then only writes the time line to the information channel.
  void WaitAndCloseReport();

  bool Started() const { return started_; }
  const ScanSettings& settings() const { return settings_; }

 private:
  ScanSettings settings_;
  Thread thread_;
  bool started_ = false;
};

}  // namespace vk
