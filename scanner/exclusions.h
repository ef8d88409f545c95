// The profile's exclusions: patterns on the drive-form name ("C:\var\log\*",
// "*\__pycache__\*") that keep files and directories out of a scan. "*" matches any run
// of characters, backslashes included, "?" exactly one character; the match is
// case-sensitive, as names on this host are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// Whether the whole name matches the pattern.
bool MatchesExclusion(std::string_view name, std::string_view pattern);

class Exclusions {
 public:
  Exclusions() = default;
  explicit Exclusions(std::vector<std::string> patterns);

  bool empty() const { return patterns_.empty(); }
  // A file (or a database entry) that the scan leaves alone.
  bool ExcludesFile(std::string_view name) const;
  // A directory that the walk does not enter: its name matches, or every name below it
  // does ("C:\var\log\*" matches "C:\var\log\" and so keeps the walk out of C:\var\log).
  bool ExcludesDirectory(std::string_view name) const;

 private:
  std::vector<std::string> patterns_;
};

}  // namespace vk
