#include "platform/case_map.h"

#include "platform/characters.h"

namespace vk {

char FixedUpperCase(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x61 && b <= 0x7A) return static_cast<char>(b - 0x20);
  return c;
}

std::string FixedUpperCase(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = FixedUpperCase(out[i]);
    // Texts are UTF-8 here, so the umlauts are two bytes: C3 A4, C3 B6, C3 BC become
    // C3 84, C3 96, C3 9C. The single bytes of the old code pages are parts of other
    // letters in UTF-8 and must stay.
    // A C3 byte that no continuation byte follows is a letter of an old code page (Ã in
    // Latin-1); the letter after it is upper-cased as usual.
    if (static_cast<unsigned char>(out[i]) == 0xC3 && i + 1 < out.size() &&
        (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (next == 0xA4 || next == 0xB6 || next == 0xBC) out[i + 1] = static_cast<char>(next - 0x20);
      ++i;
    }
  }
  return out;
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool MatchesWildcards(std::string_view name, std::string_view pattern, bool fold_case) {
  // Greedy match with one backtrack point for the last "*": linear enough for masks.
  const auto same = [fold_case](char a, char b) {
    return fold_case ? FixedUpperCase(a) == FixedUpperCase(b) : a == b;
  };
  size_t n = 0, m = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (m < pattern.size() && pattern[m] == '*') {
      star = m++;
      star_n = n;
    } else if (m < pattern.size() && pattern[m] == '?') {
      ++m;
      n += CharacterLength(name, n);
    } else if (m < pattern.size() && same(pattern[m], name[n])) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      star_n += CharacterLength(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  while (m < pattern.size() && pattern[m] == '*') ++m;
  return m == pattern.size();
}

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  std::string upper_name, upper_mask;
  if (!IsAscii(name) || !IsAscii(mask)) {
    // Umlauts take two bytes: upper-case whole texts, not single bytes.
    upper_name = FixedUpperCase(name);
    upper_mask = FixedUpperCase(mask);
    name = upper_name;
    mask = upper_mask;
  }
  if (MatchesWildcards(name, mask, true)) return true;
  // As on the original file system, a final ".*" also matches a name without an
  // extension, so "*.*" matches every name and "READ*.*" matches README.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return MatchesWildcards(name, mask.substr(0, mask.size() - 2), true);
  }
  return false;
}

std::string ShownName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      out += b < 0x20 || b == 0x7F ? '?' : static_cast<char>(b);
      ++i;
      continue;
    }
    const size_t n = CharacterLength(name, i);
    const auto next = n > 1 ? static_cast<unsigned char>(name[i + 1]) : 0;
    const bool control = (n == 1 && b <= 0x9F) ||                  // a raw C1 byte
                         (n == 2 && b == 0xC2 && next <= 0x9F) ||  // U+0080-U+009F
                         (n == 3 && b == 0xE2 && next == 0x80 &&   // U+2028, U+2029
                          (name[i + 2] == '\xA8' || name[i + 2] == '\xA9'));
    if (control)
      out += '?';
    else
      out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace vk
