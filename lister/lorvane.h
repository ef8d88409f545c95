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

// The table (or "No Files") for a collected list, the columns chosen by the switches.
// Rows may read unreadable files again. Stops at the first failed write.
void WriteTable(FileList& list, const ListerSwitches& switches, OutputBuffer& out);

// One run with the arguments after the program name, through Env::Get(). Returns the
// exit status: 0 after a complete run, kOutputFailedStatus when standard output
// failed (the run ends at that point).
int RunLorvane(const std::vector<std::string>& args);

}  // namespace vk
