#include "scanner/scan_pipeline.h"

#include <utility>

#include "database/drive_database.h"
#include "platform/env.h"
#include "platform/sync.h"
#include "scanner/failure_output.h"
#include "scanner/scan.h"

namespace vk {

namespace {

// Walking on the checking thread: files the walk may be ahead of the checks before it
// checks what is ready.
constexpr size_t kLead = 1024;
// What the walking thread finds goes over in batches of this many; it waits while
// kMostFound are handed over and not taken.
constexpr size_t kFoundBatch = 256;
constexpr size_t kMostFound = 65536;
// Files checked at most (of those ready) for each batch taken while the walk is ahead,
// so that the counters and lines keep pace without holding the adding up.
constexpr size_t kChecksPerBatch = 64;
constexpr size_t kWalkStack = 1024 * 1024;

}  // namespace

ScanPipeline::ScanPipeline(DriveDatabase& database, int workers)
    : database_(database), pool_(workers, database.IdlePriority(), &StopEvent()) {}

void ScanPipeline::Run(const std::function<void()>& walk) {
  // The listing and the checks share the work of each file: on two threads, the
  // listing reaches the large files sooner and neither waits for the other.
  Thread walker;
  walking_ = true;
  const bool started = walker.Start(
      [this, &walk] {
        walk();
        HandOver();
        std::lock_guard lock(mutex_);
        walk_ended_ = true;
        changed_.notify_all();
      },
      kWalkStack);
  if (!started) {
    walking_ = false;
    walk();
    return Finish();
  }
  std::vector<Found> taken;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // While the walk hands over nothing new, what is ready is checked.
      if (found_.empty() && !walk_ended_ && !dropped_) {
        lock.unlock();
        CheckReady();
        gather_.Flush();
        lock.lock();
      }
      changed_.wait(lock, [this] { return walk_ended_ || !found_.empty(); });
      if (found_.empty()) break;  // the walk has ended and everything is taken
      taken.swap(found_);
      changed_.notify_all();  // room for the walk again
    }
    // Files go to the workers first, so that the files met last start early too; the
    // checks follow, a few for each batch and all that are ready once the walk falls
    // behind. After a stop what the walk still hands over is only let go.
    for (Found& found : taken) Take(std::move(found));
    taken.clear();
    CheckReady(kChecksPerBatch);
    gather_.Flush();
  }
  walker.Join();
  walking_ = false;
  Finish();
}

void ScanPipeline::Hand(Found found) {
  batch_.push_back(std::move(found));
  if (batch_.size() >= kFoundBatch) HandOver();
}

void ScanPipeline::HandOver() {
  if (batch_.empty()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return found_.size() < kMostFound; });
  if (found_.empty()) {
    found_.swap(batch_);
  } else {
    for (Found& found : batch_) found_.push_back(std::move(found));
    batch_.clear();
  }
  changed_.notify_all();
}

void ScanPipeline::Take(Found found) {
  if (dropped_) return;
  while (pool_.Full() && !dropped_) CheckFront();
  if (dropped_) return;
  if (found.is_warning)
    pool_.AddMark(std::move(found.text));
  else
    pool_.AddFile(std::move(found.text), database_.UseMd5());
}

void ScanPipeline::File(const std::string& path) { Met(Found{path, false}); }

void ScanPipeline::Warning(std::string line) { Met(Found{std::move(line), true}); }

void ScanPipeline::Met(Found found) {
  if (walking_) return Hand(std::move(found));
  Take(std::move(found));
  // Walking on this thread, the walk keeps ahead of the checks by some files, so that
  // the workers always find work; the rest is checked as it gets ready.
  if (pool_.Size() > kLead) CheckReady();
}

void ScanPipeline::Finish() {
  while (!dropped_ && !pool_.Empty()) CheckFront();
}

void ScanPipeline::CheckReady(size_t most) {
  for (size_t checked = 0; checked < most && !dropped_; ++checked) {
    // One file at a time sees the stop, as a walk that checks each file itself does.
    if (StopRequested()) return Drop();
    ChecksumPool::Job* job = pool_.TryFront();
    if (!job) return;
    Check(*job);
  }
}

void ScanPipeline::CheckFront() {
  if (StopRequested()) return Drop();
  ChecksumPool::Job* job = pool_.TryFront();
  if (!job) {
    gather_.Flush();
    job = pool_.WaitFront();
  }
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
