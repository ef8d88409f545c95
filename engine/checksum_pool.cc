#include "engine/checksum_pool.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/cpus.h"
#include "platform/env.h"

namespace vk {

namespace {

// A worker's stack: it holds the lanes' bookkeeping only; the blocks are on the heap.
constexpr size_t kWorkerStack = 256 * 1024;
// How often, in rounds, a worker with a large file in a lane asks whether a core fell
// idle: the question takes the lock.
constexpr uint32_t kSpareCheckRounds = 16;
// Jobs the delivering side takes from the front under one lock.
constexpr size_t kDeliverBatch = 64;
// Delivered blocks of jobs kept for the adding side: enough to go from one to the next
// while the two sides keep pace.
constexpr size_t kSpareBlocks = 4;
// The delivering side, when it must wait, sleeps until the job this far from the front
// is done (the front itself if that one is): a check is far quicker than a read, and
// woken for every file it would sleep and wake once a file.
constexpr size_t kWakeAhead = 32;
// Measured: AVX-512 lanes beat the scalar digest from 2 files on, AVX2 from 3.
constexpr int kSimdLanesAvx512 = 2;
constexpr int kSimdLanesOther = 3;
// A busy worker takes more files once this share of its lanes is free, so that the
// lock is not taken for every file that ends.
constexpr int kRefillShare = 4;

void SetPriority(bool idle) {
  if (idle)
    SetIdlePriority();
  else
    SetRegularPriority();
}

int LanesFor(int requested, Md5LanesForm form) {
  const int lanes = requested > 0 ? requested : Md5LanesWidth(form);
  return std::clamp(lanes, 1, kMd5MaxLanes);
}

// Every file a lane reads holds a descriptor. Those of the whole pool stay within the
// process's limit less a reserve for what else is open meanwhile (standard streams,
// channels, lock and database files, the report, the walk's directories, the window
// system's): half of the limit, at least 24 and at most 256. One file is always read.
int PoolDescriptorBudget(uint64_t limit) {
  const uint64_t reserve = std::clamp<uint64_t>(limit / 2, 24, 256);
  if (limit <= reserve) return 1;
  return static_cast<int>(std::min<uint64_t>(limit - reserve, 1u << 20));
}

int BoundedWorkers(int workers, int budget) { return std::clamp(workers, 1, budget); }

// The lanes each of the workers may fill within the budget.
int BoundedLanes(int lanes, int workers, int budget) {
  return std::clamp(budget / BoundedWorkers(workers, budget), 1, lanes);
}

}  // namespace

// One file a worker reads.
struct ChecksumPool::Lane {
  Job* job = nullptr;  // null: the lane is free
  FileRead read;
  DigestCompanion* beside = nullptr;  // runs the digest of ring blocks read for the lane
  SharedReads::Handle owned;          // this read gives the file's other names their values
  SharedReads::Handle awaited;        // another name's read of the file, which this one waits for
};

struct ChecksumPool::Worker {
  Thread thread;
  std::vector<Lane> lanes;
  int live = 0;  // lanes with a file
  // Made as large files come, at most kCompanions; each serves one lane at a time.
  std::vector<std::unique_ptr<DigestCompanion>> companions;
  int beside = 0;       // lanes with a companion
  int waiting = 0;      // lanes whose file waits for another name's read of it
  uint32_t rounds = 0;  // counts to the next look for an idle core
  bool companion_failed = false;
};

std::unique_ptr<ChecksumPool> ChecksumPool::Start(int workers, bool idle_priority,
                                                  const EventSem* stop, int lanes,
                                                  ReadProgress* progress, ReadExtras extras) {
  std::unique_ptr<ChecksumPool> pool(
      new ChecksumPool(workers, idle_priority, stop, lanes, progress, extras));
  if (!pool->StartWorkers(1)) return nullptr;
  return pool;
}

ChecksumPool::ChecksumPool(int workers, bool idle_priority, const EventSem* stop, int lanes,
                           ReadProgress* progress, ReadExtras extras)
    : descriptor_budget_(PoolDescriptorBudget(Env::Get().OpenFileLimit())),
      max_workers_(BoundedWorkers(workers, descriptor_budget_)),
      idle_priority_(idle_priority),
      stop_(stop),
      progress_(progress),
      extras_(extras),
      form_(Md5LanesFastForm()),
      lanes_(BoundedLanes(LanesFor(lanes, form_), workers, descriptor_budget_)),
      simd_lanes_(form_ == Md5LanesForm::kAvx512 ? kSimdLanesAvx512 : kSimdLanesOther),
      refill_lanes_(std::max(1, lanes_ / kRefillShare)),
      beside_pays_(UsableCpuCount() > 1) {
  if (!stop_) return;
  stop_watch_ = std::make_unique<EventSem::Watch>(*stop_, [this] {
    WakeWaiters();
    shared_.WakeAll();
  });
}

ChecksumPool::~ChecksumPool() {
  stop_watch_.reset();
  Clear();
  std::vector<std::unique_ptr<Worker>> workers;
  {
    MutexLock lock(mutex_);
    quit_ = true;
    workers.swap(workers_);
  }
  work_.NotifyAll();
  for (auto& worker : workers) worker->thread.Join();
}

bool ChecksumPool::StartWorkers(size_t count) {
  // Made under the lock, so that they count as idle before they run; started outside it.
  std::vector<Worker*> made;
  {
    MutexLock lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
      auto worker = std::make_unique<Worker>();
      worker->lanes.resize(lanes_);
      made.push_back(worker.get());
      workers_.push_back(std::move(worker));
      ++idle_;
    }
  }
  for (size_t i = 0; i < made.size(); ++i) {
    Worker& worker = *made[i];
    if (!worker.thread.Start([this, &worker] { WorkerLoop(worker); }, kWorkerStack)) {
      // The host refused a thread: the ones there are will do.
      MutexLock lock(mutex_);
      const size_t unstarted = made.size() - i;
      idle_ -= static_cast<int>(unstarted);
      workers_.resize(workers_.size() - unstarted);
      started_workers_ += i;
      return i > 0;
    }
  }
  started_workers_ += made.size();
  return true;
}

