/*
 * Both functions scan the text from front to back and return views into it, so the caller's
 * characters must outlive the result.
 */
#include "platform/split_text.h"

#include <cctype>

namespace vk {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
    // The order makes "\r\n" one line end, while "\n\r" counts as two and yields an empty line
    // between.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

std::vector<std::string_view> SplitList(std::string_view text, char separator) {
  std::vector<std::string_view> items;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(separator, pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(pos, end - pos);
    // The cast matters: std::isspace is undefined for negative char values.
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
      item.remove_prefix(1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
      item.remove_suffix(1);
    if (!item.empty()) items.push_back(item);
    // After the last item end equals text.size(), so this steps past it and ends the loop.
    pos = end + 1;
  }
  return items;
}

}  // namespace vk
