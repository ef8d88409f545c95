#include "scanner/exclusions.h"

#include <utility>

#include "platform/characters.h"

namespace vk {

bool MatchesExclusion(std::string_view name, std::string_view pattern) {
  // Greedy match with one point of return: the character after the last "*" seen.
  // Enough for "*" and "?", in time linear in the name for each star.
  size_t n = 0, p = 0;
  size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n += CharacterLength(name, n);
      ++p;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++n;
      ++p;
    } else if (star_p != std::string_view::npos) {
      // Let the last star take one more character and try again from there.
      star_n += CharacterLength(name, star_n);
      n = star_n;
      p = star_p;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Exclusions::Exclusions(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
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
  below += '\\';
  for (const std::string& pattern : patterns_) {
    if (MatchesExclusion(name, pattern) || MatchesExclusion(below, pattern)) return true;
  }
  return false;
}

}  // namespace vk
