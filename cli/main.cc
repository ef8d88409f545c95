// varkolen-cli: the windowed program's work without a window.
#include <span>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "platform/broken_pipe.h"
#include "platform/heap.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

// Both Usage and main read this table, so a new command is listed and run from one entry. The
// names are matched exactly, case included.
const Command kCommands[] = {
    {"scan", &vk::RunScanCommand,
     "scan [PROFILE]           scan as the profile says (default DEFAULT.PRF)"},
    {"check", &vk::RunCheckCommand,
     "check NAME [--update]    compare one file with its saved values"},
    {"export", &vk::RunExportCommand,
     "export OUTPUT [OPTIONS]  write the saved values to a file"},
};

std::string Usage() {
  std::string text = "usage: varkolen-cli COMMAND [ARGUMENTS]\n";
  for (const Command& c : kCommands) text += std::string("  varkolen-cli ") + c.usage + "\n";
  return text;
}

std::string Help() {
  return Usage() + "Every command answers --help; --version shows the version.\n";
}

}  // namespace

int main(int argc, char** argv) {
  vk::PrepareHeapForThreads();
  // A scan saves its databases and report even when nobody reads its output any more.
  vk::IgnoreBrokenPipes();
  // Reading stops at the first operand, the command's name, so the options after it are left for
  // the command: in "scan --json" this call does not take --json.
  const vk::CommandLine line = vk::ReadCommandLine(argc, argv, {}, /*stop_at_operand=*/true);
  if (auto status = vk::AnswerCommandLine(line, "", Usage(), Help())) return *status;
  if (line.operands.empty()) return vk::UsageError("", "", Usage());
  const std::string_view word = line.operands.front();
  // Tested before the table, so an entry named help would never run.
  if (word == "help") {
    vk::PrintToStandardOutput(Help());
    return 0;
  }
  for (const Command& c : kCommands) {
    // Shifted so that argv[0] is the command's name: "varkolen-cli scan --json" has argc 3 and
    // operand_index 1, so the command gets 2 arguments starting at "scan".
    if (word == c.name) return c.run(argc - line.operand_index, argv + line.operand_index);
  }
  return vk::UsageError("", "unknown command " + std::string(word) + ".", Usage());
}
