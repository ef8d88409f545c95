// Where the windowed program's checksum reader and the walk send the lines about files
// they cannot check: the warnings channel and, while a report is written, the report
// channel.
#pragma once

#include <string_view>

#include "engine/reader.h"

namespace vk {

// The access-error line (path, text 18, error number) to warnings and, while a report
// is open and the live "Create Report" bit is set, to the report.
class ChannelFailureOutput : public FailureOutput {
 public:
  void ReadFailed(std::string_view name, int error_number) override;
};

// The process's failure output, installed on ChecksumReader::Process().
void InstallChannelFailureOutput();

// The "Create Report" bit of the profile as it stands now (the main thread sets it
// whenever the profile changes); read by the failure output on any thread.
void SetLiveCreateReport(bool on);
bool LiveCreateReport();

// One line about a file that cannot be checked (text without line end): to warnings,
// and to the report when to_report is true and a report is open.
void WriteWarningLine(std::string_view line, bool to_report);

}  // namespace vk
