#include "engine/checksum_pool.h"

#include <cerrno>
#include <utility>

#include "engine/crc32.h"
#include "engine/reader.h"
#include "md5/md5.h"
#include "platform/env.h"

namespace vk {

namespace {

constexpr size_t kWorkerStack = 256 * 1024;
// How often a consumer waiting for a result looks for a stop.
constexpr int kStopPollMs = 50;

void SetPriority(bool idle) {
  if (idle)
    SetIdlePriority();
  else
    SetRegularPriority();
}

}  // namespace

// A second thread that feeds a worker's blocks into the MD5 digest while the worker
// reads the next ones and runs the CRC: a large file then costs its digest alone.
class DigestCompanion {
 public:
  explicit DigestCompanion(bool idle_priority)
      : storage_(new uint8_t[size_t{ChecksumPool::kRingBlocks} * ChecksumPool::kBlockSize]) {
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
  void Begin(unsigned char* context) {
    std::lock_guard lock(mutex_);
    context_ = context;
  }
  // The next block to fill; waits until the digest has let go of it.
  uint8_t* Free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return count_ < ChecksumPool::kRingBlocks; });
    return Slot((head_ + count_) % ChecksumPool::kRingBlocks);
  }
  // Queues the block Free gave, with its n bytes.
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
  uint8_t* Slot(int i) { return storage_.get() + size_t(i) * ChecksumPool::kBlockSize; }

  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return quit_ || count_ > 0; });
      if (count_ == 0) return;  // quitting with nothing queued
      const int slot = head_;
      const size_t n = length_[slot];
      unsigned char* context = context_;
      lock.unlock();
      MD5UPDATE(context, Slot(slot), static_cast<uint32_t>(n));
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
  unsigned char* context_ = nullptr;
  bool ready_ = false;
  bool quit_ = false;
  Thread thread_;
  bool started_ = false;
};

struct ChecksumPool::Worker {
  Thread thread;
  std::unique_ptr<uint8_t[]> buffer;
  std::unique_ptr<DigestCompanion> companion;  // made for the first large file
  bool companion_failed = false;
};

ChecksumPool::ChecksumPool(int workers, bool idle_priority, const EventSem* stop)
    : max_workers_(workers < 1 ? 1 : workers), idle_priority_(idle_priority), stop_(stop) {}

ChecksumPool::~ChecksumPool() {
  Clear();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  work_.notify_all();
  for (auto& worker : workers_) worker->thread.Join();
}

bool ChecksumPool::Full() const { return count_ >= kMaxJobs; }
bool ChecksumPool::Empty() const { return count_ == 0; }
size_t ChecksumPool::Size() const { return count_; }

void ChecksumPool::AddFile(std::string name, bool with_md5) {
  Job& job = staged_.emplace_back();
  job.name = std::move(name);
  job.with_md5 = with_md5;
  ++count_;
  // Workers waiting for work (or still to be started) get it at once; busy ones find
  // the batch when it is full.
  if (staged_.size() >= kBatch || idle_.load(std::memory_order_relaxed) > 0 ||
      static_cast<int>(workers_.size()) < max_workers_)
    Publish();
}

void ChecksumPool::AddMark(std::string text) {
  Job& job = staged_.emplace_back();
  job.name = std::move(text);
  job.is_mark = true;
  job.done = true;
  ++count_;
  if (staged_.size() >= kBatch) Publish();
}

void ChecksumPool::Publish() {
  if (staged_.empty()) return;
  size_t first_new = 0;
  size_t starting = 0;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    for (Job& job : staged_) {
      if (!job.is_mark) ++waiting_;
      jobs_.push_back(std::move(job));
    }
    // Another thread only when the ones there are all have work.
    first_new = workers_.size();
    while (waiting_ > static_cast<size_t>(idle_.load(std::memory_order_relaxed)) &&
           static_cast<int>(workers_.size()) < max_workers_) {
      workers_.push_back(std::make_unique<Worker>());
      ++idle_;
    }
    starting = workers_.size() - first_new;
    // One wake-up at a time from here; a woken worker wakes the next one while there is
    // work, so the walk does not pay a wake-up per file.
    if (waiting_ > 0 && idle_.load(std::memory_order_relaxed) > static_cast<int>(starting) &&
        !wake_pending_)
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
  std::unique_lock lock(mutex_);
  if (jobs_.empty()) return nullptr;
  Job& front = jobs_.front();
  while (!front.done) {
    if (workers_.empty() && next_ == 0) {
      // Not one thread could be started: this one reads the file, taken as a worker
      // takes it.
      next_ = 1;
      --waiting_;
      ++busy_;
      lock.unlock();
      Worker self;
      PooledValues result = Read(self, front.name, front.with_md5, false);
      lock.lock();
      front.result = result;
      front.done = true;
      --busy_;
      break;
    }
    if (stop_ && stop_->PostCount() != 0) return nullptr;
    finished_.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
  }
  return &front;
}

ChecksumPool::Job* ChecksumPool::TryFront() {
  Publish();
  std::lock_guard lock(mutex_);
  return !jobs_.empty() && jobs_.front().done ? &jobs_.front() : nullptr;
}

