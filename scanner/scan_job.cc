/*
 * Runs a scan from profile to closed report. Start copies the profile, prepares counters, report
 * and clock, and launches the thread; afterwards Finish, or WaitAndCloseReport when no time line
 * is wanted, joins it and closes the report. The started_ flag links them: whichever runs first
 * clears it, so the report is not closed twice.
 */
#include "scanner/scan_job.h"

#include <string>
#include <utility>

#include "engine/reader.h"
#include "scanner/channels.h"
#include "scanner/report.h"
#include "scanner/scan_lines.h"
#include "settings/profile.h"

namespace vk {

namespace {

constexpr size_t kMaxDriveList = 255;

}  // namespace

ScanSettings TakeScanSnapshot(const Profile& profile) {
  ScanSettings s;
  s.scan_options = profile.ScanOptions;
  s.program_options = profile.ProgramOptions;
  if (profile.ScanOptions & kAllDrives) {
    s.drives = AvailableDrives();
  } else {
    // "c" is drive C, one database for both; anything but a letter names no drive.
    for (char c : std::string_view(profile.ScanDrives).substr(0, kMaxDriveList)) {
      // Upper-casing first lets the next test check A to Z alone: "c:d" gives "CD". A letter
      // listed twice stays twice.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c >= 'A' && c <= 'Z') s.drives += c;
    }
  }
  s.extensions = profile.ExtensionList;
  s.excludes = profile.ExcludeList;
  s.seal_key_file = profile.SealKeyFile;
  s.sha256 = profile.Sha256;
  s.package_check = profile.PackageCheck;
  s.accept_package_updates = profile.AcceptPackageUpdates;
  for (const ProfileBadValue& bad : profile.BadValues)
    s.bad_values.push_back(ProfileBadValueText(bad));
  s.log_file_name = profile.LogFileName;
  return s;
}

ScanJob::ScanJob(Channels& channels, ChecksumReader& reader, WaitingStepRunner run_waiting)
    : context_(channels, reader), run_waiting_(std::move(run_waiting)) {}

ScanJob::~ScanJob() {
  // The thread uses this object's members, so they must not go while it runs. No stop is posted
  // here; without an earlier RequestStop the wait lasts as long as the scan.
  if (thread_.Joinable()) thread_.Join();
}

void ScanJob::RunWaiting(const std::function<void()>& step) const {
  if (run_waiting_)
    run_waiting_(step);
  else
    step();
}

bool ScanJob::Start(const Profile& profile, WindowPoster& poster) {
  // An earlier thread must be gone before the stop event, settings and counters it works with are
  // reset.
  if (thread_.Joinable()) thread_.Join();
  context_.stop().Reset();
  settings_ = TakeScanSnapshot(profile);
  settings_.accept = accept_;
  settings_.ends_process = ends_process_;
  const bool report = (settings_.scan_options & kCreateReport) != 0;
  // Before the report opens: a report that can not be opened counts against this scan.
  context_.counters().ResetForScan();
  // This counter belongs to the reader, so ResetForScan does not reach it; Finish puts it in the
  // time line.
  context_.reader().BlockCounter().store(0, std::memory_order_relaxed);
  if (report) {
    RunWaiting([this] {
      // A report not opened or not written whole: the scan did not do all it was asked.
      if (!context_.report().Open(settings_.log_file_name, settings_.program_options))
        context_.MarkIncomplete();
    });
  }
  context_.StartElapsed();
  // Cleared before the thread starts: a quick scan could otherwise set it to true first and have
  // that overwritten, leaving ThreadEnded false for good.
  thread_ended_.store(false, std::memory_order_release);
  // The thread gets its own copy of the settings but only a reference to poster, which must
  // outlive it.
  started_ = thread_.Start(
      [this, settings = settings_, &poster] {
        ScanThread(context_, settings, poster);
        thread_ended_.store(true, std::memory_order_release);
      },
      kScanThreadStack);
  if (!started_) {
    thread_ended_.store(true, std::memory_order_release);
    // Nothing was written into it; a failure to close it is named by the close.
    if (report) RunWaiting([this] { (void)context_.report().Close(); });
  }
  return started_;
}

Elapsed ScanJob::Finish() {
  // Read before the join, so waiting for the thread does not lengthen the reported time.
  const Elapsed elapsed = context_.ElapsedTime();
  if (thread_.Joinable()) thread_.Join();
  const std::string line =
      TimeLine(elapsed, context_.reader().BlockCounter().load(std::memory_order_relaxed));
  const bool report = started_ && (settings_.scan_options & kCreateReport);
  RunWaiting([&] {
    ChannelWrite(context_.channels().Information(), kChannelWaitMs, {line, kLineEndPiece});
    if (report) {
      context_.report().Write(kChannelWaitMs, {line, kLineEndPiece});
      // Incomplete can still rise here, so the counters are final only once this call returns.
      if (!context_.report().Close()) context_.MarkIncomplete();
    }
  });
  started_ = false;
  return elapsed;
}

void ScanJob::WaitAndCloseReport() {
  if (thread_.Joinable()) thread_.Join();
  if (started_ && (settings_.scan_options & kCreateReport)) {
    RunWaiting([this] {
      if (!context_.report().Close()) context_.MarkIncomplete();
    });
  }
  started_ = false;
}

}  // namespace vk
