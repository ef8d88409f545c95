#include "lister/command_line.h"

#include <algorithm>
#include <cstdlib>

#include "platform/case_map.h"

namespace vk {

namespace {

// Compares the whole argument, so /SIZE does not also count as S.
bool IsSwitch(const std::string& upper_arg, std::string_view name) {
  std::string_view arg = upper_arg;
  if (arg == name) return true;
  return arg.size() == name.size() + 1 && arg.front() == '/' && arg.substr(1) == name;
}

constexpr std::string_view kSwitchNames[] = {"FULL", "S",   "SIZE", "DATE", "CRC32",
                                             "CRC",  "MD5", "MD",   "ALL"};

bool IsAnySwitch(const std::string& arg) {
  const std::string upper = FixedUpperCase(arg);
  return std::any_of(std::begin(kSwitchNames), std::end(kSwitchNames),
                     [&upper](std::string_view name) { return IsSwitch(upper, name); });
}

// A path in the form the host's shells write one: from the root, from the current
// directory or from the home directory.
bool LooksLikeHostPath(std::string_view arg) {
  return arg.starts_with('/') || arg == "." || arg == ".." || arg.starts_with("./") ||
         arg.starts_with("../") || arg.starts_with('~');
}

// "~" and "~/..." as the shell would have read them, had the name not been quoted.
std::string WithHome(std::string path) {
  if (path != "~" && !path.starts_with("~/")) return path;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return path;
  return std::string(home) + path.substr(1);
}

}  // namespace

std::optional<std::string> HostPathArgument(const std::vector<std::string>& args, Env& env) {
  if (args.empty()) return std::nullopt;
  const std::string& arg = args.front();
  if (arg.empty() || IsAnySwitch(arg)) return std::nullopt;
  if (LooksLikeHostPath(arg)) return WithHome(arg);
  // Any other name the host holds as it stands ("SUB/FILE.TXT", "a\\b").
  if (!IsSystemForm(arg) && env.Stat(arg).exists) return arg;
  return std::nullopt;
}

ListerSwitches ParseSwitches(const std::vector<std::string>& args) {
  ListerSwitches s;
  for (const std::string& arg : args) {
    const std::string upper = FixedUpperCase(arg);
    if (IsSwitch(upper, "FULL")) s.Full = true;
    if (IsSwitch(upper, "S")) s.Recurse = true;
    if (IsSwitch(upper, "SIZE")) s.ShowSize = true;
    if (IsSwitch(upper, "DATE")) s.ShowDate = true;
    if (IsSwitch(upper, "CRC32") || IsSwitch(upper, "CRC")) s.ShowCrc = true;
    if (IsSwitch(upper, "MD5") || IsSwitch(upper, "MD")) s.ShowMd5 = true;
    if (IsSwitch(upper, "ALL")) {
      s.ShowSize = s.ShowDate = s.ShowCrc = s.ShowMd5 = true;
    }
  }
  return s;
}

std::string SpecificationArgument(const std::vector<std::string>& args) {
  if (args.empty() || args.front().find('/') != std::string::npos) return {};
  return args.front();
}

SpecParts SplitSpecification(std::string_view spec) {
  SpecParts parts;
  if (HasWildcards(spec)) {
    size_t cut = spec.size();
    while (cut > 0 && !EndsInSeparator(spec.substr(0, cut))) --cut;
    parts.FileSpec = std::string(spec.substr(0, cut));
    parts.FileMask = std::string(spec.substr(cut));
  } else {
    parts.FileSpec = std::string(spec);
  }
  if (parts.FileMask.empty()) parts.FileMask.push_back('*');
  return parts;
}

ListerSettings ReadCommandLine(const std::vector<std::string>& args, Env& env) {
  ListerSettings settings;
  settings.Switches = ParseSwitches(args);
  std::string spec;
  if (std::optional<std::string> host = HostPathArgument(args, env)) {
    spec = std::move(*host);
  } else {
    spec = SpecificationArgument(args);
    // A relative specification in the system's form: the host's separator "/" would
    // make it a switch, so each "\" typed in it stands for it ("SUB\*.EXE").
    if (!IsSystemForm(spec)) std::replace(spec.begin(), spec.end(), '\\', '/');
  }
  // A first argument that is also a switch ("SIZE") is searched as a name, quietly.
  const bool named = !spec.empty() && !IsAnySwitch(args.front());
  if (spec.empty() && settings.Switches.Full) {
    // Names are listed in drive form; a program directory on no drive stays a host path.
    const std::string& dir = env.ProgramDirectory();
    if (auto drive_form = env.Drives().ToDriveForm(dir)) {
      spec = *drive_form;
      if (!EndsInSeparator(spec)) spec += SeparatorOf(spec);
    } else {
      spec = dir;
    }
  }
  if (named) {
    // What is searched must be there: a name that leads nowhere is told, not listed as
    // an empty directory.
    std::string searched = HasWildcards(spec) ? SplitSpecification(spec).FileSpec : spec;
    while (searched.size() > 1 && searched.back() == '/') searched.pop_back();
    settings.Missing = !searched.empty() && !env.Stat(searched).exists;
    if (settings.Missing) settings.Specification = spec;
  }
  if (!spec.empty() && !HasWildcards(spec) && !EndsInSeparator(spec)) {
    if (env.Stat(spec).is_file) {
      settings.SingleFile = true;
      settings.SingleFileName = spec;
    } else {
      spec += SeparatorOf(spec);
    }
  }
  settings.Parts = SplitSpecification(spec);
  return settings;
}

}  // namespace vk
