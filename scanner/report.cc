#include "scanner/report.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/file_exists.h"
#include "platform/sync.h"
#include "scanner/channels.h"
#include "scanner/scan_lines.h"
#include "settings/profile.h"

namespace vk {

namespace {

constexpr std::string_view kFileLineEnd = "\r\n";
constexpr size_t kSeparatorWidth = 80;

// Opened and closed under open_close, from any thread: a stop's wait and the message of
// the scan's end may both close the report at once. The writer uses the file.
struct ReportState {
  std::mutex open_close;
  std::unique_ptr<WritableFile> file;
  Thread writer;
  std::atomic<bool> open{false};  // changed only under the report channel's lock
  // A line that did not reach the file; set by the writer, read after it has ended.
  std::atomic<bool> write_failed{false};
};

ReportState& State() {
  static ReportState state;
  return state;
}

// Reads the report channel until its end byte; a failing write drops its line and is
// remembered. Without a file (it could not be opened, which was told) nothing is.
void ReportWriter(WritableFile* file, std::atomic<bool>* failed) {
  ChannelLineReader reader;
  reader.Run(
      Channels::Process().Report(),
      [file, failed](std::string_view line) {
        if (!file) return;
        if (file->Write(line) != 0 || file->Write(kFileLineEnd) != 0)
          failed->store(true, std::memory_order_relaxed);
      },
      [file, failed] {
        if (file && file->Flush() != 0) failed->store(true, std::memory_order_relaxed);
      });
}

// Opens the file as the options say; false on an input/output failure.
bool OpenFile(std::string_view name, uint32_t program_options,
              std::unique_ptr<WritableFile>* file) {
  Env& env = Env::Get();
  if (name.empty()) {
    *file = env.StandardOutput();
    return *file != nullptr;
  }
  if (NamedFileExists(name) && (program_options & kAppendReport)) {
    if (env.OpenForWrite(name, WriteMode::kNamedAppend, file) != 0) return false;
    const std::string separator = std::string(kSeparatorWidth, '-') + std::string(kFileLineEnd);
    if ((*file)->Write(separator) != 0 || (*file)->Flush() != 0) {
      // Keep the file: the writer's lines may still get through.
      return false;
    }
    return true;
  }
  return env.OpenForWrite(name, WriteMode::kNamedTruncate, file) == 0;
}

// CloseReport with open_close held.
bool CloseHeld(ReportState& s) {
  if (!s.writer.Joinable()) return true;
  Channel& report = Channels::Process().Report();
  // The end byte must get through, or the wait for the writer would never return: no
  // limit here, a lock held longer than the usual one only delays it.
  {
    const MutexGuard held(report.Lock());
    s.open.store(false, std::memory_order_relaxed);
    ChannelEnd(report, false);
  }
  s.writer.Join();
  bool failed = s.write_failed.load(std::memory_order_relaxed);
  if (s.file && s.file->Close() != 0) failed = true;
  s.file.reset();
  if (failed) {
    // A report that lost lines (a full disk, say) must not pass for a whole one.
    ChannelWrite(Channels::Process().Warnings(), kChannelWaitMs,
                 {ReportWriteFailureLine(), kLineEndPiece});
  }
  return !failed;
}

}  // namespace

bool OpenReport(std::string_view log_file_name, uint32_t program_options) {
  ReportState& s = State();
  std::lock_guard<std::mutex> one_at_a_time(s.open_close);
  // A report still open belongs to a scan that has ended; a failure to write it has
  // been named on the warnings channel by the close itself.
  (void)CloseHeld(s);
  const bool opened = OpenFile(log_file_name, program_options, &s.file);
  if (!opened) {
    ChannelWrite(Channels::Process().Warnings(), kChannelWaitMs,
                 {ReportOpenFailureLine(), kLineEndPiece});
  }
  WritableFile* file = s.file.get();
  s.write_failed.store(false, std::memory_order_relaxed);
  std::atomic<bool>* failed = &s.write_failed;
  if (!s.writer.Start([file, failed] { ReportWriter(file, failed); }, kReportWriterStack)) {
    s.file.reset();
    return false;
  }
  {
    MutexGuard guard(Channels::Process().Report().Lock());
    s.open.store(true, std::memory_order_relaxed);
  }
  return opened;
}

bool CloseReport() {
  ReportState& s = State();
  std::lock_guard<std::mutex> one_at_a_time(s.open_close);
  return CloseHeld(s);
}

bool ReportIsOpen() { return State().open.load(std::memory_order_relaxed); }

bool ReportWrite(int wait_ms, std::initializer_list<std::string_view> pieces) {
  Channel& report = Channels::Process().Report();
  MutexGuard guard(report.Lock(), wait_ms);
  if (!guard.held() || !ReportIsOpen()) return false;
  ChannelWriteHeld(report, pieces);
  return true;
}

}  // namespace vk
