#include "platform/split_text.h"

#include <algorithm>
#include <cctype>

namespace vk {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  // The next carriage return and line feed, each looked for again only once passed: a
  // search for one byte runs at memory speed, one for either byte goes byte by byte.
  size_t cr = text.find('\r'), lf = text.find('\n');
  while (pos < text.size()) {
    if (cr < pos) cr = text.find('\r', pos);
    if (lf < pos) lf = text.find('\n', pos);
    size_t end = std::min(cr, lf);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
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
