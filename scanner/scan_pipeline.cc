#include "scanner/scan_pipeline.h"

#include <utility>

#include "database/drive_database.h"
#include "platform/sync.h"
#include "scanner/failure_output.h"
#include "scanner/scan.h"

namespace vk {

namespace {

// The walk descends into deep trees on its own thread.
constexpr size_t kWalkStack = 1024 * 1024;

}  // namespace

std::unique_ptr<ScanPipeline> ScanPipeline::Start(DriveDatabase& database, int workers) {
  std::unique_ptr<ChecksumPool> pool =
      ChecksumPool::Start(workers, database.IdlePriority(), &StopEvent());
  if (!pool) return nullptr;
  return std::unique_ptr<ScanPipeline>(new ScanPipeline(database, std::move(pool)));
}

ScanPipeline::ScanPipeline(DriveDatabase& database, std::unique_ptr<ChecksumPool> pool)
    : database_(database), use_md5_(database.UseMd5()), pool_(std::move(pool)) {}

bool ScanPipeline::Run(const std::function<void()>& walk) {
  // The listing and the checks share the work of each file: on two threads, the
  // listing reaches the large files sooner and neither waits for the other.
  Thread walker;
  const bool started = walker.Start(
      [this, &walk] {
        walk();
        pool_->Close();
      },
      kWalkStack);
  if (!started) return false;
  const bool whole = pool_->Deliver([this](ChecksumPool::Job& job) { return Check(job); },
                                    ChecksumPool::Until::kAll, [this] { gather_.Flush(); });
  // A stop: what was read ahead is let go, and the walk, which sees the stop too, ends.
  if (!whole) pool_->Clear();
  walker.Join();
  return true;
}

void ScanPipeline::File(const std::string& path) {
  if (pool_->WaitForRoom()) pool_->AddFile(path, use_md5_);
}

void ScanPipeline::Warning(std::string line) {
  if (pool_->WaitForRoom()) pool_->AddMark(std::move(line));
}

bool ScanPipeline::Check(ChecksumPool::Job& job) {
  if (job.is_mark) {
    // Something the walk leaves unchecked: its line, and the scan is incomplete.
    WriteWarningLine(job.name, database_.WriteReport());
    ScanCounters::Process().Incomplete.fetch_add(1, std::memory_order_relaxed);
  } else {
    CompareFile(database_, job.name, &job.result);
  }
  return true;
}

}  // namespace vk
