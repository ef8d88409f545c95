// Lorvane's command line: the file specification and the switches, and the split of
// the specification into the directory searched and the mask searched in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace vk {

struct ListerSwitches {
  bool Full = false;
  bool Recurse = false;  // S
  bool ShowSize = false;
  bool ShowDate = false;
  bool ShowCrc = false;
  bool ShowMd5 = false;
};

// Every argument, the first included, is tested against the switch names: equal to
// the name (or an alias) or to "/" and the name, after upper-casing both.
ListerSwitches ParseSwitches(const std::vector<std::string>& args);

// The first argument when it holds no "/" anywhere; else empty.
std::string SpecificationArgument(const std::vector<std::string>& args);

// The first argument when it is a host path: it begins with "/", "./", "../" or "~"
// ("~" and "~/" stand for $HOME), or names a file or directory as it stands, and is no
// switch ("/FULL" stays one). Taken as typed, every byte of it a name's.
std::optional<std::string> HostPathArgument(const std::vector<std::string>& args, Env& env);

// The directory part and the mask of a specification.
struct SpecParts {
  std::string FileSpec;  // searched directory, empty or ending in its separator or ":"
  std::string FileMask;  // "*" when none is given
};

// True for the characters after which a specification names a directory.
inline bool EndsInSeparator(std::string_view s) { return !s.empty() && NameStart(s) == s.size(); }

// With a wildcard, the last component becomes the mask. Without one the whole text
// is the directory part and the mask is "*".
SpecParts SplitSpecification(std::string_view spec);

// What the run lists, the specification resolved against the disk.
struct ListerSettings {
  ListerSwitches Switches;
  SpecParts Parts;
  // The specification names one existing file (no wildcards): only it is listed, its
  // name being the specification as typed.
  bool SingleFile = false;
  std::string SingleFileName;
  // The specification names nothing there is (no file, no directory to search): it is
  // told and nothing is listed.
  bool Missing = false;
  std::string Specification;
};

// The whole command line: the first argument is the specification when it is a host
// path (HostPathArgument) or else holds no "/"; FULL picks the program directory when no
// specification is given; a specification without wildcards naming a file lists that file, one
// naming anything else is searched as a directory (a final "\" is added when missing).
ListerSettings ReadCommandLine(const std::vector<std::string>& args, Env& env);

}  // namespace vk
