// Reading files on several cores while their results are used in order: one thread
// adds files (and marks that only keep a place in the order), worker threads read them
// ahead with FileRead, and one thread takes the results strictly in the order of adding
// (Deliver). What it does with them is then exactly what reading the files one after
// the other would give. The adding and the delivering thread may be one and the same.
//
// The pool only schedules: which worker reads which file, when a worker sleeps and
// wakes, and when a large file's digest moves to a DigestCompanion.
//
// Each worker keeps up to LanesPerWorker() files open at once, so that their MD5
// digests run side by side in the lanes of the processor's vector registers. A very
// large file (kBesideSize) has its digest computed on a companion thread beside its
// reading, and so has the file with the most left whenever a core is idle: a digest in
// a lane costs less CPU but goes slower than one alone, and the last large file would
// hold up the end.
//
// A file reached by several names is read once (SharedReads): a name whose file is
// being read on a lane already waits in its own lane, its file open, and takes those
// values; a worker all of whose files wait sleeps until one of them is settled. A very
// large file may also be read early (ReadEarly), before the walk reaches it, its values
// kept for its name in the same way.
//
// Bounds: workers times lanes, the files open at once, stay within the process's
// descriptor limit (Env::OpenFileLimit) less a reserve for the rest of the program;
// fewer workers, then fewer lanes, than asked for where it binds. At most kMaxJobs
// files and marks wait between their adding and their delivery, each a name and a
// result with the file's attributes (a 240-byte job and its name, some 35 MB at most,
// and a few delivered blocks of them kept for reuse); every lane holds one block of
// FileRead::kBlock bytes, and each companion (at most kCompanions a worker) its ring.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/digest_companion.h"
#include "engine/file_read.h"
#include "engine/shared_reads.h"
#include "md5/md5_lanes.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace vk {

class ChecksumPool {
 public:
  // Files and marks between their adding and their delivery, at most: the adding side
  // waits (WaitForRoom) beyond it. Bounds the memory of a walk far ahead of its checks.
  static constexpr size_t kMaxJobs = 131072;
  // From this much left to read, a file alone on its worker while a core is spare has
  // its digest computed on a companion beside the reading and the CRC: less than that
  // is over before the companion pays for its wake-ups.
  static constexpr uint64_t kSplitSize = 4 * uint64_t{DigestCompanion::kBlock};
  // From this size, a file has its digest on a companion from the start: in a lane it
  // would end last. A smaller one goes in a lane, where its digest costs a fifth of the
  // CPU, and moves to a companion once a core is idle.
  static constexpr uint64_t kBesideSize = 256 * uint64_t{DigestCompanion::kBlock};
  // From this size, a file the walk knows to be large goes before the files that wait.
  static constexpr uint64_t kEarlySize = 16 * uint64_t{DigestCompanion::kBlock};
  // Companions a worker makes at most, for that many large files at once; more would
  // only share the same cores.
  static constexpr size_t kCompanions = 2;
  // Files handed to the workers together, so that the adding side takes the lock once
  // for them (unless every worker is idle, when a file goes at once).
  static constexpr size_t kBatch = 32;

  struct Job {
    std::string name;      // the file, or the text a mark carries
    bool is_mark = false;  // only keeps its place in the order; nothing is read
    bool with_md5 = false;
    bool known_large = false;  // read before the files that wait
    bool early = false;        // a read for SharedReads only, never delivered (ReadEarly)
    PooledValues result;       // complete once done
    std::atomic<bool> done{false};
  };

  // The pool with its first worker running, or null when the host gives not one
  // thread: then the caller reads its files itself, one after the other.
  // workers: the most threads that read at once (the others start as work comes). With
  // idle_priority every thread runs at idle CPU and I/O priority. A posted stop makes
  // the workers abandon the files they read and ends every wait of the pool. lanes: the
  // files a worker reads at once (0: as many as the fastest MD5 form digests side by
  // side). progress: where a large file being read is published, if anywhere. extras:
  // what every file's read finds out besides its values.
  static std::unique_ptr<ChecksumPool> Start(int workers, bool idle_priority, const EventSem* stop,
                                             int lanes = 0, ReadProgress* progress = nullptr,
                                             ReadExtras extras = {});
  // Abandons what is left and waits for every thread.
  ~ChecksumPool();
  ChecksumPool(const ChecksumPool&) = delete;
  ChecksumPool& operator=(const ChecksumPool&) = delete;

  // ---- the adding side: one thread ----
  // known_large: the file is known to be large before it is opened (kEarlySize or
  // more): it is read before the files that wait, so that its digest does not begin
  // last and end the drive alone.
  void AddFile(std::string_view name, bool with_md5, bool known_large = false);
  void AddMark(std::string text);
  // Hands what was added to the workers and the delivering side now.
  void Flush();
  // Nothing more will be added: Deliver(kAll) ends once everything is delivered.
  void Close();
  // Hands over what waits in the batch, then waits while kMaxJobs jobs are not yet
  // delivered, for another thread to deliver them; false when a stop ended the wait.
  bool WaitForRoom() EXCLUDES(mutex_);