void ChecksumPool::WakeWaiters() {
  {
    // Under the lock: a waiter has either seen the stop or sleeps already.
    MutexLock lock(mutex_);
  }
  delivered_.NotifyAll();
  room_.NotifyAll();
}

void ChecksumPool::StorePendingHints() {
  pending_hint_.store(pending_.size(), std::memory_order_relaxed);
  large_first_.store(!pending_.empty() && pending_.front()->known_large, std::memory_order_relaxed);
}

// ---- the adding side ----

ChecksumPool::Job& ChecksumPool::NextJob() {
  if (filled_ == kBlockJobs) {
    // The block is full: what of it is not handed over goes first, then the next block
    // is a spare one (taken at a hand-over) or a new one.
    Flush();
    if (!fresh_) fresh_ = std::make_unique<JobBlock>();
    filling_ = fresh_.get();
    filled_ = 0;
  }
  Job& job = filling_->jobs[filled_++];
  ++staged_;
  // Its result is written whole by the worker that reads it (see Complete): left as it
  // was here, the adding side touches only the job's first lines.
  job.done.store(false, std::memory_order_relaxed);
  return job;
}

void ChecksumPool::AddFile(std::string_view name, bool with_md5, bool known_large) {
  Job& job = NextJob();
  job.name.assign(name);  // a reused job's name keeps its memory
  job.is_mark = false;
  job.with_md5 = with_md5;
  job.known_large = known_large;
  // While no worker has anything in hand the file goes at once, and so does a file known
  // to be large, which is to begin before the others; else it goes with its batch.
  if (known_large || staged_ >= kBatch ||
      idle_.load(std::memory_order_relaxed) == static_cast<int>(started_workers_))
    Flush();
}

