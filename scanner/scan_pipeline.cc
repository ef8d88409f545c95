#include "scanner/scan_pipeline.h"

#include <utility>

#include "database/drive_database.h"
#include "scanner/scan.h"

namespace vk {

namespace {

// The walk descends into deep trees on its own thread.
constexpr size_t kWalkStack = 1024 * 1024;

}  // namespace

std::unique_ptr<ScanPipeline> ScanPipeline::Start(ScanContext& context, DriveDatabase& database,
                                                  int workers, std::atomic<bool>* full) {
  std::unique_ptr<ChecksumPool> pool =
      ChecksumPool::Start(workers, database.IdlePriority(), &context.stop(), 0,
                          &context.reader().Progress(), context.read_extras());
  if (!pool) return nullptr;
  return std::unique_ptr<ScanPipeline>(new ScanPipeline(context, database, std::move(pool), full));
}

ScanPipeline::ScanPipeline(ScanContext& context, DriveDatabase& database,
                           std::unique_ptr<ChecksumPool> pool, std::atomic<bool>* full)
    : context_(context),
      database_(database),
      use_md5_(database.UseMd5()),
      pool_(std::move(pool)),
      full_(full),
      gather_(context.channels().Information()) {}

ScanPipeline::~ScanPipeline() {
  // A walk still going was told to end by its caller; what it read goes.
  if (walker_.Joinable()) Abandon();
}

bool ScanPipeline::StartWalk(std::function<void()> walk) {
  // The listing and the checks share the work of each file: on two threads, the
  // listing reaches the large files sooner and neither waits for the other.
  return walker_.Start(
      [this, walk = std::move(walk)] {
        walk();
        pool_->Close();
      },
      kWalkStack);
}

void ScanPipeline::CheckAll() {
  // Only from here on, so that the lines the scan thread writes before the checks keep
  // their place.
  context_.SetGather(&gather_);
  const bool whole = pool_->Deliver([this](ChecksumPool::Job& job) { return Check(job); },
                                    ChecksumPool::Until::kAll, [this] { gather_.Flush(); });
  // A stop or a full database: what was read ahead is let go, and the walk, which sees
  // either too, ends.
  if (!whole) pool_->Clear();
  EndWalk();
  gather_.Flush();
  context_.SetGather(nullptr);
}

void ScanPipeline::Abandon() {
  pool_->Clear();
  EndWalk();
}

void ScanPipeline::EndWalk() {
  if (walker_.Joinable()) walker_.Join();
}

void ScanPipeline::File(const std::string& path, uint64_t known_size) {
  if (pool_->WaitForRoom()) pool_->AddFile(path, use_md5_, known_size >= ChecksumPool::kEarlySize);
}

void ScanPipeline::Warning(std::string line) {
  if (pool_->WaitForRoom()) pool_->AddMark(std::move(line));
}

bool ScanPipeline::Check(ChecksumPool::Job& job) {
  if (job.is_mark) {
    // Something the walk leaves unchecked: its line, and the scan is incomplete.
    context_.WarningLine(job.name, database_.WriteReport());
    context_.MarkIncomplete();
  } else if (!CompareFile(context_, database_, job.name, &job.result)) {
    full_->store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

}  // namespace vk
