#include "cli/command_line.h"

#include <getopt.h>

#include <memory>

#include "platform/env.h"

#ifndef VARKOLEN_VERSION
#error "VARKOLEN_VERSION must be defined by the build"
#endif

namespace vk {

namespace {

// getopt_long's return values for the two options every command has; the command's own
// options return 256 + their index.
constexpr int kHelp = 'h';
constexpr int kVersion = 2;
// In "-" mode getopt_long hands each operand over in turn as this value.
constexpr int kOperand = 1;
constexpr int kFirstOwn = 256;

// The option as the user wrote it, without a value after "=".
std::string WrittenOption(const char* arg) {
  std::string_view text = arg;
  if (const size_t eq = text.find('='); eq != std::string_view::npos) text = text.substr(0, eq);
  return std::string(text);
}

// Why getopt_long refused a long option: it takes no value, is ambiguous or unknown.
std::string LongOptionError(const std::string& written, std::span<const CliOption> options) {
  const std::string_view name = std::string_view(written).substr(2);
  std::vector<std::string> prefixed;
  for (const CliOption& o : options) {
    const std::string_view candidate = o.name;
    if (candidate == name && !o.takes_value) return "--" + std::string(name) + " takes no value.";
    if (candidate.starts_with(name)) prefixed.push_back("--" + std::string(candidate));
  }
  for (const char* common : {"help", "version"}) {
    if (std::string_view(common) == name) return "--" + std::string(name) + " takes no value.";
    if (std::string_view(common).starts_with(name)) prefixed.push_back("--" + std::string(common));
  }
  if (prefixed.size() > 1) {
    std::string text = written + " is ambiguous (";
    for (size_t i = 0; i < prefixed.size(); ++i) text += (i ? ", " : "") + prefixed[i];
    return text + ").";
  }
  return "unknown option " + written + ".";
}

}  // namespace

bool CommandLine::Has(std::string_view name) const {
  for (const auto& [option, value] : options)
    if (option == name) return true;
  return false;
}

std::optional<std::string> CommandLine::Value(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [option, value] : options)
    if (option == name) found = value;
  return found;
}

CommandLine ReadCommandLine(int argc, char** argv, std::span<const CliOption> options,
                            bool stop_at_operand) {
  std::vector<option> table;
  for (size_t i = 0; i < options.size(); ++i) {
    table.push_back({options[i].name, options[i].takes_value ? required_argument : no_argument,
                     nullptr, kFirstOwn + static_cast<int>(i)});
  }
  table.push_back({"help", no_argument, nullptr, kHelp});
  table.push_back({"version", no_argument, nullptr, kVersion});
  table.push_back({nullptr, 0, nullptr, 0});

  // "+" stops at the first operand; "-" hands the operands over in their place, also
  // under POSIXLY_CORRECT. ":" tells a missing value from an unknown option.
  const char* short_options = stop_at_operand ? "+:h" : "-:h";
  CommandLine line;
  opterr = 0;
  optind = 0;  // a fresh start, also for a second command line in one process
  for (;;) {
    const int c = getopt_long(argc, argv, short_options, table.data(), nullptr);
    if (c == -1) break;
    if (c == kOperand) {
      line.operands.emplace_back(optarg);
      continue;
    }
    if (c == kHelp || c == kVersion) {
      // The first of them counts and wins over a mistake elsewhere on the line.
      if (line.outcome == CommandLine::Outcome::kRun ||
          line.outcome == CommandLine::Outcome::kUsageError)
        line.outcome = c == kHelp ? CommandLine::Outcome::kHelp : CommandLine::Outcome::kVersion;
      continue;
    }
    if (c >= kFirstOwn) {
      line.options.emplace_back(options[c - kFirstOwn].name, optarg ? optarg : "");
      continue;
    }
    if (line.outcome != CommandLine::Outcome::kRun) continue;  // the first mistake is named
    line.outcome = CommandLine::Outcome::kUsageError;
    // getopt_long leaves the value of a refused long option in optopt (0 when it is
    // unknown or ambiguous) and has stepped over its argument; for a short option
    // optopt is the letter.
    const bool long_option =
        optopt == 0 || optopt == kHelp || optopt == kVersion || optopt >= kFirstOwn;
    if (!long_option) {
      line.error = "unknown option -" + std::string(1, static_cast<char>(optopt)) + ".";
      continue;
    }
    const std::string written = WrittenOption(argv[optind - 1]);
    line.error = c == ':' ? written + " needs a value." : LongOptionError(written, options);
  }
  // Everything after "--" (or from the first operand on, with stop_at_operand).
  line.operand_index = optind;
  for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[i]);
  return line;
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " " VARKOLEN_VERSION "\n";
}

void PrintToStandardOutput(std::string_view text) {
  std::unique_ptr<WritableFile> out = Env::Get().StandardOutput();
  // A closed or full standard output is the caller's shell's business; the status of
  // the command does not depend on who reads it.
  (void)out->Write(text);
  (void)out->Close();
}

int UsageError(std::string_view command, std::string_view error, std::string_view usage) {
  std::string text = "varkolen-cli";
  if (!command.empty()) text += " " + std::string(command);
  text += ": ";
  text += error.empty() ? std::string(usage) : std::string(error) + "\n" + std::string(usage);
  Env::Get().WriteConsole(text);
  return kExitUsage;
}

std::optional<int> AnswerCommandLine(const CommandLine& line, std::string_view command,
                                     std::string_view usage, std::string_view help) {
  switch (line.outcome) {
    case CommandLine::Outcome::kRun:
      return std::nullopt;
    case CommandLine::Outcome::kHelp:
      PrintToStandardOutput(help);
      return 0;
    case CommandLine::Outcome::kVersion:
      PrintToStandardOutput(VersionText("varkolen-cli"));
      return 0;
    case CommandLine::Outcome::kUsageError:
      break;
  }
  return UsageError(command, line.error, usage);
}

}  // namespace vk
