#include "lister/command_line.h"

#include <algorithm>

#include "platform/case_map.h"

namespace vk {

namespace {

bool IsSwitch(const std::string& upper_arg, std::string_view name) {
  std::string_view arg = upper_arg;
  if (arg == name) return true;
  return arg.size() == name.size() + 1 && arg.front() == '/' && arg.substr(1) == name;
}

}  // namespace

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
  std::string spec = SpecificationArgument(args);
  // A relative specification is a host path, whose separator is "/"; a specification
  // can not hold one, so each "\" typed in it stands for it ("SUB\*.EXE").
  if (!IsSystemForm(spec)) std::replace(spec.begin(), spec.end(), '\\', '/');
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
