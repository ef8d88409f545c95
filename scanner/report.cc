#include "scanner/report.h"

#include <atomic>
#include <memory>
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

// Reads the report channel until its end byte; a failing write drops its line and is
// remembered. Without a file (it could not be opened, which was told) nothing is.
void ReportWriter(Channel& channel, WritableFile* file, std::atomic<bool>* failed) {
  ChannelLineReader reader;
  reader.Run(
      channel,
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

}  // namespace

Report::Report(Channels& channels) : channel_(channels.Report()), warnings_(channels.Warnings()) {}

Report::~Report() { (void)Close(); }

bool Report::CloseHeld() {
  if (!writer_.Joinable()) return true;
  // The end byte must get through, or the wait for the writer would never return: no
  // limit here, a lock held longer than the usual one only delays it.
  {
    const MutexGuard held(channel_.Lock());
    open_.store(false, std::memory_order_relaxed);
    ChannelEnd(channel_, false);
  }
  writer_.Join();
  bool failed = write_failed_.load(std::memory_order_relaxed);
  if (file_ && file_->Close() != 0) failed = true;
  file_.reset();
  if (failed) {
    // A report that lost lines (a full disk, say) must not pass for a whole one.
    ChannelWrite(warnings_, kChannelWaitMs, {ReportWriteFailureLine(), kLineEndPiece});
  }
  return !failed;
}

bool Report::Open(std::string_view log_file_name, uint32_t program_options) {
  const MutexLock one_at_a_time(open_close_);
  // A report still open belongs to a scan that has ended; a failure to write it has
  // been named on the warnings channel by the close itself.
  (void)CloseHeld();
  const bool opened = OpenFile(log_file_name, program_options, &file_);
  if (!opened) ChannelWrite(warnings_, kChannelWaitMs, {ReportOpenFailureLine(), kLineEndPiece});
  WritableFile* file = file_.get();
  write_failed_.store(false, std::memory_order_relaxed);
  std::atomic<bool>* failed = &write_failed_;
  Channel* channel = &channel_;
  if (!writer_.Start([channel, file, failed] { ReportWriter(*channel, file, failed); },
                     kReportWriterStack)) {
    file_.reset();
    return false;
  }
  {
    MutexGuard guard(channel_.Lock());
    open_.store(true, std::memory_order_relaxed);
  }
  return opened;
}

bool Report::Close() {
  const MutexLock one_at_a_time(open_close_);
  return CloseHeld();
}

bool Report::Write(int wait_ms, std::initializer_list<std::string_view> pieces) {
  MutexGuard guard(channel_.Lock(), wait_ms);
  if (!guard.held() || !IsOpen()) return false;
  ChannelWriteHeld(channel_, pieces);
  return true;
}

}  // namespace vk
