// Looks ahead of a drive's walk for the files whose digest would end the drive last.
//
// The walk goes depth first in the database's order and meets a large file only when it
// comes to its directory, often late; that file's one MD5 stream then goes on long after
// every other file is read. The scout lists the same tree breadth first on kThreads
// threads of its own, learning each file's size as it goes, and hands every file the walk would
// check of ChecksumPool::kEarlyReadSize or more to `found`, to be read at once. The
// walk's own job of such a file later takes those values (SharedReads); nothing the
// scout does shows in a line or in the database.
//
// It keeps to the walk's rules: the drive's one file system, no link to a directory,
// the exclusions and the file types. It looks at kLooks entries at most, each a stat the
// walk does not make: large files sit near the top of most trees, and on a tree of many
// small files more looking would only cost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace vk {

class DriveDatabase;
class Exclusions;

class LargeFileScout {
 public:
  static constexpr size_t kLooks = 65536;
  // Threads that list directories at once: the scout is in a race with the walk, whose
  // workers keep every core busy.
  static constexpr int kThreads = 2;
  // Directories found and not yet listed, at most; the ones beyond are left to the walk.
  static constexpr size_t kMaxDirectories = 16384;

  using Found = std::function<void(const std::string& path, uint64_t size)>;

  // Starts looking below root (the walk's start, on the file system `device`); null
  // when the host gives not one thread for it. The scout ends once ended() is true (asked
  // between any two entries), once it has looked at kLooks entries, or at the end of
  // the tree. database and excludes must outlive it.
  static std::unique_ptr<LargeFileScout> Start(std::string root, uint64_t device,
                                               const Exclusions& excludes,
                                               const DriveDatabase& database, bool idle_priority,
                                               Found found, std::function<bool()> ended);
  // Ends the look and waits for the threads.
  ~LargeFileScout();
  // The look has ended by itself: nothing more will be found.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  LargeFileScout(const LargeFileScout&) = delete;
  LargeFileScout& operator=(const LargeFileScout&) = delete;

 private:
  LargeFileScout(std::string root, uint64_t device, const Exclusions& excludes,
                 const DriveDatabase& database, Found found, std::function<bool()> ended);
  void Look() EXCLUDES(mutex_);
  bool Stopping() const { return quit_.load(std::memory_order_relaxed) || ended_(); }

  const uint64_t device_;
  const Exclusions& excludes_;
  const DriveDatabase& database_;
  const Found found_;
  const std::function<bool()> ended_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> done_{false};
  std::atomic<size_t> looks_{0};
  std::atomic<int> running_{0};  // threads still looking

  Mutex mutex_;
  CondVar changed_;  // a directory was listed, or the scout ends
  // Found and not yet listed, oldest first.
  std::deque<std::string> directories_ GUARDED_BY(mutex_);
  int listing_ GUARDED_BY(mutex_) = 0;  // directories being listed now

  Thread threads_[kThreads];
};

}  // namespace vk
