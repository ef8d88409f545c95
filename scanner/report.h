// The report file of a scan and the report writer thread that fills it from the
// report channel. Only the thread that starts and ends scans opens and closes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "platform/env.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace vk {

class Channel;
class Channels;

inline constexpr size_t kReportWriterStack = 32768;

class Report {
 public:
  // Writes into the channels' report channel; its failure lines go to their warnings.
  explicit Report(Channels& channels);
  // Closes a report still open.
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Opens the report for a scan with "Create Report" and starts the report writer:
  // an empty name writes to standard output; an existing file with "Append Report to
  // File" is appended to after a line of 80 "-"; otherwise the file is created anew.
  // When opening or the separator fails, the report-open failure line goes to the
  // warnings channel and the writer runs all the same (its writes are dropped). Opening
  // never blocks: a FIFO without a reader, a socket or a directory fails. The file is an
  // output the user named: a link in its place that neither the user nor root owns is
  // refused, and a new file is private to a root scan. Returns false when the file could
  // not be opened. A report already open is closed first.
  [[nodiscard]] bool Open(std::string_view log_file_name, uint32_t program_options)
      EXCLUDES(open_close_);

  // Writes the end byte into the report channel (waiting for its lock until it gets
  // it), waits for the report writer to end and closes the file. When a line could not
  // be written or the close failed, writes the warnings line "The report file could not
  // be written completely!" and returns false. Does nothing (true) when no report is
  // open. Two threads may call it at once (a stop's wait and the scan's end): the second
  // waits for the first, then finds nothing open.
  [[nodiscard]] bool Close() EXCLUDES(open_close_);

  // True from Open to Close.
  bool IsOpen() const { return open_.load(std::memory_order_relaxed); }

  // Writes a line to the report channel only while the report is open, so nothing is
  // ever left in the channel after its end byte. The lock is awaited at most wait_ms;
  // false when nothing was written.
  bool Write(int wait_ms, std::initializer_list<std::string_view> pieces);

 private:
  bool CloseHeld() REQUIRES(open_close_);

  Channel& channel_;
  Channel& warnings_;
  // Opened and closed under it, from any thread; the writer uses the file.
  Mutex open_close_;
  std::unique_ptr<WritableFile> file_ GUARDED_BY(open_close_);
  Thread writer_ GUARDED_BY(open_close_);
  std::atomic<bool> open_{false};  // changed only under the report channel's lock
  // A line that did not reach the file; set by the writer, read after it has ended.
  std::atomic<bool> write_failed_{false};
};

}  // namespace vk
