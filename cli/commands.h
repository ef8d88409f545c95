// The subcommands of varkolen-cli. Each gets argv with argv[0] = the subcommand's name
// and returns the exit status; each answers --help and --version (cli/command_line.h).
#pragma once

#include "cli/command_line.h"

namespace vk {

// scan [PROFILE]: one scan as Start Scan runs it. 0 when no existing file changed,
// 1 when one did, 2 for a usage error, a profile that cannot be loaded or a scan that
// cannot be started, 3 when nothing changed but the scan stopped early or a drive's
// database could not be saved.
int RunScanCommand(int argc, char** argv);

// The single-file check (check_command.cc) and the export (export_command.cc).
int RunCheckCommand(int argc, char** argv);
int RunExportCommand(int argc, char** argv);

}  // namespace vk
