/*
 * Holds the state one scan works with and routes its lines to the channels and the report.
 * Constructing a context hooks its failure output into the checksum reader, and destroying it
 * unhooks it, so the reader must outlive the context. Counters and clock start are relaxed
 * atomics: each value reads whole, but no order between them is promised.
 */
#include "scanner/scan_context.h"

#include "engine/reader.h"
#include "platform/env.h"
#include "scanner/package_check.h"

namespace vk {

namespace {

int32_t SecondsOfDay(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

}  // namespace

void ScanCounters::ResetForScan() {
  FilesThisScan.store(0, std::memory_order_relaxed);
  ChangedFiles.store(0, std::memory_order_relaxed);
  AddedFiles.store(0, std::memory_order_relaxed);
  MissingFiles.store(0, std::memory_order_relaxed);
  RemovedFiles.store(0, std::memory_order_relaxed);
  PackageChanges.store(0, std::memory_order_relaxed);
  PackageChangesNotSaved.store(0, std::memory_order_relaxed);
  PackageMismatches.store(0, std::memory_order_relaxed);
  Incomplete.store(0, std::memory_order_relaxed);
}

// Only the time of day is compared: from 23:59:50 (86390) to 00:00:10 (10) gives -86380, and
// adding 86400 makes 20 seconds. Whole days are lost, so 25 hours read as one.
Elapsed ElapsedBetween(const LocalTime& start, const LocalTime& end) {
  int32_t e = SecondsOfDay(end) - SecondsOfDay(start);
  if (e < 0) e += 86400;
  Elapsed elapsed;
  elapsed.total_seconds = e;
  elapsed.hours = e / 3600;
  elapsed.minutes = (e % 3600) / 60;
  elapsed.seconds = e % 60;
  return elapsed;
}

ScanContext::ScanContext(Channels& channels, ChecksumReader& reader)
    : channels_(channels), reader_(reader), report_(channels), failures_(channels, &report_) {
  reader_.SetFailureOutput(&failures_);
}

ScanContext::~ScanContext() { reader_.SetFailureOutput(nullptr); }

const DrivePackages* ScanContext::packages() {
  // A flag marks the answer as known because null is itself a valid answer; SetPackages clears it
  // for the next drive.
  if (!packages_asked_ && package_source_) {
    packages_ = package_source_->For(package_drive_);
    packages_asked_ = true;
  }
  return packages_;
}

void ScanContext::SetEvents(ScanEvents* events) {
  events_ = events;
  failures_.SetEvents(events);
}

void ScanContext::StartElapsed() {
  elapsed_start_.store(SecondsOfDay(Env::Get().Now()), std::memory_order_relaxed);
}

void ScanContext::MoveElapsedStart(int32_t seconds) {
  const int32_t start = elapsed_start_.load(std::memory_order_relaxed);
  // The remainder keeps the start within one day: 86390 moved by 20 becomes 10.
  elapsed_start_.store((start + seconds) % 86400, std::memory_order_relaxed);
}

Elapsed ScanContext::ElapsedTime() const {
  LocalTime start;
  const int32_t s = elapsed_start_.load(std::memory_order_relaxed);
  start.hour = s / 3600;
  start.minute = (s % 3600) / 60;
  start.second = s % 60;
  return ElapsedBetween(start, Env::Get().Now());
}

void ScanContext::InformationLine(std::initializer_list<std::string_view> pieces) {
  // With a gatherer set, nothing is written to the channel here; ScanLine's report copy still goes
  // out directly.
  if (gather_) return gather_->Add(pieces);
  ChannelWrite(channels_.Information(), kChannelWaitMs, pieces);
}

void ScanContext::ScanLine(std::string_view line, bool to_report) {
  InformationLine({line, kLineEndPiece});
  if (to_report) report_.Write(kChannelWaitMs, {line, kLineEndPiece});
}

void ScanContext::WarningLine(std::string_view line, bool to_report) {
  WriteWarningLine(channels_, line, to_report ? &report_ : nullptr);
}

}  // namespace vk
