// The Lorvane program: command line, banner, collection, table and totals.
#pragma once

#include <string>
#include <vector>

#include "lister/command_line.h"
#include "lister/file_list.h"
#include "lister/output_buffer.h"

namespace vk {

// Exit status when standard output can not be written.
inline constexpr int kOutputFailedStatus = 1;
// Exit status when a listed file could not be read (each failure told on the console).
inline constexpr int kUnreadFileStatus = 2;
// Exit status when the specification names nothing there is (told on the console;
// nothing is written to standard output).
inline constexpr int kMissingSpecificationStatus = 2;
// Exit status when the drive map or VARKOLEN_HOME can not be used: nothing is listed.
inline constexpr int kConfigurationStatus = 3;

// The table (or "No Files") for a collected list, the columns chosen by the switches.
// Rows may read unreadable files again. Stops at the first failed write.
void WriteTable(FileList& list, const ListerSwitches& switches, OutputBuffer& out);

// One run with the arguments after the program name, through Env::Get(). Returns the
// exit status: 0 after a complete run, kOutputFailedStatus when standard output
// failed (the run ends at that point), kUnreadFileStatus when the table is written but
// a read of a file in it failed, kMissingSpecificationStatus when the specification names
// nothing, kConfigurationStatus (before anything is written to
// standard output) for a configuration that can not be used.
int RunLorvane(const std::vector<std::string>& args);

}  // namespace vk