void ChecksumPool::AddMark(std::string text) {
  Job& job = NextJob();
  job.name = std::move(text);
  job.is_mark = true;
  job.with_md5 = false;
  job.known_large = false;
  job.done.store(true, std::memory_order_relaxed);
}

void ChecksumPool::Flush() {
  if (staged_ == 0) return;
  Job* const first = &filling_->jobs[filled_ - staged_];
  const size_t count = staged_;
  staged_ = 0;
  size_t starting = 0;
  bool wake = false;
  bool wake_delivery = false;
  {
    MutexLock lock(mutex_);
    wake_delivery = size_ == 0;
    if (fresh_ && fresh_.get() == filling_) blocks_.push_back(std::move(fresh_));
    for (size_t i = 0; i < count; ++i) {
      if (first[i].is_mark) continue;
      // The workers take the oldest first: a large file goes before them, after the
      // large ones met before it, so that the first of a directory of them begins first.
      if (first[i].known_large)
        pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(large_waiting_++),
                        &first[i]);
      else
        pending_.push_back(&first[i]);
    }
    size_ += count;
    // The block after a full one, while the lock is held anyway.
    if (filled_ == kBlockJobs && !fresh_ && !spare_.empty()) {
      fresh_ = std::move(spare_.back());
      spare_.pop_back();
    }
    StorePendingHints();
    size_hint_.store(size_, std::memory_order_relaxed);
    // Another thread only while the ones there all have work.
    const size_t want = (pending_.size() + lanes_ - 1) / lanes_;
    const int idle = idle_.load(std::memory_order_relaxed);
    if (want > static_cast<size_t>(idle))
      starting = std::min(want - idle, static_cast<size_t>(max_workers_) - workers_.size());
    // One wake-up at a time from here; a woken worker wakes the next one while there is
    // work, so the adding side does not pay a wake-up per file.
    if (idle > 0 && !pending_.empty() && !wake_pending_) wake = wake_pending_ = true;
  }
  if (starting > 0) (void)StartWorkers(starting);
  if (wake) work_.NotifyOne();
  if (wake_delivery) delivered_.NotifyAll();
}

void ChecksumPool::Close() {
  Flush();
  {
    MutexLock lock(mutex_);
    closed_ = true;
  }
  delivered_.NotifyAll();
}

bool ChecksumPool::WaitForRoom() {
  if (!Full()) return true;  // the hint only errs on the side of looking under the lock
  // What waits in the batch goes first: a large file among it would otherwise begin only
  // once room was made.
  Flush();
  MutexLock lock(mutex_);
  while (size_ >= kMaxJobs) {
    if (Stopped()) return false;
    room_awaited_ = true;
    room_.Wait(mutex_);
  }
  room_awaited_ = false;
  return true;
}

// ---- early reads ----

void ChecksumPool::ReadEarly(std::string_view name, bool with_md5, uint64_t size) {
  if (Stopped()) return;
  // Told first: a name's read of the file that begins from now on can be found.
  shared_.ExpectEarly(size);
  auto job = std::make_unique<Job>();
  job->name.assign(name);
  job->with_md5 = with_md5;
  job->known_large = true;
  job->early = true;
  bool wake = false;
  {
    MutexLock lock(mutex_);
    if (quit_ || cancel_.load()) return;
    early_waiting_.emplace_back(size, job.get());
    std::push_heap(early_waiting_.begin(), early_waiting_.end());
    early_jobs_.push_back(std::move(job));
    wake = StartEarly();
  }
  if (wake) work_.NotifyOne();
}

