// The one line splitter and list splitter of the profiles, the national file, the drive
// map and the command line.
#include "platform/split_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

std::vector<std::string> Strings(const std::vector<std::string_view>& pieces) {
  return {pieces.begin(), pieces.end()};
}

TEST(SplitTextTest, LinesEndAtCarriageReturnLineFeedOrBoth) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},  // an empty line in the middle stays
      {"a\n\rb", {"a", "", "b"}},    // LF then CR: two line ends
      {"\r\n", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Strings(SplitLines(c.text)), c.lines) << testing::PrintToString(std::string(c.text));
  }
}

TEST(SplitTextTest, ListItemsAreTrimmedAndEmptyOnesLeftOut) {
  EXPECT_EQ(Strings(SplitList(" EXE, dll ,,\tCOM\t", ',')),
            (std::vector<std::string>{"EXE", "dll", "COM"}));
  EXPECT_EQ(Strings(SplitList("C=/;D=/srv\r\n", ';')), (std::vector<std::string>{"C=/", "D=/srv"}));
  EXPECT_TRUE(SplitList("", ',').empty());
  EXPECT_TRUE(SplitList(" , ", ',').empty());
}

}  // namespace
}  // namespace vk
