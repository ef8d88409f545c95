// Characters of a text as the system's tables count them. Texts are UTF-8 on this host;
// a byte that does not begin a well-formed UTF-8 sequence is a character of its own, so
// a name in an old single-byte code page counts one character a byte, as it always did.
#pragma once

#include <cstddef>
#include <string_view>

namespace vk {

// The bytes of the character that begins at byte i (i < text.size()): 1 to 4.
size_t CharacterLength(std::string_view text, size_t i);
// The number of characters of text.
size_t CharacterCount(std::string_view text);
// The bytes taken by the first `count` characters of text (all of it when it has fewer),
// so text.substr(0, CharacterPrefix(text, n)) never splits a character.
size_t CharacterPrefix(std::string_view text, size_t count);

}  // namespace vk
