// Reading files on several cores while their results are used in order: threads
// open and read files and compute their values ahead of one consumer, which takes the
// results strictly in the order it added the files. The consumer's output is then
// exactly that of reading the files one after the other itself.
//
// Bounds: at most kMaxJobs files and marks wait between their adding and their
// taking, each of them a name and a 32-byte result; every worker holds one block of
// kBlockSize bytes, and a worker that digests a large file on a spare core holds
// kRingBlocks more for that.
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
  static constexpr uint32_t kBlockSize = 256 * 1024;
  static constexpr size_t kMaxJobs = 65536;
  // From this size on, a file read while a core is spare has its MD5 digest computed
  // on a second thread beside the reading and the CRC.
  static constexpr uint64_t kSplitSize = 4 * uint64_t{kBlockSize};
  static constexpr int kRingBlocks = 4;
  // Files handed to the workers together, so that the walk takes the lock once for them.
  static constexpr size_t kBatch = 32;
  static constexpr uint64_t kSpareCheckBytes = 16 * uint64_t{kBlockSize};

  struct Job {
    std::string name;      // the file, or the text a mark carries
    bool is_mark = false;  // only keeps its place in the order; nothing is read
    bool with_md5 = false;
    PooledValues result;   // complete once WaitFront has returned the job
    bool done = false;     // (under the pool's lock)
  };

  // workers: the most threads that read at once (they start as work comes). With
  // idle_priority every thread runs at idle CPU and I/O priority. A posted stop makes
  // the workers abandon the files they read and WaitFront return.
  ChecksumPool(int workers, bool idle_priority, const EventSem* stop);
  // Abandons what is left and waits for every thread.
  ~ChecksumPool();
  ChecksumPool(const ChecksumPool&) = delete;
  ChecksumPool& operator=(const ChecksumPool&) = delete;

  // The consumer's side; one thread only. Added files reach the workers in batches:
  // at kBatch of them, and whenever the consumer asks for the front.
  bool Full() const;  // take the front job before adding another
  bool Empty() const;
  size_t Size() const;  // jobs added and not yet taken away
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

 private:
  struct Worker;

  void Publish();  // hands the staged jobs to the workers
  void WorkerLoop(Worker& worker);
  PooledValues Read(Worker& worker, const std::string& name, bool with_md5, bool split);
  bool Abandoning() const;
  bool CoreSpare() const;  // no file waits and a worker is idle

  const int max_workers_;
  const bool idle_priority_;
  const EventSem* const stop_;

  mutable std::mutex mutex_;
  std::condition_variable work_;      // a job was added, or the pool ends
  std::condition_variable finished_;  // a job is done, or a worker went idle
  std::deque<Job> jobs_;              // front: the oldest; elements never move
  size_t next_ = 0;                   // index of the first job no worker has taken
  size_t waiting_ = 0;                // files at or after next_
  // Workers waiting for work; changed under the lock, also read without it as a hint.
  std::atomic<int> idle_{0};
  int busy_ = 0;                      // workers reading a file
  bool wake_pending_ = false;         // a worker was woken and has not yet looked for work
  bool quit_ = false;
  std::atomic<bool> cancel_{false};   // Clear or the end: abandon the files being read
  std::vector<std::unique_ptr<Worker>> workers_;  // changed by the consumer only

  // The consumer's own: jobs not yet handed over, and all jobs not yet taken away.
  std::vector<Job> staged_;
  size_t count_ = 0;
};

}  // namespace vk
