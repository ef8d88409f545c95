// The command lines of varkolen-cli and its commands, read with getopt_long. Every one
// answers --help (-h) and --version; "--" ends the options, and an option may stand
// before or after the operands.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk {

inline constexpr int kExitUsage = 2;

// One long option of a command, named without its leading "--".
struct CliOption {
  const char* name;
  bool takes_value;
};

struct CommandLine {
  enum class Outcome { kRun, kHelp, kVersion, kUsageError };
  Outcome outcome = Outcome::kRun;
  // The command's own options with their values ("" for a flag), in the order given.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
  // With stop_at_operand: where the operands begin in argv.
  int operand_index = 0;
  // For kUsageError: what is wrong, naming the option ("unknown option --bogus.").
  std::string error;

  bool Has(std::string_view name) const;
  // The value given last for the option, if it was given.
  std::optional<std::string> Value(std::string_view name) const;
};

// Reads argv[1..argc) (argv[0] is the program or command name). With
// stop_at_operand the first operand and everything after it are operands, as the
// command word of varkolen-cli and its arguments are.
CommandLine ReadCommandLine(int argc, char** argv, std::span<const CliOption> options,
                            bool stop_at_operand = false);

// The version line of --version.
std::string VersionText(std::string_view program);

// What every command does with --help, --version and a usage error: the help (or the
// version) on standard output and status 0; for an error the message and the usage on
// the console and kExitUsage. Nothing for kRun, when the command goes on. `command` is
// "scan", "check", ... ("" for varkolen-cli itself); `usage` the short usage shown after
// a mistake and `help` the text of --help, each line ended by "\n".
std::optional<int> AnswerCommandLine(const CommandLine& line, std::string_view command,
                                     std::string_view usage, std::string_view help);

// A usage error found after reading: "varkolen-cli COMMAND: ", the error (when there is
// one) and the usage on the console; returns kExitUsage.
int UsageError(std::string_view command, std::string_view error, std::string_view usage);

// Writes text to standard output (the program's output; a failed write is the shell's
// business, as for any filter).
void PrintToStandardOutput(std::string_view text);

}  // namespace vk
