#include "platform/case_map.h"

namespace vk {

char FixedUpperCase(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x61 && b <= 0x7A) return static_cast<char>(b - 0x20);
  switch (b) {
    case 0x81: return static_cast<char>(0x9A);  // ue
    case 0x84: return static_cast<char>(0x8E);  // ae
    case 0x94: return static_cast<char>(0x99);  // oe
    default: return c;
  }
}

std::string FixedUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FixedUpperCase(c);
  return out;
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool MatchesMask(std::string_view name, std::string_view mask) {
  // Greedy match with one backtrack point for the last "*": linear enough for masks.
  size_t n = 0, m = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      star_n = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || FixedUpperCase(mask[m]) == FixedUpperCase(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool IsCarriableName(std::string_view name) {
  for (char c : name) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::string PrintableName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return out;
}

}  // namespace vk