void ChecksumPool::PopFront() {
  std::lock_guard lock(mutex_);
  if (jobs_.empty()) return;
  jobs_.pop_front();
  --count_;
  if (next_ > 0) --next_;
}

void ChecksumPool::Clear() {
  staged_.clear();
  count_ = 0;
  std::unique_lock lock(mutex_);
  // What no worker has taken goes at once; what they read is abandoned.
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(next_), jobs_.end());
  waiting_ = 0;
  cancel_.store(true, std::memory_order_relaxed);
  finished_.wait(lock, [this] { return busy_ == 0; });
  cancel_.store(false, std::memory_order_relaxed);
  jobs_.clear();
  next_ = 0;
}

bool ChecksumPool::CoreSpare() const {
  std::lock_guard lock(mutex_);
  return waiting_ == 0 && idle_ > 0;
}

bool ChecksumPool::Abandoning() const {
  return cancel_.load(std::memory_order_relaxed) || (stop_ && stop_->PostCount() != 0);
}

void ChecksumPool::WorkerLoop(Worker& worker) {
  SetPriority(idle_priority_);
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return quit_ || waiting_ > 0; });
    wake_pending_ = false;
    if (quit_) return;
    while (jobs_[next_].is_mark) ++next_;
    Job& job = jobs_[next_++];
    --waiting_;
    --idle_;
    ++busy_;
    if (waiting_ > 0 && idle_ > 0) {
      wake_pending_ = true;
      work_.notify_one();
    }
    // Nobody else waits for work: the digest of a large file may take a spare core.
    const bool spare = waiting_ == 0 && (idle_ > 0 || static_cast<int>(workers_.size()) < max_workers_);
    lock.unlock();
    PooledValues result = Read(worker, job.name, job.with_md5, spare);
    lock.lock();
    job.result = result;
    job.done = true;
    --busy_;
    ++idle_;
    // The consumer waits for the front job only; Clear for the last reader.
    if (&job == &jobs_.front() || busy_ == 0) finished_.notify_all();
  }
}

PooledValues ChecksumPool::Read(Worker& worker, const std::string& name, bool with_md5,
                                bool split) {
  PooledValues r;
  std::unique_ptr<ReadableFile> file;
  if (int error = Env::Get().OpenForRead(name, &file); error != 0) {
    r.error = error;
    return r;
  }
  if (!file) {
    r.error = EIO;
    return r;
  }
  const uint64_t size = file->Size();
  r.units = static_cast<uint32_t>(size / 512 + 1);
  ValuesRecord record;
  record.RecordSize = kValuesRecordSize;
  record.FileTime = file->PackedTime();
  record.FileSize = static_cast<int32_t>(static_cast<uint32_t>(size));

  alignas(8) unsigned char context[kMd5ContextSize];
  if (with_md5) MD5INIT(context);
  // The digest moves to the companion at the start, or later once a core falls idle
  // (the walk has ended, say): the context goes on where this thread left it.
  DigestCompanion* companion = nullptr;
  auto take_companion = [&] {
    if (worker.companion_failed) return;
    if (!worker.companion) {
      worker.companion = std::make_unique<DigestCompanion>(idle_priority_);
      if (!worker.companion->started()) {
        worker.companion.reset();
        worker.companion_failed = true;
        return;
      }
    }
    companion = worker.companion.get();
    companion->Begin(context);
  };
  const bool large = with_md5 && size >= kSplitSize;
  if (large && split) take_companion();
  if (!companion && !worker.buffer) worker.buffer = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);

  uint32_t crc = kCrc32Initial;
  uint64_t total = 0;
  size_t n = 0;
  int error = 0;
  do {
    if (Abandoning()) {
      // The rate counts what was read, not the part of the file left behind.
      if (size > total) r.units -= static_cast<uint32_t>((size - total) / 512);
      r.abandoned = true;
      break;
    }
    // Now and then (the question takes the pool's lock): is a core idle by now?
    if (large && !companion && total % kSpareCheckBytes == 0 && size - total >= kSplitSize &&
        CoreSpare())
      take_companion();
    uint8_t* buffer = companion ? companion->Free() : worker.buffer.get();
    if ((error = ReadBlock(*file, buffer, kBlockSize, total, size, &n)) != 0) break;
    total += n;
    // A file whose length is a multiple of the block ends with a read of 0 bytes;
    // it goes through both updates like any other block.
    if (companion)
      companion->Push(n);
    else if (with_md5)
      MD5UPDATE(context, buffer, static_cast<uint32_t>(n));
    crc = Crc32Update(crc, buffer, static_cast<uint32_t>(n));
  } while (n == kBlockSize);
  if (companion) companion->Drain();  // the context must not outlive its digest
  if (r.abandoned) return r;
  if (error == 0) error = file->Close();
  if (error != 0) {
    r.error = error;
    return r;
  }
  record.Crc32 = crc ^ 0xFFFFFFFFu;
  if (with_md5) MD5FINAL(record.Md5, context);
  r.size = size;
  r.values = record;
  return r;
}

}  // namespace vk