  // ---- early reads: any thread ----
  // From this size a file is worth reading before its turn: its digest goes beside, and
  // begun when the walk meets it, it may end the drive alone.
  static constexpr uint64_t kEarlyReadSize = kBesideSize;
  // Early reads at once; the others wait, the largest first. Each holds a worker and a
  // companion, which the files the walk adds need too. One larger than every read under
  // way begins all the same: it would end after them.
  static constexpr size_t kEarlyReadsAtOnce = 2;
  // A file that shrank below this since the walk saw it is not read early: the names of
  // every file as large would have to look for that read.
  static constexpr uint64_t kEarlyReadFloor = uint64_t{1} << 20;
  // Only with a core beside, as for a digest beside.
  bool EarlyReadsPay() const { return beside_pays_; }
  // Reads the file of `size` bytes (kEarlyReadSize or more, as the walk saw it) ahead
  // of its adding: the name's job, added later, takes its values when the file is
  // still the one read. Nothing is delivered for it; a read that comes to nothing
  // costs only the work.
  void ReadEarly(std::string_view name, bool with_md5, uint64_t size) EXCLUDES(mutex_);

  // ---- the delivering side: one thread ----
  enum class Until {
    kReady,  // what is done at the front now; never waits
    kFront,  // waits for the front job (if any), then delivers it and what is ready after it
    kAll,    // waits until the adding side has closed and everything is delivered
  };
  // Hands the jobs whose results are complete to `use` in the order they were added,
  // each once, then lets go of them. before_wait (if any) runs whenever the call is
  // about to sleep. False when a stop came (nothing is delivered after it) or `use`
  // returned false for a job, which then stays at the front.
  bool Deliver(const std::function<bool(Job&)>& use, Until until,
               const std::function<void()>& before_wait = {}) EXCLUDES(mutex_);
  // Drops every job handed over so far (what the adding side still holds goes over at
  // its next Flush); the files being read are abandoned. Returns once no worker reads
  // any of them.
  void Clear() EXCLUDES(mutex_);
  // Jobs added (and handed over by Flush or a full batch) and not yet delivered.
  size_t Size() const EXCLUDES(mutex_);
  // kMaxJobs or more jobs wait. Exact on the thread that both adds and delivers; a
  // hint to any other, which WaitForRoom makes sure of.
  bool Full() const { return size_hint_.load(std::memory_order_relaxed) >= kMaxJobs; }

  int MaxWorkers() const { return max_workers_; }
  int LanesPerWorker() const { return lanes_; }
  // The most files the pool holds open at once.
  int DescriptorBudget() const { return descriptor_budget_; }

 private:
  struct Lane;
  struct Worker;
  // Jobs are made and let go in blocks: the adding side fills a block outside the lock
  // and hands its jobs over by pointer, and a block delivered to the end is kept for the
  // adding side to fill again, names and all, so that neither side allocates for a job,
  // nor frees one, under the lock.
  static constexpr size_t kBlockJobs = 256;
  struct JobBlock {
    Job jobs[kBlockJobs];
  };
  using Blocks = std::vector<std::unique_ptr<JobBlock>>;

  ChecksumPool(int workers, bool idle_priority, const EventSem* stop, int lanes,
               ReadProgress* progress, ReadExtras extras);
  bool StartWorkers(size_t count) EXCLUDES(mutex_);

  bool Stopped() const { return stop_ && stop_->PostCount() != 0; }
  void WakeWaiters() EXCLUDES(mutex_);  // at a stop
  // pending_hint_ and large_first_ as pending_ now is.
  void StorePendingHints() REQUIRES(mutex_);
  // The done jobs at the front, at most n of them, into ready.
  size_t ReadyFront(Job** ready, size_t n) REQUIRES(mutex_);
  // The job k places behind the front one (k < size_).
  Job* JobAt(size_t k) REQUIRES(mutex_);
  // Lets go of the n front jobs; blocks no longer needed that are not kept for reuse go
  // to spent, to be freed outside the lock.
  void Drop(size_t n, Blocks* spent) REQUIRES(mutex_);
  // The adding side's next job, in the block it fills.
  Job& NextJob();

  void WorkerLoop(Worker& worker) EXCLUDES(mutex_);
  void Round(Worker& worker) EXCLUDES(mutex_);
  // Fills the worker's free lanes; waits for work only while it has none. False when
  // the pool ends.
  bool TakeWork(Worker& worker) EXCLUDES(mutex_);
  void Begin(Worker& worker, Lane& lane, Job* job);
  // An early read just opened: read, unless its file is or was read already.
  void BeginEarly(Worker& worker, Lane& lane);
  // The early read ended (or was never begun): the next waiting one may go.
  void EndEarly(const Job* job) EXCLUDES(mutex_);
  // The largest waiting early read to the front of pending_ when it may begin; true
  // when an idle worker is to be woken for it (wake_pending_ is set).
  bool StartEarly() REQUIRES(mutex_);
  void ForgetEarly(const Job* job) REQUIRES(mutex_);
  // A file opened (or whose wait ended) with kBesideSize or more: its digest beside.
  void BesideIfVeryLarge(Worker& worker, Lane& lane);
  // The other name's read that the lane waits for is settled.
  void EndWait(Worker& worker, Lane& lane);
  bool Digest(Worker& worker);  // false: no lane had anything to digest
  void Abandon(Worker& worker, Lane& lane);
  void Complete(Lane& lane);
  // The lane's file is read on in ring blocks from here on, its digest computed on a
  // companion. False when the host gives no such thread or no memory for it.
  bool MoveBeside(Worker& worker, Lane& lane);
  void EndBeside(Worker& worker, Lane& lane);
  // The next ring block of that file, or its end; false when no block was free (wait:
  // waits for one).
  bool ReadBeside(Worker& worker, Lane& lane, bool wait);
  bool Abandoning() const;
  bool CoreSpare() const EXCLUDES(mutex_);  // no file waits and a worker is idle

