// varkolen-cli: the windowed program's work without a window.
#include <cstring>
#include <memory>
#include <string>

#include "platform/broken_pipe.h"
#include "platform/env.h"
#include "cli/commands.h"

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
    {"export", &vk::RunExportCommand,
     "export OUTPUT [OPTIONS]  write the saved values to a file"},
};

// Asked for, the usage is the program's output; after a mistake it goes to the console.
void PrintUsage(vk::Env& env, bool asked) {
  std::string text = "usage: varkolen-cli COMMAND [ARGUMENTS]\n";
  for (const Command& c : kCommands)
    text += std::string("  varkolen-cli ") + c.usage + "\n";
  if (!asked) {
    env.WriteConsole(text);
    return;
  }
  std::unique_ptr<vk::WritableFile> out = env.StandardOutput();
  (void)out->Write(text);
  (void)out->Close();
}

}  // namespace

int main(int argc, char** argv) {
  // A scan saves its databases and report even when nobody reads its output any more.
  vk::IgnoreBrokenPipes();
  vk::Env& env = vk::Env::Get();
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                    std::strcmp(argv[1], "help") == 0)) {
    PrintUsage(env, true);
    return 0;
  }
  if (argc >= 2) {
    for (const Command& c : kCommands)
      if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    env.WriteConsole(std::string("varkolen-cli: unknown command ") + argv[1] + ".\n");
  }
  PrintUsage(env, false);
  return vk::kExitUsage;
}
