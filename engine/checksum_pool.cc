#include "engine/checksum_pool.h"

#include <algorithm>
#include <new>
#include <cerrno>
#include <chrono>
#include <utility>

#include "engine/crc32.h"
#include "engine/reader.h"
#include "platform/env.h"

namespace vk {

namespace {

constexpr size_t kWorkerStack = 256 * 1024;
// How often a consumer waiting for a result looks for a stop.
constexpr int kStopPollMs = 50;
// How often a worker left with one large file asks whether a core fell idle.
constexpr int kSpareCheckRounds = 16;

void SetPriority(bool idle) {
  if (idle)
    SetIdlePriority();
  else
    SetRegularPriority();
}

// Whole 64-byte blocks into one digest, with the one-lane form: for a digest that runs
// alone, which is faster than one in a lane.
void DigestAlone(Md5Lane& digest, const uint8_t* data, size_t blocks) {
  Md5Lane* lanes[] = {&digest};
  const uint8_t* blocks_at[] = {data};
  Md5LanesUpdate(Md5LanesForm::kScalar, lanes, blocks_at, 1, blocks);
}

int LanesFor(int requested, Md5LanesForm form) {
  const int lanes = requested > 0 ? requested : Md5LanesWidth(form);
  return std::clamp(lanes, 1, kMd5MaxLanes);
}

// Every file a lane reads holds a descriptor. Those of the whole pool stay within the
// process's limit less a reserve for what else is open meanwhile (standard streams,
// channels, lock and database files, the report, the walk's directories, the window
// system's): half of the limit, at least 16 and at most 256. One file is always read.
int PoolDescriptorBudget(uint64_t limit) {
  const uint64_t reserve = std::clamp<uint64_t>(limit / 2, 16, 256);
  if (limit <= reserve) return 1;
  return static_cast<int>(std::min<uint64_t>(limit - reserve, 1u << 20));
}

int BoundedWorkers(int workers, int budget) { return std::clamp(workers, 1, budget); }

// The lanes each of the workers may fill within the budget.
int BoundedLanes(int lanes, int workers, int budget) {
  return std::clamp(budget / BoundedWorkers(workers, budget), 1, lanes);
}

}  // namespace

// A second thread that feeds a worker's blocks into the MD5 digest while the worker
// reads the next ones and runs the CRC: a large file then costs its digest alone.
// Every block it is given is whole 64-byte blocks; the worker digests the file's end.
class DigestCompanion {
 public:
  explicit DigestCompanion(bool idle_priority)
      : storage_(new uint8_t[size_t{ChecksumPool::kRingBlocks} * ChecksumPool::kRingBlock]) {
    started_ = thread_.Start(
        [this, idle_priority] {
          SetPriority(idle_priority);
          {
            std::lock_guard lock(mutex_);
            ready_ = true;
          }
          changed_.notify_all();
          Loop();
        },
        kWorkerStack);
    // No block is digested before the thread has its priority.
    std::unique_lock lock(mutex_);
    if (started_) changed_.wait(lock, [this] { return ready_; });
  }
  ~DigestCompanion() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.Join();
  }
  bool started() const { return started_; }

  // The digest the blocks go into from now on; call while no block is queued.
  void Begin(Md5Lane* digest) {
    std::lock_guard lock(mutex_);
    digest_ = digest;
  }
  // The next block to fill; waits until the digest has let go of it.
  uint8_t* Free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return count_ < ChecksumPool::kRingBlocks; });
    return Slot((head_ + count_) % ChecksumPool::kRingBlocks);
  }
  // The same, or null while every block is queued.
  uint8_t* TryFree() {
    std::lock_guard lock(mutex_);
    return count_ < ChecksumPool::kRingBlocks ? Slot((head_ + count_) % ChecksumPool::kRingBlocks)
                                              : nullptr;
  }
  // Queues the block Free gave, with its n bytes (a multiple of 64).
  void Push(size_t n) {
    {
      std::lock_guard lock(mutex_);
      length_[(head_ + count_) % ChecksumPool::kRingBlocks] = n;
      ++count_;
    }
    changed_.notify_all();
  }
  // Waits until every queued block is in the digest.
  void Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  uint8_t* Slot(int i) { return storage_.get() + size_t(i) * ChecksumPool::kRingBlock; }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return quit_ || count_ > 0; });
      if (count_ == 0) return;  // quitting with nothing queued
      const int slot = head_;
      const size_t n = length_[slot];
      Md5Lane* digest = digest_;
      lock.unlock();
      DigestAlone(*digest, Slot(slot), n / 64);
      lock.lock();
      head_ = (head_ + 1) % ChecksumPool::kRingBlocks;
      --count_;
      changed_.notify_all();
    }
  }

  std::unique_ptr<uint8_t[]> storage_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t length_[ChecksumPool::kRingBlocks] = {};
  int head_ = 0;   // the next block to digest
  int count_ = 0;  // blocks queued from head_ on
  Md5Lane* digest_ = nullptr;
  bool ready_ = false;
  bool quit_ = false;
  Thread thread_;
  bool started_ = false;
};

