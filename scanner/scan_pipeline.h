// The files of a drive walk read on the checksum pool ahead of their check, and checked
// strictly in walk order on the walking thread: every line, counter and database byte
// is what checking them one after the other gives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/checksum_pool.h"
#include "scanner/channels.h"

namespace vk {

class DriveDatabase;

class ScanPipeline {
 public:
  // workers: the most files read at once (more than 1; one is the walk's own reading).
  ScanPipeline(DriveDatabase& database, int workers);
  ScanPipeline(const ScanPipeline&) = delete;
  ScanPipeline& operator=(const ScanPipeline&) = delete;

  // Runs the walk on a thread of its own (on this one if the host gives none) and
  // checks what it finds here, in its order, until everything is checked, or dropped
  // once a stop is requested. The walk calls File and Warning.
  void Run(const std::function<void()>& walk);

  // The walk's next accepted file.
  void File(const std::string& path);
  // The walk's next line about what it leaves unchecked (text without line end); it
  // makes the scan incomplete.
  void Warning(std::string line);

 private:
  // What the walk found, in its order: a file, or a line (is_warning).
  struct Found {
    std::string text;
    bool is_warning = false;
  };

  void Met(Found found);   // what the walk met, from either thread
  void Hand(Found found);  // the walking thread's side
  void HandOver();         // passes the walking thread's batch on
  void Take(Found found);  // this thread's side
  void Finish();
  void CheckReady(size_t most = SIZE_MAX);  // checks up to most files that are ready
  void CheckFront();
  void Check(ChecksumPool::Job& job);
  void Drop();

  DriveDatabase& database_;
  ChecksumPool pool_;
  // The checks' information lines go to the channel many at once: whenever this thread
  // is about to wait, and at least once a batch. Made and ended on the checking thread.
  ChannelGather gather_{Channels::Process().Information()};
  bool dropped_ = false;  // a stop was seen: nothing more is checked

  // Between the walking thread and this one.
  bool walking_ = false;      // File and Warning come from the walking thread
  std::vector<Found> batch_;  // the walking thread's own, not yet handed over
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Found> found_;  // handed over, not yet taken
  bool walk_ended_ = false;
};

}  // namespace vk