bool ChecksumPool::StartEarly() {
  if (early_waiting_.empty()) return false;
  // Room for it, or larger than every read under way.
  if (early_running_.size() >= kEarlyReadsAtOnce) {
    uint64_t largest = 0;
    for (const auto& running : early_running_) largest = std::max(largest, running.first);
    if (early_waiting_.front().first <= largest) return false;
  }
  std::pop_heap(early_waiting_.begin(), early_waiting_.end());
  Job* job = early_waiting_.back().second;
  early_running_.push_back(early_waiting_.back());
  early_waiting_.pop_back();
  // After the early reads handed over before it, and before the large files the walk
  // met: those are read at once anyway.
  auto at = pending_.begin();
  while (at != pending_.end() && (*at)->early) ++at;
  pending_.insert(at, job);
  ++large_waiting_;
  StorePendingHints();
  // Only an idle worker is woken: the ones busy take it at their next look, as any file
  // known to be large.
  if (idle_ == 0 || wake_pending_) return false;
  wake_pending_ = true;
  return true;
}

void ChecksumPool::ForgetEarly(const Job* job) {
  std::erase_if(early_running_, [job](const auto& running) { return running.second == job; });
}

void ChecksumPool::EndEarly(const Job* job) {
  bool wake = false;
  {
    MutexLock lock(mutex_);
    ForgetEarly(job);
    wake = StartEarly();
  }
  if (wake) work_.NotifyOne();
}

// ---- the delivering side ----

size_t ChecksumPool::Size() const {
  MutexLock lock(mutex_);
  return size_;
}

ChecksumPool::Job* ChecksumPool::JobAt(size_t k) {
  const size_t at = front_ + k;
  return &blocks_[at / kBlockJobs]->jobs[at % kBlockJobs];
}

size_t ChecksumPool::ReadyFront(Job** ready, size_t n) {
  size_t count = 0;
  size_t block = 0;
  size_t at = front_;
  for (; count < n && count < size_; ++count, ++at) {
    if (at == kBlockJobs) {
      ++block;
      at = 0;
    }
    Job* job = &blocks_[block]->jobs[at];
    if (!job->done.load(std::memory_order_acquire)) break;
    ready[count] = job;
  }
  return count;
}

void ChecksumPool::Drop(size_t n, Blocks* spent) {
  size_ -= n;
  front_ += n;
  // A block is let go once every job of it is: it was full, so the adding side is done
  // with it.
  while (front_ >= kBlockJobs) {
    std::unique_ptr<JobBlock> block = std::move(blocks_.front());
    blocks_.pop_front();
    front_ -= kBlockJobs;
    if (spare_.size() < kSpareBlocks)
      spare_.push_back(std::move(block));
    else
      spent->push_back(std::move(block));
  }
  size_hint_.store(size_, std::memory_order_relaxed);
}

bool ChecksumPool::Deliver(const std::function<bool(Job&)>& use, Until until,
                           const std::function<void()>& before_wait) {
  bool delivered_any = false;
  size_t used = 0;  // delivered and not yet let go: that is done under the next lock
  Blocks spent;
  for (;;) {
    Job* ready[kDeliverBatch];
    size_t count = 0;
    bool stopped = false;
    bool finished = false;
    bool wake_adding = false;
    {
      MutexLock lock(mutex_);
      if (used > 0) {
        Drop(used, &spent);
        used = 0;
        wake_adding = room_awaited_ && size_ < kMaxJobs;
      }
      stopped = Stopped();
      if (!stopped) {
        count = ReadyFront(ready, kDeliverBatch);
        finished = count == 0 && (until == Until::kReady ||
                                  (until == Until::kFront && (delivered_any || size_ == 0)) ||
                                  (until == Until::kAll && closed_ && size_ == 0));
      }
    }
    if (wake_adding) room_.NotifyAll();
    spent.clear();
    if (stopped) return false;
    if (finished) return true;
    if (count == 0) {
      if (before_wait) before_wait();
      MutexLock lock(mutex_);
      // A worker notifies only when it completes the awaited job (see Complete); every
      // other change that ends the wait notifies under this lock.
      for (;;) {
        if (Stopped()) break;
        if (size_ == 0) {
          if (closed_ || until == Until::kFront) break;
        } else {
          Job* front = JobAt(0);
          if (front->done.load()) break;
          Job* awaited = JobAt(std::min(size_, kWakeAhead) - 1);
          if (awaited->done.load()) awaited = front;
          awaited_.store(awaited);
          if (awaited->done.load()) break;
        }
        delivered_.Wait(mutex_);
      }
      awaited_.store(nullptr);
      continue;
    }
    bool go_on = true;
    while (used < count) {
      // One job at a time sees the stop, as reading the files one after the other does.
      if (Stopped() || !use(*ready[used])) {
        go_on = false;
        break;
      }
      ++used;
    }
    delivered_any = delivered_any || used > 0;
    if (!go_on) {
      {
        MutexLock lock(mutex_);
        Drop(used, &spent);
        wake_adding = room_awaited_ && size_ < kMaxJobs;
      }
      if (wake_adding) room_.NotifyAll();
      return false;
    }
  }
}

