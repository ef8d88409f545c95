// Where the windowed program's checksum reader and the walk send the lines about files
// they cannot check: the warnings channel and, while a report is written, the report
// channel.
#pragma once

#include <atomic>
#include <string_view>

#include "engine/reader.h"

namespace vk {

class Channels;
class Report;
class ScanEvents;

// The access-error line (path, text 18, error number) to warnings and, while the report
// is open and the live "Create Report" bit is set, to the report; the receiver of
// events, if any, hears of it first.
class ChannelFailureOutput : public FailureOutput {
 public:
  // report: the report of the program's scans, or null when it writes none.
  ChannelFailureOutput(Channels& channels, Report* report);

  void ReadFailed(std::string_view name, int error_number) override;

  // The "Create Report" bit of the profile as it stands now (the main thread sets it
  // whenever the profile changes); read on any thread.
  void SetLiveCreateReport(bool on) { live_create_report_.store(on, std::memory_order_relaxed); }
  // Set before the reads it is to hear of start, removed after they ended.
  void SetEvents(ScanEvents* events) { events_.store(events, std::memory_order_release); }

 private:
  Channels& channels_;
  Report* const report_;
  std::atomic<bool> live_create_report_{false};
  std::atomic<ScanEvents*> events_{nullptr};
};

// One line about a file that cannot be checked (text without line end): to warnings,
// and to the report when it is given and open.
void WriteWarningLine(Channels& channels, std::string_view line, Report* report);

}  // namespace vk