// One file a worker reads: its open file, what is read of it and its running values.
struct ChecksumPool::Lane {
  ChecksumPool::Job* job = nullptr;  // null: the lane is free
  std::unique_ptr<ReadableFile> file;
  std::unique_ptr<uint8_t[]> buffer;  // kLaneBlock bytes, kept while the worker lives
  uint64_t size = 0;                  // at the opening
  uint64_t total = 0;                 // bytes read so far
  uint32_t crc = kCrc32Initial;
  Md5Lane md5{};
  ValuesRecord record;
  uint32_t units = 0;
  size_t filled = 0;     // bytes of the last read in buffer
  size_t digested = 0;   // of them, in the digest
  bool last = false;     // the last read is in buffer: the file ends there
  DigestCompanion* beside = nullptr;  // runs the digest of ring blocks read for the lane
  uint32_t rounds = 0;   // alone on its worker: rounds since the file began

  // The bytes of buffer the digest can take now: all of a full block, the whole
  // 64-byte blocks of the last one (the rest goes to the digest's end).
  size_t Digestible() const {
    if (!job->with_md5) return filled;
    return last ? filled - filled % 64 : filled;
  }
  size_t ReadyBlocks() const { return (Digestible() - digested) / 64; }
  bool NeedsRead() const { return !last && digested == Digestible(); }
};

struct ChecksumPool::Worker {
  Thread thread;
  std::vector<Lane> lanes;
  int live = 0;  // lanes with a file
  // Made as large files come, at most kCompanions; each serves one lane at a time.
  std::vector<std::unique_ptr<DigestCompanion>> companions;
  int beside = 0;  // lanes with a companion
  bool companion_failed = false;
};

ChecksumPool::ChecksumPool(int workers, bool idle_priority, const EventSem* stop, int lanes)
    : descriptor_budget_(PoolDescriptorBudget(Env::Get().OpenFileLimit())),
      max_workers_(BoundedWorkers(workers, descriptor_budget_)),
      idle_priority_(idle_priority),
      stop_(stop),
      form_(Md5LanesFastForm()),
      lanes_(BoundedLanes(LanesFor(lanes, form_), workers, descriptor_budget_)),
      // Measured: AVX-512 lanes beat the scalar digest from 2 files on, AVX2 from 3.
      simd_lanes_(form_ == Md5LanesForm::kAvx512 ? 2 : 3),
      refill_lanes_(std::max(1, lanes_ / 4)) {}

ChecksumPool::~ChecksumPool() {
  Clear();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  for (auto& worker : workers_) worker->thread.Join();
}

void ChecksumPool::AddFile(std::string name, bool with_md5) {
  Job& job = jobs_.emplace_back();
  job.name = std::move(name);
  job.with_md5 = with_md5;
  staged_.push_back(&job);
  // While no worker has anything in hand the file goes at once; else it goes with its
  // batch, so that the walk takes the lock once per batch.
  if (staged_.size() >= kBatch ||
      idle_.load(std::memory_order_relaxed) == static_cast<int>(workers_.size()))
    Publish();
}

void ChecksumPool::AddMark(std::string text) {
  Job& job = jobs_.emplace_back();
  job.name = std::move(text);
  job.is_mark = true;
  job.done.store(true, std::memory_order_relaxed);
}

void ChecksumPool::Publish() {
  if (staged_.empty()) return;
  size_t first_new = 0;
  size_t starting = 0;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    pending_.insert(pending_.end(), staged_.begin(), staged_.end());
    for (Job* job : staged_) job->handed_over = true;
    pending_hint_.store(pending_.size(), std::memory_order_relaxed);
    // Another thread only while the ones there all have work.
    first_new = workers_.size();
    const size_t want = (pending_.size() + lanes_ - 1) / lanes_;
    while (want > static_cast<size_t>(idle_.load(std::memory_order_relaxed)) &&
           static_cast<int>(workers_.size()) < max_workers_) {
      auto worker = std::make_unique<Worker>();
      worker->lanes.resize(lanes_);
      workers_.push_back(std::move(worker));
      ++idle_;
    }
    starting = workers_.size() - first_new;
    // One wake-up at a time from here; a woken worker wakes the next one while there is
    // work, so the walk does not pay a wake-up per file.
    if (idle_.load(std::memory_order_relaxed) > static_cast<int>(starting) && !wake_pending_)
      wake = wake_pending_ = true;
  }
  staged_.clear();
  for (size_t i = first_new; i < first_new + starting; ++i) {
    Worker& worker = *workers_[i];
    if (!worker.thread.Start([this, &worker] { WorkerLoop(worker); }, kWorkerStack)) {
      // The host refused a thread: the ones there are (or, with none, the consumer's
      // own reading in WaitFront) will do.
      std::lock_guard lock(mutex_);
      const size_t unstarted = workers_.size() - i;
      idle_ -= static_cast<int>(unstarted);
      workers_.resize(i);
      break;
    }
  }
  if (wake) work_.notify_one();
}

