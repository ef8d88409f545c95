// Splitting the small texts of the system: the lines of a text file and the items of
// a list such as VARKOLEN_DRIVES or an option value.
#pragma once

#include <string_view>
#include <vector>

namespace vk {

// The lines of a text. A line ends at a carriage return, a line feed or both together;
// the end of the text ends the last line, so a final line end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

// The items between the separators, without surrounding white space; empty items are
// left out.
std::vector<std::string_view> SplitList(std::string_view text, char separator);

}  // namespace vk