void ChecksumPool::Clear() {
  Blocks spent;
  {
    MutexLock lock(mutex_);
    // What no worker has taken goes at once; what they read is abandoned. Files handed
    // over meanwhile go the same way.
    cancel_.store(true);
    shared_.WakeAll();
    early_waiting_.clear();
    for (;;) {
      for (const Job* job : pending_)
        if (job->early) ForgetEarly(job);
      pending_.clear();
      large_waiting_ = 0;
      StorePendingHints();
      if (in_hand_.load() == 0) break;
      delivered_.Wait(mutex_);
    }
    cancel_.store(false);
    Drop(size_, &spent);
  }
  room_.NotifyAll();
}

// ---- the workers ----

bool ChecksumPool::CoreSpare() const {
  MutexLock lock(mutex_);
  return pending_.empty() && (idle_ > 0 || static_cast<int>(workers_.size()) < max_workers_);
}

bool ChecksumPool::Abandoning() const {
  return cancel_.load(std::memory_order_relaxed) || Stopped();
}

bool ChecksumPool::TakeWork(Worker& worker) {
  // A worker whose large file has its digest beside takes no more files meanwhile: that
  // one digest stream is what ends the drive last, and it needs the core more than the
  // small files do, which the other workers take.
  if (worker.beside > 0 && worker.live > 0) return true;
  // A busy worker takes more once a share of its lanes are free, or at once when a file
  // known to be large waits and it has a lane for it; it looks without the lock first.
  if (worker.live > 0) {
    const bool room = lanes_ - worker.live >= refill_lanes_ ||
                      (worker.live < lanes_ && large_first_.load(std::memory_order_relaxed));
    if (!room || pending_hint_.load(std::memory_order_relaxed) == 0) return true;
  }
  Job* taken[kMd5MaxLanes];
  int count = 0;
  bool wake = false;
  {
    MutexLock lock(mutex_);
    if (worker.live == 0) {
      while (!quit_ && pending_.empty()) {
        // A wake-up sent while nobody waited is lost: with this worker waiting, the
        // next files must send one again.
        wake_pending_ = false;
        work_.Wait(mutex_);
      }
      wake_pending_ = false;
      if (quit_) return false;
      --idle_;
    } else if (pending_.empty()) {
      return true;
    }
    // A share of the oldest files, so that the other workers find some too, and one of
    // the newest: the files met last would otherwise begin last, and a large one among
    // them would end the scan on one core. The results keep their order either way.
    const int free_lanes = lanes_ - worker.live;
    const size_t share = std::max<size_t>(1, pending_.size() / static_cast<size_t>(max_workers_));
    const int from_front = free_lanes > 1 ? free_lanes - 1 : free_lanes;
    for (size_t n = 0; n < share && count < from_front && !pending_.empty(); ++n) {
      taken[count++] = pending_.front();
      pending_.pop_front();
      // One large file is a worker's share: large files spread over the workers, where
      // each may have its digest beside.
      if (taken[count - 1]->known_large) {
        --large_waiting_;
        break;
      }
    }
    if (count < free_lanes && !pending_.empty()) {
      taken[count++] = pending_.back();
      pending_.pop_back();
      if (taken[count - 1]->known_large) --large_waiting_;
    }
    StorePendingHints();
    in_hand_ += count;
    if (!pending_.empty() && idle_ > 0 && !wake_pending_) wake = wake_pending_ = true;
  }
  if (wake) work_.NotifyOne();
  int next = 0;
  for (Lane& lane : worker.lanes) {
    if (next == count) break;
    if (lane.job) continue;
    ++worker.live;
    Begin(worker, lane, taken[next++]);
    if (!lane.job) --worker.live;  // could not be opened: done already
  }
  return true;
}