ChecksumPool::Job* ChecksumPool::WaitFront() {
  Publish();
  // A posted stop ends every wait, also for a front its worker has just given up.
  if (jobs_.empty() || (stop_ && stop_->PostCount() != 0)) return nullptr;
  Job& front = jobs_.front();
  if (front.done.load(std::memory_order_acquire)) return &front;
  std::unique_lock lock(mutex_);
  if (workers_.empty()) {
    // Not one thread could be started: this one reads the file, as a worker would.
    if (!pending_.empty() && pending_.front() == &front) {
      pending_.pop_front();
      pending_hint_.store(pending_.size(), std::memory_order_relaxed);
      ++in_hand_;
      lock.unlock();
      Worker self;
      self.lanes.resize(1);
      self.live = 1;
      Start(self, self.lanes[0], &front);
      if (!self.lanes[0].job) self.live = 0;
      while (self.live > 0) Round(self);
      return &front;
    }
  }
  awaited_.store(&front);
  while (!front.done.load()) {
    if (stop_ && stop_->PostCount() != 0) {
      awaited_.store(nullptr);
      return nullptr;
    }
    finished_.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
  }
  awaited_.store(nullptr);
  return &front;
}

ChecksumPool::Job* ChecksumPool::TryFront() {
  // While the front is not done, what is staged goes to the workers that could take it.
  if (!jobs_.empty() && !jobs_.front().done.load(std::memory_order_acquire) && !staged_.empty() &&
      (!jobs_.front().handed_over || idle_.load(std::memory_order_relaxed) > 0 ||
       static_cast<int>(workers_.size()) < max_workers_))
    Publish();
  return !jobs_.empty() && jobs_.front().done.load(std::memory_order_acquire) ? &jobs_.front()
                                                                             : nullptr;
}

void ChecksumPool::PopFront() {
  if (!jobs_.empty()) jobs_.pop_front();
}

void ChecksumPool::Clear() {
  staged_.clear();
  {
    std::unique_lock lock(mutex_);
    // What no worker has taken goes at once; what they read is abandoned.
    pending_.clear();
    pending_hint_.store(0, std::memory_order_relaxed);
    cancel_.store(true);
    while (in_hand_.load() != 0) finished_.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
    cancel_.store(false);
  }
  jobs_.clear();
}

bool ChecksumPool::CoreSpare() const {
  std::lock_guard lock(mutex_);
  return pending_.empty() &&
         (idle_ > 0 || static_cast<int>(workers_.size()) < max_workers_);
}

bool ChecksumPool::Abandoning() const {
  return cancel_.load(std::memory_order_relaxed) || (stop_ && stop_->PostCount() != 0);
}

