// The files of a drive walk read on the checksum pool ahead of their check, and checked
// strictly in walk order on the walking thread: every line, counter and database byte
// is what checking them one after the other gives.
#pragma once

#include <string>

#include "engine/checksum_pool.h"

namespace vk {

class DriveDatabase;

class ScanPipeline {
 public:
  // workers: the most files read at once (more than 1; one is the walk's own reading).
  ScanPipeline(DriveDatabase& database, int workers);
  ScanPipeline(const ScanPipeline&) = delete;
  ScanPipeline& operator=(const ScanPipeline&) = delete;

  // The walk's next accepted file.
  void File(const std::string& path);
  // The walk's next line about what it leaves unchecked (text without line end); it
  // makes the scan incomplete.
  void Warning(std::string line);
  // Checks everything still waiting, or drops it once a stop is requested.
  void Finish();

 private:
  void CheckReady();
  void CheckFront();
  void Check(ChecksumPool::Job& job);
  void Drop();

  DriveDatabase& database_;
  ChecksumPool pool_;
  bool dropped_ = false;  // a stop was seen: nothing more is checked
};

}  // namespace vk
