#include "scanner/scan_job.h"

#include <string>

#include "engine/reader.h"
#include "scanner/channels.h"
#include "scanner/report.h"
#include "scanner/scan_lines.h"
#include "settings/profile.h"

namespace vk {

ScanSettings TakeScanSnapshot(const Profile& profile) {
  ScanSettings s;
  s.scan_options = profile.ScanOptions;
  s.program_options = profile.ProgramOptions;
  s.drives = (profile.ScanOptions & kAllDrives) ? AvailableDrives() : profile.ScanDrives;
  s.extensions = profile.ExtensionList;
  s.log_file_name = profile.LogFileName;
  return s;
}

ScanJob::~ScanJob() {
  if (thread_.Joinable()) thread_.Join();
}

bool ScanJob::Start(const Profile& profile, WindowPoster& poster) {
  if (thread_.Joinable()) thread_.Join();
  StopEvent().Reset();
  settings_ = TakeScanSnapshot(profile);
  if (settings_.scan_options & kCreateReport)
    OpenReport(settings_.log_file_name, settings_.program_options);
  ScanCounters::Process().ResetForScan();
  StartElapsed();
  started_ = StartScanThread(thread_, settings_, poster);
  if (!started_ && (settings_.scan_options & kCreateReport)) CloseReport();
  return started_;
}

Elapsed ScanJob::Finish() {
  const Elapsed elapsed = ElapsedTime();
  if (thread_.Joinable()) thread_.Join();
  const std::string line =
      TimeLine(elapsed, ChecksumReader::Process().BlockCounter().load(std::memory_order_relaxed));
  ChannelWrite(Channels::Process().Information(), kChannelWaitMs, {line, kLineEndPiece});
  if (started_ && (settings_.scan_options & kCreateReport)) {
    ReportWrite(kChannelWaitMs, {line, kLineEndPiece});
    CloseReport();
  }
  started_ = false;
  return elapsed;
}

void ScanJob::WaitAndCloseReport() {
  if (thread_.Joinable()) thread_.Join();
  if (started_ && (settings_.scan_options & kCreateReport)) CloseReport();
  started_ = false;
}

}  // namespace vk