void ChecksumPool::WorkerLoop(Worker& worker) {
  SetPriority(idle_priority_);
  // Every file a worker reads is opened and closed here, and all of them in one shared
  // table made every open and close of every worker wait for the same lock. Where the
  // host refuses, the shared table does, only slower.
  (void)Env::Get().PrivateFileTable();
  // Each round: every lane that has digested all it read reads its next block (or
  // ends), then the digests of all lanes move on together.
  while (TakeWork(worker)) {
    if (worker.live > 0) Round(worker);
    if (worker.live == 0) {
      // Nothing in hand: idle until the next work.
      MutexLock lock(mutex_);
      ++idle_;
    }
  }
}

void ChecksumPool::Round(Worker& worker) {
  const bool abandoning = Abandoning();
  bool moved = false;  // something was read or digested
  for (Lane& lane : worker.lanes) {
    if (!lane.job) continue;
    FileRead& read = lane.read;
    if (abandoning) {
      Abandon(worker, lane);
    } else if (lane.awaited) {
      if (lane.awaited->Settled()) {
        EndWait(worker, lane);
        moved = true;
      }
    } else if (lane.beside) {
      // Every free block of the ring, so that the digest beside never waits for a
      // round of the other lanes; a stop is still seen between any two blocks.
      for (int n = 0; n < DigestCompanion::kBlocks && lane.beside && (n == 0 || !Abandoning()) &&
                      ReadBeside(worker, lane, false);
           ++n)
        moved = true;
    } else if (read.AtEnd()) {
      read.Finish();
      Complete(lane);
    } else if (read.NeedsRead()) {
      if (!read.ReadNext())
        Complete(lane);
      else if (read.AtEnd()) {
        read.Finish();
        Complete(lane);
      }
      moved = true;
    }
    if (!lane.job) --worker.live;
  }
  if (worker.live == 0) return;
  // A file with some way to go while a core is idle: its digest takes that core, the
  // file with the most left first. In a lane a large file's digest goes at the pace of
  // one lane of the vector, which pays while every core has work, and only then.
  // On one CPU no core is ever idle for it: nothing to look for.
  if (beside_pays_ && worker.beside < static_cast<int>(kCompanions) &&
      worker.rounds++ % kSpareCheckRounds == 0) {
    Lane* longest = nullptr;
    for (Lane& lane : worker.lanes) {
      if (!lane.job || lane.beside || lane.awaited || !lane.read.with_md5() ||
          lane.read.AllRead() || lane.read.left() < kSplitSize)
        continue;
      if (!longest || lane.read.left() > longest->read.left()) longest = &lane;
    }
    if (longest && CoreSpare()) MoveBeside(worker, *longest);
  }
  moved |= Digest(worker);
  // Nothing else to do: wait for the companion to take the next block.
  if (!moved && worker.beside > 0) {
    Lane& lane = *std::find_if(worker.lanes.begin(), worker.lanes.end(),
                               [](const Lane& l) { return l.beside != nullptr; });
    ReadBeside(worker, lane, true);
    if (!lane.job) --worker.live;
  } else if (!moved && worker.waiting == worker.live &&
             (lanes_ - worker.live < refill_lanes_ ||
              pending_hint_.load(std::memory_order_relaxed) == 0)) {
    // Every file in hand waits for another name's read, and no more are to be taken:
    // sleep until one of those reads is settled. Each of them goes on on a lane that
    // does not wait, and ends with values, without or abandoned.
    const SharedReads::Entry* awaited[kMd5MaxLanes];
    size_t n = 0;
    for (const Lane& lane : worker.lanes)
      if (lane.awaited) awaited[n++] = lane.awaited.get();
    shared_.WaitAny(awaited, n, [this] { return Abandoning(); });
  }
}

