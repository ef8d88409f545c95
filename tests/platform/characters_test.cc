#include "platform/characters.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

TEST(CharactersTest, CountsUtf8SequencesAndEveryOtherByteAsOne) {
  struct Case {
    std::string text;
    size_t characters;
  } cases[] = {
      {"", 0},
      {"C:\\A.EXE", 8},
      {"caf\xC3\xA9", 4},  // two bytes: é
      {"\xE2\x82\xAC"
       "1",
       2},                      // three bytes: €
      {"\xF0\x9F\x98\x80", 1},  // four bytes: an emoji
      // Not UTF-8: names in an old code page count one character a byte.
      {"\xC4RGER", 5},  // Latin-1 Ä before an ASCII letter
      {"\xA9"
       "1999",
       5},                      // a lone continuation byte
      {"\xE4\xF6\xFC", 3},      // three Latin-1 umlauts in a row
      {"\xC0\x80", 2},          // an overlong form
      {"\xE0\x80\x80", 3},      // an overlong form of three bytes
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 4},  // no lead byte at all
      {"\xE2\x82", 2},          // a sequence cut at the end
      {"a\xF0\x9F\x98", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(CharacterCount(c.text), c.characters) << c.text;
}

TEST(CharactersTest, PrefixEndsOnACharacterBoundary) {
  const std::string text =
      "a\xC3\xA9\xE2\x82\xAC"
      "b";  // a é € b
  const size_t expected[] = {0, 1, 3, 6, 7, 7, 7};
  for (size_t n = 0; n < std::size(expected); ++n) {
    EXPECT_EQ(CharacterPrefix(text, n), expected[n]) << n;
  }
  EXPECT_EQ(CharacterPrefix("\xE2\x82", 1), 1u);  // a broken sequence: one byte a character
  EXPECT_EQ(CharacterLength("\xF0\x9F\x98\x80", 0), 4u);
  EXPECT_EQ(CharacterLength("\xC3", 0), 1u);
}

}  // namespace
}  // namespace vk
