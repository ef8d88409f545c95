// How worker threads tell the main window that they have finished. The window posts
// its own events; headless callers and tests use a queue.
#pragma once

namespace vk {

class WindowPoster {
 public:
  virtual ~WindowPoster() = default;
  // WM_USER + 1000: the scan thread's last act.
  virtual void PostScanFinished() = 0;
  // WM_USER + 1001: 0 for success, anything else for an error.
  virtual void PostExportFinished(int result) = 0;
};

}  // namespace vk