void ChecksumPool::Begin(Worker& worker, Lane& lane, Job* job) {
  lane.job = job;
  lane.beside = nullptr;
  if (!lane.read.Open(job->name, job->with_md5, progress_, extras_)) return Complete(lane);
  if (job->early) return BeginEarly(worker, lane);
  if (const FileIdentity* identity = lane.read.identity()) {
    SharedReads::Handle entry;
    switch (
        shared_.Look(*identity, lane.read.size(), lane.read.packed_time(), job->with_md5, &entry)) {
      case SharedReads::Role::kAlone:
        break;
      case SharedReads::Role::kFirst:
        lane.owned = std::move(entry);
        break;
      case SharedReads::Role::kTake:
        if (lane.read.TakeShared(entry->content)) return Complete(lane);
        break;
      case SharedReads::Role::kWait:
        lane.awaited = std::move(entry);
        ++worker.waiting;
        return;
    }
  }
  BesideIfVeryLarge(worker, lane);
}

void ChecksumPool::BeginEarly(Worker& worker, Lane& lane) {
  const FileIdentity* identity = lane.read.identity();
  const uint64_t size = lane.read.size();
  // Nothing to read for: a file that shrank below the floor since the walk saw it, one
  // without an identity (no name could find its values), one read already.
  bool read = size >= kEarlyReadFloor && identity;
  if (read) {
    // Smaller than the walk saw it, maybe: its name must still find it.
    shared_.ExpectEarly(size);
    read = shared_.LookEarly(*identity, size, lane.read.packed_time(), lane.read.with_md5(),
                             &lane.owned);
  }
  if (!read) {
    lane.read.Abandon();
    return Complete(lane);
  }
  BesideIfVeryLarge(worker, lane);
}

void ChecksumPool::EndWait(Worker& worker, Lane& lane) {
  const SharedReads::Handle entry = std::move(lane.awaited);
  --worker.waiting;
  if (entry->Done() && lane.read.TakeShared(entry->content)) return Complete(lane);
  // That read gave no values (a failure, a change while it was read): this name's
  // own read tells.
  BesideIfVeryLarge(worker, lane);
}

void ChecksumPool::BesideIfVeryLarge(Worker& worker, Lane& lane) {
  if (lane.read.with_md5() && lane.read.size() >= kBesideSize) MoveBeside(worker, lane);
}

bool ChecksumPool::Digest(Worker& worker) {
  Md5Lane* digests[kMd5MaxLanes];
  const uint8_t* data[kMd5MaxLanes];
  FileRead* reads[kMd5MaxLanes];
  int count = 0;
  size_t blocks = SIZE_MAX;
  for (Lane& lane : worker.lanes) {
    if (!lane.job || !lane.read.with_md5() || lane.beside) continue;
    const size_t ready = lane.read.ReadyBlocks();
    if (ready == 0) continue;
    digests[count] = lane.read.digest();
    data[count] = lane.read.ReadyData();
    reads[count++] = &lane.read;
    blocks = std::min(blocks, ready);
  }
  if (count == 0) return false;
  if (count >= simd_lanes_) {
    // Side by side, as far as the shortest of them goes.
    Md5LanesUpdate(form_, digests, data, count, blocks);
    for (int i = 0; i < count; ++i) reads[i]->Digested(blocks);
    return true;
  }
  // Too few to fill the vector: one after the other, each as far as it can.
  for (int i = 0; i < count; ++i) reads[i]->DigestReady();
  return true;
}

