/*
 * A name is tried against the patterns in order and the first match excludes it.
 */
#include "scanner/exclusions.h"

#include <utility>

#include "platform/case_map.h"

namespace vk {

bool MatchesExclusion(std::string_view name, std::string_view pattern) {
  return MatchesWildcards(name, pattern, /*fold_case=*/false);
}

Exclusions::Exclusions(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  // An empty pattern goes, so that empty() tells callers there is nothing to match.
  std::erase(patterns_, std::string());
}

bool Exclusions::ExcludesFile(std::string_view name) const {
  for (const std::string& pattern : patterns_) {
    if (MatchesExclusion(name, pattern)) return true;
  }
  return false;
}

bool Exclusions::ExcludesDirectory(std::string_view name) const {
  if (patterns_.empty()) return false;
  std::string below(name);
  // With the trailing backslash, a pattern ending in "\*" matches through an empty run.
  below += '\\';
  for (const std::string& pattern : patterns_) {
    if (MatchesExclusion(name, pattern) || MatchesExclusion(below, pattern)) return true;
  }
  return false;
}

}  // namespace vk