bool ChecksumPool::TakeWork(Worker& worker) {
  // A busy worker takes more once a quarter of its lanes are free, so that the lock is
  // not taken for every file that ends; it looks without the lock first.
  if (worker.live > 0 && (lanes_ - worker.live < refill_lanes_ ||
                          pending_hint_.load(std::memory_order_relaxed) == 0))
    return true;
  Job* taken[kMd5MaxLanes];
  int count = 0;
  {
    std::unique_lock lock(mutex_);
    if (worker.live == 0) {
      while (!quit_ && pending_.empty()) {
        // A wake-up sent while nobody waited is lost: with this worker waiting, the
        // next files must send one again.
        wake_pending_ = false;
        work_.wait(lock);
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
    }
    if (count < free_lanes && !pending_.empty()) {
      taken[count++] = pending_.back();
      pending_.pop_back();
    }
    pending_hint_.store(pending_.size(), std::memory_order_relaxed);
    in_hand_ += count;
    if (!pending_.empty() && idle_ > 0 && !wake_pending_) {
      wake_pending_ = true;
      work_.notify_one();
    }
  }
  int next = 0;
  for (Lane& lane : worker.lanes) {
    if (next == count) break;
    if (lane.job) continue;
    ++worker.live;
    Start(worker, lane, taken[next++]);
    if (!lane.job) --worker.live;  // could not be opened: done already
  }
  return true;
}

void ChecksumPool::WorkerLoop(Worker& worker) {
  SetPriority(idle_priority_);
  // Each round: every lane that has digested all it read reads its next block (or
  // ends), then the digests of all lanes move on together.
  while (TakeWork(worker)) {
    if (worker.live > 0) Round(worker);
    if (worker.live == 0) {
      // Nothing in hand: idle until the next work.
      std::lock_guard lock(mutex_);
      ++idle_;
    }
  }
}

void ChecksumPool::Round(Worker& worker) {
  const bool abandoning = Abandoning();
  bool moved = false;  // something was read or digested
  // Every lane with nothing left to digest reads its next block, or ends.
  for (Lane& lane : worker.lanes) {
    if (!lane.job) continue;
    if (abandoning) {
      Abandon(worker, lane);
    } else if (lane.beside) {
      // Every free block of the ring, so that the digest beside never waits for a
      // round of the other lanes; a stop is still seen between any two blocks.
      for (int n = 0; n < kRingBlocks && lane.beside && (n == 0 || !Abandoning()) &&
                      ReadBeside(worker, lane, false);
           ++n)
        moved = true;
    } else if (lane.last && lane.digested == lane.Digestible()) {
      Finish(lane);
    } else if (lane.NeedsRead()) {
      ReadNext(lane);
      if (lane.job && lane.last && lane.digested == lane.Digestible()) Finish(lane);
      moved = true;
    }
    if (!lane.job) --worker.live;
  }
  if (worker.live == 0) return;
  // Alone with a file that has some way to go while a core is idle: its digest takes
  // that core, once the others are done.
  if (worker.beside == 0 && worker.live == 1) {
    Lane& lane = *std::find_if(worker.lanes.begin(), worker.lanes.end(),
                               [](const Lane& l) { return l.job != nullptr; });
    if (lane.rounds++ % kSpareCheckRounds == 0 && lane.job->with_md5 && !lane.last &&
        lane.size - lane.total >= kSplitSize && CoreSpare())
      MoveBeside(worker, lane);
  }
  moved |= Digest(worker);
  // Nothing else to do: wait for the companion to take the next block.
  if (!moved && worker.beside > 0) {
    Lane& lane = *std::find_if(worker.lanes.begin(), worker.lanes.end(),
                               [](const Lane& l) { return l.beside != nullptr; });
    ReadBeside(worker, lane, true);
    if (!lane.job) --worker.live;
  }
}

void ChecksumPool::Start(Worker& worker, Lane& lane, Job* job) {
  lane.job = job;
  PooledValues failed;
  std::unique_ptr<ReadableFile> file;
  if (int error = Env::Get().OpenForRead(job->name, &file); error != 0) {
    failed.error = error;
    return Complete(lane, failed);
  }
  if (!file) {
    failed.error = EIO;
    return Complete(lane, failed);
  }
  lane.file = std::move(file);
  lane.size = lane.file->Size();
  lane.total = 0;
  lane.units = static_cast<uint32_t>(lane.size / 512 + 1);
  lane.record = ValuesRecord{};
  lane.record.RecordSize = kValuesRecordSize;
  lane.record.FileTime = lane.file->PackedTime();
  lane.record.FileSize = static_cast<int32_t>(static_cast<uint32_t>(lane.size));
  lane.crc = kCrc32Initial;
  if (job->with_md5) Md5LaneInit(&lane.md5);
  lane.filled = lane.digested = 0;
  lane.last = false;
  lane.rounds = 0;
  lane.beside = nullptr;
  if (!lane.buffer) {
    // Out of memory the file can not be read; that is told like any read that failed.
    lane.buffer.reset(new (std::nothrow) uint8_t[kLaneBlock]);
    if (!lane.buffer) {
      lane.file.reset();
      failed.error = ENOMEM;
      return Complete(lane, failed);
    }
  }
  // A large file would be the last to end with its digest in a lane (a lane's digest
  // is slower than one alone): it gets the companion's core from the start.
  if (job->with_md5 && lane.size >= kBesideSize) MoveBeside(worker, lane);
}

void ChecksumPool::ReadNext(Lane& lane) {
  size_t n = 0;
  if (int error = ReadBlock(*lane.file, lane.buffer.get(), kLaneBlock, lane.total, lane.size, &n);
      error != 0) {
    PooledValues failed;
    failed.error = error;
    return Complete(lane, failed);
  }
  lane.total += n;
  // A file whose length is a multiple of the block ends with a read of 0 bytes.
  lane.crc = Crc32Update(lane.crc, lane.buffer.get(), static_cast<uint32_t>(n));
  lane.filled = n;
  lane.digested = lane.job->with_md5 ? 0 : n;  // the CRC alone has all of it
  lane.last = n != kLaneBlock;
}

bool ChecksumPool::Digest(Worker& worker) {
  Md5Lane* digests[kMd5MaxLanes];
  const uint8_t* data[kMd5MaxLanes];
  Lane* lanes[kMd5MaxLanes];
  int count = 0;
  size_t blocks = SIZE_MAX;
  for (Lane& lane : worker.lanes) {
    if (!lane.job || !lane.job->with_md5 || lane.beside) continue;
    const size_t ready = lane.ReadyBlocks();
    if (ready == 0) continue;
    digests[count] = &lane.md5;
    data[count] = lane.buffer.get() + lane.digested;
    lanes[count++] = &lane;
    blocks = std::min(blocks, ready);
  }
  if (count == 0) return false;
  if (count >= simd_lanes_) {
    // Side by side, as far as the shortest of them goes.
    Md5LanesUpdate(form_, digests, data, count, blocks);
    for (int i = 0; i < count; ++i) lanes[i]->digested += blocks * 64;
    return true;
  }
  // Too few to fill the vector: one after the other, each as far as it can.
  for (int i = 0; i < count; ++i) {
    const size_t ready = lanes[i]->ReadyBlocks();
    DigestAlone(*digests[i], data[i], ready);
    lanes[i]->digested += ready * 64;
  }
  return true;
}

void ChecksumPool::Finish(Lane& lane) {
  PooledValues r;
  // Written to while it was read: the consumer reads it once more.
  if (lane.file->ChangedSinceOpen()) {
    r.error = kChangedWhileRead;
    r.units = lane.units;
    return Complete(lane, r);
  }
  if (int error = lane.file->Close(); error != 0) {
    r.error = error;
    return Complete(lane, r);
  }
  lane.record.Crc32 = lane.crc ^ 0xFFFFFFFFu;
  if (lane.job->with_md5)
    Md5LaneFinal(lane.md5, lane.buffer.get() + lane.digested, lane.filled - lane.digested,
                 lane.record.Md5);
  r.units = lane.units;
  r.size = lane.size;
  r.values = lane.record;
  Complete(lane, r);
}

void ChecksumPool::Abandon(Worker& worker, Lane& lane) {
  if (lane.beside) EndBeside(worker, lane);
  PooledValues r;
  // The rate counts what was read, not the part of the file left behind.
  r.units = lane.units;
  if (lane.size > lane.total) r.units -= static_cast<uint32_t>((lane.size - lane.total) / 512);
  r.abandoned = true;
  Complete(lane, r);
}

void ChecksumPool::Complete(Lane& lane, PooledValues result) {
  Job* job = lane.job;
  lane.job = nullptr;
  lane.file.reset();
  job->result = result;
  job->done.store(true);
  // The consumer sleeps for the front job only, Clear for the last file let go.
  const bool awaited = awaited_.load() == job;
  const bool last = in_hand_.fetch_sub(1) == 1 && cancel_.load();
  if (awaited || last) {
    std::lock_guard lock(mutex_);
    finished_.notify_all();
  }
}

bool ChecksumPool::MoveBeside(Worker& worker, Lane& lane) {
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
  const size_t ready = lane.ReadyBlocks();
  DigestAlone(lane.md5, lane.buffer.get() + lane.digested, ready);
  lane.digested += ready * 64;
  companion->Begin(&lane.md5);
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
  if (int error = ReadBlock(*lane.file, block, kRingBlock, lane.total, lane.size, &n); error != 0) {
    EndBeside(worker, lane);
    PooledValues failed;
    failed.error = error;
    Complete(lane, failed);
    return true;
  }
  lane.total += n;
  lane.crc = Crc32Update(lane.crc, block, static_cast<uint32_t>(n));
  if (n == kRingBlock) {
    companion.Push(n);
    return true;
  }
  // The end: the companion's blocks first, then the end of the digest here, from the
  // block this thread still holds.
  EndBeside(worker, lane);
  const size_t whole = n - n % 64;
  DigestAlone(lane.md5, block, whole / 64);
  std::copy(block + whole, block + n, lane.buffer.get());
  lane.filled = n - whole;
  lane.digested = 0;
  lane.last = true;
  Finish(lane);
  return true;
}

}  // namespace vk
