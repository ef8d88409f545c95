// How worker threads tell the main window that they have finished. The window posts
// its own events; callers without a window (the console program, tests) wait on a
// WaitingPoster.
#pragma once

#include <atomic>

#include "platform/sync.h"

namespace vk {

class WindowPoster {
 public:
  virtual ~WindowPoster() = default;
  // WM_USER + 1000: the scan thread's last act.
  virtual void PostScanFinished() = 0;
  // WM_USER + 1001: 0 for success, anything else for an error.
  virtual void PostExportFinished(int result) = 0;
};

// Keeps what the workers post and lets the caller wait for it.
class WaitingPoster final : public WindowPoster {
 public:
  void PostScanFinished() override { scan_finished_.Post(); }
  void PostExportFinished(int result) override {
    export_result_.store(result, std::memory_order_relaxed);
    export_finished_.Post();
  }

  // Waits for the scan-finished message; false on time-out.
  bool WaitForScan(int timeout_ms = kWaitForever) { return scan_finished_.Wait(timeout_ms); }
  // Waits for the export-finished message and returns its result.
  int WaitForExport() {
    export_finished_.Wait();
    return export_result_.load(std::memory_order_relaxed);
  }

 private:
  EventSem scan_finished_;
  EventSem export_finished_;
  std::atomic<int> export_result_{0};
};

}  // namespace vk
