// The files of a drive walk read on the checksum pool ahead of their check, and checked
// strictly in walk order on the scan thread: every line, counter and database byte is
// what checking them one after the other gives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/checksum_pool.h"
#include "platform/sync.h"
#include "scanner/channels.h"

namespace vk {

class DriveDatabase;
class ScanContext;

class ScanPipeline {
 public:
  // The pipeline of a drive, with workers reading at most that many files at once; null
  // when the host gives not one thread to read on (the walk then checks each file
  // itself). When the database can take no more entries, *full is set for the walk to
  // end, and nothing after that file is checked.
  static std::unique_ptr<ScanPipeline> Start(ScanContext& context, DriveDatabase& database,
                                             int workers, std::atomic<bool>* full);
  ~ScanPipeline();
  ScanPipeline(const ScanPipeline&) = delete;
  ScanPipeline& operator=(const ScanPipeline&) = delete;

  // Starts the walk on a thread of its own; what it finds is read ahead at once and
  // checked from CheckAll on, so the walk and the reading may begin while the
  // database still loads. The walk calls File and Warning. False, with nothing walked,
  // when the host gives no thread for it.
  bool StartWalk(std::function<void()> walk);
  // Checks what the walk finds, here and in its order, until everything is checked, or
  // let go once a stop is requested or the database is full; returns once the walk has
  // ended.
  void CheckAll();
  // Checks nothing: lets go of what was read ahead, and returns once the walk, which
  // its caller has told to end, has ended.
  void Abandon();

  // The walk's next accepted file, with its size where the walk knows it (else 0).
  void File(const std::string& path, uint64_t known_size = 0);
  // Early reads of the drive's largest files pay (ChecksumPool::EarlyReadsPay).
  bool EarlyReadsPay() const { return pool_->EarlyReadsPay(); }
  // A file the walk will meet, of `size` bytes, read now (ChecksumPool::ReadEarly). Any
  // thread.
  void ReadEarly(const std::string& path, uint64_t size) { pool_->ReadEarly(path, use_md5_, size); }
  // The walk's next line about what it leaves unchecked (text without line end); it
  // makes the scan incomplete.
  void Warning(std::string line);

 private:
  ScanPipeline(ScanContext& context, DriveDatabase& database, std::unique_ptr<ChecksumPool> pool,
               std::atomic<bool>* full);
  bool Check(ChecksumPool::Job& job);
  void EndWalk();

  ScanContext& context_;
  DriveDatabase& database_;
  const bool use_md5_;  // the walking thread's copy: it touches no database
  const std::unique_ptr<ChecksumPool> pool_;
  std::atomic<bool>* const full_;
  Thread walker_;
  // The checks' information lines go to the channel many at once, and whenever the
  // scan thread is about to wait. Used by CheckAll on the scan thread.
  ChannelGather gather_;
};

}  // namespace vk
