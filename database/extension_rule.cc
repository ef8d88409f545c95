/*
 * Brings file names and typed extensions to one key form, a full stop plus upper-cased text, so
 * that selecting a file becomes a plain string lookup. ExtensionKeys builds the sorted list, and
 * ExtensionMatches searches it for the key that ExtensionKeyOf takes from the name.
 */
#include "database/extension_rule.h"

#include <algorithm>

#include "platform/case_map.h"
#include "platform/characters.h"

namespace vk {

std::string ExtensionKeyOf(std::string_view name) {
  if (const size_t slash = name.find_last_of("\\/"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  // The last full stop counts: "a.tar.gz" gives ".GZ".
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || CharacterCount(name.substr(dot + 1)) > kMaxExtensionLength)
    return {};
  return FixedUpperCase(name.substr(dot));
}

bool ExtensionMatches(std::string_view name, const std::vector<std::string>& keys) {
  if (keys.empty()) return true;
  const std::string key = ExtensionKeyOf(name);
  return !key.empty() && std::binary_search(keys.begin(), keys.end(), key);
}

std::string ProfileExtension(std::string_view typed) {
  if (typed.starts_with('.')) typed.remove_prefix(1);
  // The cut comes before the blanks go, so " abcd" becomes " ab" and then "AB", not "ABC".
  typed = typed.substr(0, CharacterPrefix(typed, kMaxExtensionLength));
  const size_t begin = typed.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  typed = typed.substr(begin, typed.find_last_not_of(' ') - begin + 1);
  if (typed.find('.') != std::string_view::npos) return {};
  return FixedUpperCase(typed);
}

std::vector<std::string> ExtensionKeys(const std::vector<std::string>& extensions) {
  std::vector<std::string> keys;
  keys.reserve(extensions.size());
  for (const std::string& extension : extensions) {
    if (!extension.empty()) keys.push_back("." + FixedUpperCase(extension));
  }
  // Sorting comes first because unique drops only neighbouring duplicates and ExtensionMatches
  // searches by halves.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace vk
