// Reading files on several cores while their results are used in order: threads
// open and read files and compute their values ahead of one consumer, which takes the
// results strictly in the order it added the files. The consumer's output is then
// exactly that of reading the files one after the other itself.
//
// Each worker keeps up to LanesPerWorker() files open at once, so that their MD5
// digests run side by side in the lanes of the processor's vector registers. A large
// file (and a file left alone at the end while a core is idle) has its digest computed
// on a companion thread beside its reading: a digest in a lane is slower than one alone,
// and the last large file would hold up the end.
//
// Bounds: workers times lanes, the files open at once, stay within the process's
// descriptor limit (Env::OpenFileLimit) less a reserve for the rest of the program;
// fewer workers, then fewer lanes, than asked for where it binds. At most kMaxJobs
// files and marks wait between their adding and their taking, each of them a name and a 56-byte result (about 150 bytes a file, 20 MB at
// most); every worker holds one block of kLaneBlock bytes per lane (1 MB), and each of
// its companion threads (at most kCompanions) kRingBlocks blocks of kRingBlock bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/values_record.h"
#include "md5/md5_lanes.h"
#include "platform/sync.h"

namespace vk {

// What a worker found out about one file.
struct PooledValues {
  int error = 0;           // 0, or the host error number of the open, a read or the close
  bool abandoned = false;  // a stop came while the file was read: nothing was found out
  uint32_t units = 0;      // 512-byte units for the block counter, as the reader counts them
  uint64_t size = 0;       // the true size at the opening (error 0)
  ValuesRecord values;     // error 0 and not abandoned
};

class ChecksumPool {
 public:
  // The read of a file that shares its worker with others.
  static constexpr uint32_t kLaneBlock = 64 * 1024;
  // The read of a file whose digest runs on a second thread.
  static constexpr uint32_t kRingBlock = 256 * 1024;
  static constexpr int kRingBlocks = 4;
  static constexpr size_t kMaxJobs = 131072;
  // From this much left to read, a file alone on its worker while a core is spare has
  // its digest computed on a second thread beside the reading and the CRC.
  static constexpr uint64_t kSplitSize = 4 * uint64_t{kRingBlock};
  // From this size, a file has its digest on that second thread from the start (one
  // such file per worker at a time).
  static constexpr uint64_t kBesideSize = 16 * uint64_t{kRingBlock};
  // Companion threads a worker makes at most, for that many such files at once.
  static constexpr size_t kCompanions = 2;
  // Files handed to the workers together, so that the walk takes the lock once for them.
  static constexpr size_t kBatch = 32;

  struct Job {
    std::string name;      // the file, or the text a mark carries
    bool is_mark = false;  // only keeps its place in the order; nothing is read
    bool with_md5 = false;
    PooledValues result;   // complete once WaitFront or TryFront has returned the job
    std::atomic<bool> done{false};
    bool handed_over = false;  // the consumer's own: the workers may have it
  };

  // workers: the most threads that read at once (they start as work comes). With
  // idle_priority every thread runs at idle CPU and I/O priority. A posted stop makes
  // the workers abandon the files they read and WaitFront return. lanes: the files a
  // worker reads at once (0: as many as the fastest MD5 form digests side by side).
  ChecksumPool(int workers, bool idle_priority, const EventSem* stop, int lanes = 0);
  // Abandons what is left and waits for every thread.
  ~ChecksumPool();
  ChecksumPool(const ChecksumPool&) = delete;
  ChecksumPool& operator=(const ChecksumPool&) = delete;

  // The consumer's side; one thread only. Added files reach the workers in batches:
  // at kBatch of them, and whenever the consumer asks for the front.
  bool Full() const { return jobs_.size() >= kMaxJobs; }
  bool Empty() const { return jobs_.empty(); }
  size_t Size() const { return jobs_.size(); }  // jobs added and not yet taken away
  void AddFile(std::string name, bool with_md5);
  void AddMark(std::string text);
  // The oldest job once its result is complete; null when the stop came first.
  Job* WaitFront();
  // The oldest job when its result is complete now, else null; never waits.
  Job* TryFront();
  void PopFront();
  // Drops every job; the files being read are abandoned. Returns once no worker
  // reads any more.
  void Clear();

  int MaxWorkers() const { return max_workers_; }
  int LanesPerWorker() const { return lanes_; }
  // The most files the pool holds open at once.
  int DescriptorBudget() const { return descriptor_budget_; }

 private:
  struct Lane;
  struct Worker;

  void Publish();  // hands the staged jobs to the workers
  void WorkerLoop(Worker& worker);
  void Round(Worker& worker);
  // Fills the worker's free lanes; waits for work only while it has none. False when
  // the pool ends.
  bool TakeWork(Worker& worker);
  void Start(Worker& worker, Lane& lane, Job* job);
  void ReadNext(Lane& lane);
  bool Digest(Worker& worker);  // false: no lane had anything to digest
  void Finish(Lane& lane);
  void Abandon(Worker& worker, Lane& lane);
  void Complete(Lane& lane, PooledValues result);
  // The lane's file is read on in ring blocks from here on, its digest computed on the
  // worker's companion thread. False when the host gives no such thread.
  bool MoveBeside(Worker& worker, Lane& lane);
  void EndBeside(Worker& worker, Lane& lane);
  // The next ring block of that file, or its end; false when no block was free (wait:
  // waits for one).
  bool ReadBeside(Worker& worker, Lane& lane, bool wait);
  bool Abandoning() const;
  bool CoreSpare() const;  // no file waits and a worker is idle

  const int descriptor_budget_;
  const int max_workers_;
  const bool idle_priority_;
  const EventSem* const stop_;
  const Md5LanesForm form_;
  const int lanes_;
  const int simd_lanes_;    // from this many lanes to digest, the vector form pays
  const int refill_lanes_;  // free lanes that make a busy worker take more files

  // Shared with the workers, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable work_;      // a file was handed over, or the pool ends
  std::condition_variable finished_;  // the awaited job is done, or the last file let go
  std::deque<Job*> pending_;          // files no worker has taken, oldest first
  std::atomic<size_t> pending_hint_{0};  // its size, also read without the lock
  // Workers waiting for work; changed under the lock, also read without it as a hint.
  std::atomic<int> idle_{0};
  bool wake_pending_ = false;         // a worker was woken and has not yet looked for work
  bool quit_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;  // changed by the consumer only
  std::atomic<int> in_hand_{0};       // files taken by workers and not yet done
  std::atomic<bool> cancel_{false};   // Clear or the end: abandon the files being read
  std::atomic<Job*> awaited_{nullptr};  // the job the consumer sleeps for

  // The consumer's own: every job not yet taken away (elements never move), and the
  // files not yet handed over.
  std::deque<Job> jobs_;
  std::vector<Job*> staged_;
};

}  // namespace vk
