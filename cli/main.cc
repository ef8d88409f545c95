// varkolen-cli: the windowed program's work without a window.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "platform/broken_pipe.h"
#include "platform/env.h"
#include "platform/heap.h"
#include "platform/startup_check.h"
#include "scanner/scan.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

const Command kCommands[] = {
    {"scan", &vk::RunScanCommand,
     "scan [PROFILE]           scan as the profile says (default DEFAULT.PRF)"},
    {"check", &vk::RunCheckCommand,
     "check NAME [--update]    compare one file with its saved values"},
    {"export", &vk::RunExportCommand, "export OUTPUT [OPTIONS]  write the saved values to a file"},
};

std::string Usage() {
  std::string text = "usage: varkolen-cli COMMAND [ARGUMENTS]\n";
  for (const Command& c : kCommands) text += std::string("  varkolen-cli ") + c.usage + "\n";
  return text;
}

std::string Help() {
  return Usage() + "Every command answers --help; --version shows the version.\n";
}

// A command asked only for its help or version: that works whatever the configuration.
bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h" || arg == "--version") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  vk::PrepareHeapForThreads();
  // A scan saves its databases and report even when nobody reads its output any more.
  vk::IgnoreBrokenPipes();
  const vk::CommandLine line = vk::ReadCommandLine(argc, argv, {}, /*stop_at_operand=*/true);
  if (auto status = vk::AnswerCommandLine(line, "", Usage(), Help())) return *status;
  if (line.operands.empty()) return vk::UsageError("", "", Usage());
  const std::string_view word = line.operands.front();
  if (word == "help") {
    vk::PrintToStandardOutput(Help());
    return 0;
  }
  for (const Command& c : kCommands) {
    if (word != c.name) continue;
    char** command_argv = argv + line.operand_index;
    const int command_argc = argc - line.operand_index;
    // A drive map or program directory that can not be trusted would scan, update or
    // export the wrong thing: nothing is done.
    if (!AsksForHelp(command_argc, command_argv)) {
      if (const std::string problem = vk::StartupProblem(vk::Env::Get()); !problem.empty()) {
        std::fprintf(stderr, "varkolen-cli: %s\n", problem.c_str());
        return vk::kStatusNothingScanned;
      }
    }
    return c.run(command_argc, command_argv);
  }
  return vk::UsageError("", "unknown command " + std::string(word) + ".", Usage());
}