  const int descriptor_budget_;
  const int max_workers_;
  const bool idle_priority_;
  const EventSem* const stop_;
  ReadProgress* const progress_;
  const ReadExtras extras_;
  const Md5LanesForm form_;
  const int lanes_;
  const int simd_lanes_;    // from this many lanes to digest, the vector form pays
  const int refill_lanes_;  // free lanes that make a busy worker take more files
  // A digest beside pays only with a CPU beside: on one, the lanes digest large files
  // side by side faster than one stream after the other.
  const bool beside_pays_;
  SharedReads shared_;

  mutable Mutex mutex_;
  CondVar work_;       // files were handed over, or the pool ends
  CondVar delivered_;  // the awaited job is done, jobs came to an empty pool, the
                       // adding side closed, a stop, or the last abandoned file let go
  CondVar room_;       // jobs were delivered or dropped, or a stop
  // Every job handed over and not yet delivered, oldest first, in blocks: from front_
  // in the front block on, every block before the last one full. Jobs never move, so a
  // worker and the delivering side hold pointers to them outside the lock.
  std::deque<std::unique_ptr<JobBlock>> blocks_ GUARDED_BY(mutex_);
  size_t front_ GUARDED_BY(mutex_) = 0;          // the front job's place in the front block
  size_t size_ GUARDED_BY(mutex_) = 0;           // jobs handed over and not yet delivered
  Blocks spare_ GUARDED_BY(mutex_);              // delivered blocks for the adding side to fill
  std::deque<Job*> pending_ GUARDED_BY(mutex_);  // files no worker has taken, oldest first
  size_t large_waiting_ GUARDED_BY(mutex_) = 0;  // known_large ones, all at pending_'s front
  bool closed_ GUARDED_BY(mutex_) = false;
  bool wake_pending_ GUARDED_BY(mutex_) = false;  // a worker was woken and has not yet looked
  bool quit_ GUARDED_BY(mutex_) = false;
  bool room_awaited_ GUARDED_BY(mutex_) = false;
  // Every early read asked for, kept until the pool ends (they are few); those not yet
  // handed to the workers as a heap by size; those handed over and not yet ended, with
  // their sizes.
  std::vector<std::unique_ptr<Job>> early_jobs_ GUARDED_BY(mutex_);
  std::vector<std::pair<uint64_t, Job*>> early_waiting_ GUARDED_BY(mutex_);
  std::vector<std::pair<uint64_t, const Job*>> early_running_ GUARDED_BY(mutex_);
  std::vector<std::unique_ptr<Worker>> workers_ GUARDED_BY(mutex_);

  // What is read or written at every file is kept on cache lines apart by who writes
  // it: sharing one line with the workers' count made every file of the adding side
  // wait for that line.
  static constexpr size_t kCacheLine = 64;

  // Hints read without the lock, each changed as its comment says. A stale value only
  // costs a lock taken for nothing or a batch handed over later; never a lost wake-up.
  alignas(kCacheLine) std::atomic<size_t> pending_hint_{0};  // pending_.size(), under the lock
  std::atomic<bool> large_first_{false};          // pending_.front() is known_large; under the lock
  alignas(kCacheLine) std::atomic<int> idle_{0};  // workers without a file; changed under the lock
  alignas(kCacheLine) std::atomic<size_t> size_hint_{0};  // size_, stored under the lock
  // Exact, not hints: each pairs with a flag the other side reads (seq_cst both ways),
  // so that a worker notifies only the waiter that needs it.
  alignas(kCacheLine) std::atomic<int> in_hand_{0};      // files taken by workers and not yet done
  alignas(kCacheLine) std::atomic<bool> cancel_{false};  // Clear: abandon the files being read
  std::atomic<Job*> awaited_{nullptr};                   // the job the delivering side sleeps until

  // The adding side's own: the block it fills (fresh_ until its first job is handed
  // over, then the last of blocks_), its jobs so far and of them those not handed over.
  // fresh_ may also hold a spare block for the next one.
  alignas(kCacheLine) std::unique_ptr<JobBlock> fresh_;
  JobBlock* filling_ = nullptr;
  size_t filled_ = kBlockJobs;
  size_t staged_ = 0;
  size_t started_workers_ = 0;

  // Last: the stop's wake-ups end before anything above goes.
  std::unique_ptr<EventSem::Watch> stop_watch_;
};

}  // namespace vk
