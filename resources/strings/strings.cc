/*
 * Spreads the table's rows into an array indexed by number on first use; lookups return references
 * into it, and substitution edits a copy.
 */
#include "resources/strings/strings.h"

#include <array>
#include <string_view>

namespace vk {

namespace {

struct Entry {
  int number;
  std::string_view text;
};

constexpr Entry kTable[] = {
#include "resources/strings/string_table.inc"
};

constexpr int HighestNumber() {
  int highest = 0;
  for (const Entry& e : kTable) highest = e.number > highest ? e.number : highest;
  return highest;
}

// A highest number of 93 gives 94 slots, 0 to 93.
constexpr int kHighest = HighestNumber();

// Built once, then only read.
const std::array<std::string, kHighest + 1>& Texts() {
  static const auto texts = [] {
    std::array<std::string, kHighest + 1> t;
    // Gaps in the numbering stay empty strings; a repeated number keeps its later row.
    for (const Entry& e : kTable) t[e.number] = std::string(e.text);
    return t;
  }();
  return texts;
}

}  // namespace

const std::string& LoadText(int number) {
  static const std::string empty;
  if (number < 0 || number > kHighest) return empty;
  return Texts()[number];
}

std::string LoadTextWith(int number, std::string_view value) {
  std::string text = LoadText(number);
  // Searched only once, so a "%" within value stays as it is.
  if (const size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, value);
  return text;
}

}  // namespace vk