void ChecksumPool::Abandon(Worker& worker, Lane& lane) {
  if (lane.beside) EndBeside(worker, lane);
  if (lane.awaited) {
    lane.awaited.reset();
    --worker.waiting;
  }
  lane.read.Abandon();
  Complete(lane);
}

void ChecksumPool::Complete(Lane& lane) {
  Job* job = lane.job;
  lane.job = nullptr;
  if (lane.owned) {
    const PooledValues& result = lane.read.result();
    if (result.error == 0 && !result.abandoned) {
      const SharedContent content = lane.read.Content();
      shared_.Settle(lane.owned, &content);
    } else {
      shared_.Settle(lane.owned, nullptr);
    }
    lane.owned.reset();
  }
  // An early read is no job of the order: nobody waits for it but Clear.
  bool awaited = false;
  if (!job->early) {
    job->result = lane.read.result();
    job->done.store(true);
    // The delivering side sleeps for one job only, Clear for the last file let go.
    awaited = awaited_.load() == job;
  }
  const bool last = in_hand_.fetch_sub(1) == 1 && cancel_.load();
  if (job->early) EndEarly(job);
  if (awaited || last) {
    MutexLock lock(mutex_);
    delivered_.NotifyAll();
  }
}

bool ChecksumPool::MoveBeside(Worker& worker, Lane& lane) {
  if (!beside_pays_) return false;
  // A companion no lane uses, or a new one.
  DigestCompanion* companion = nullptr;
  for (const auto& c : worker.companions) {
    if (std::none_of(worker.lanes.begin(), worker.lanes.end(),
                     [&c](const Lane& l) { return l.beside == c.get(); })) {
      companion = c.get();
      break;
    }
  }
  if (!companion) {
    if (worker.companion_failed || worker.companions.size() >= kCompanions) return false;
    // Without the memory or a thread for one, the lane digests the file itself.
    std::unique_ptr<DigestCompanion> made;
    try {
      made = std::make_unique<DigestCompanion>(idle_priority_);
    } catch (const std::bad_alloc&) {
      worker.companion_failed = true;
      return false;
    }
    if (!made->started()) {
      worker.companion_failed = true;
      return false;
    }
    companion = made.get();
    worker.companions.push_back(std::move(made));
  }
  // The blocks read so far go into the digest here; the companion goes on from there.
  lane.read.DigestReady();
  companion->Begin(lane.read.digest());
  lane.beside = companion;
  ++worker.beside;
  return true;
}

void ChecksumPool::EndBeside(Worker& worker, Lane& lane) {
  lane.beside->Drain();  // the digest must not outlive its file's lane
  lane.beside = nullptr;
  --worker.beside;
}

bool ChecksumPool::ReadBeside(Worker& worker, Lane& lane, bool wait) {
  DigestCompanion& companion = *lane.beside;
  uint8_t* block = wait ? companion.Free() : companion.TryFree();
  if (!block) return false;
  size_t n = 0;
  if (!lane.read.ReadInto(block, DigestCompanion::kBlock, &n)) {
    EndBeside(worker, lane);
    Complete(lane);
    return true;
  }
  if (n == DigestCompanion::kBlock) {
    companion.Push(n);
    return true;
  }
  // The end: the companion's blocks first, then the end of the digest here, from the
  // block this thread still holds.
  EndBeside(worker, lane);
  lane.read.EndWith(block, n);
  lane.read.Finish();
  Complete(lane);
  return true;
}

}  // namespace vk
