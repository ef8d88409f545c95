#include "scanner/scan_pipeline.h"

#include "database/drive_database.h"
#include "scanner/failure_output.h"
#include "scanner/scan.h"

namespace vk {

namespace {

// Files the walk may be ahead of the checks before it checks what is ready.
constexpr size_t kLead = 1024;

}  // namespace

ScanPipeline::ScanPipeline(DriveDatabase& database, int workers)
    : database_(database), pool_(workers, database.IdlePriority(), &StopEvent()) {}

void ScanPipeline::File(const std::string& path) {
  if (dropped_) return;
  while (pool_.Full() && !dropped_) CheckFront();
  if (dropped_) return;
  pool_.AddFile(path, database_.UseMd5());
  // The walk keeps ahead of the checks by some files, so that the workers always find
  // work while a check waits for a channel; the rest is checked as it gets ready, so
  // the counters and lines keep pace.
  if (pool_.Size() > kLead) CheckReady();
}

void ScanPipeline::Warning(std::string line) {
  if (dropped_) return;
  while (pool_.Full() && !dropped_) CheckFront();
  if (dropped_) return;
  pool_.AddMark(std::move(line));
  if (pool_.Size() > kLead) CheckReady();
}

void ScanPipeline::Finish() {
  while (!dropped_ && !pool_.Empty()) CheckFront();
}

void ScanPipeline::CheckReady() {
  while (!dropped_) {
    // One file at a time sees the stop, as a walk that checks each file itself does.
    if (StopRequested()) return Drop();
    ChecksumPool::Job* job = pool_.TryFront();
    if (!job) return;
    Check(*job);
  }
}

void ScanPipeline::CheckFront() {
  if (StopRequested()) return Drop();
  ChecksumPool::Job* job = pool_.WaitFront();
  if (!job) return Drop();  // the stop came while the file was read
  Check(*job);
}

void ScanPipeline::Check(ChecksumPool::Job& job) {
  if (job.is_mark) {
    // Something the walk leaves unchecked: its line, and the scan is incomplete.
    WriteWarningLine(job.name, database_.WriteReport());
    ScanCounters::Process().Incomplete.fetch_add(1, std::memory_order_relaxed);
  } else
    CompareFile(database_, job.name, &job.result);
  pool_.PopFront();
}

void ScanPipeline::Drop() {
  pool_.Clear();
  dropped_ = true;
}

}  // namespace vk
