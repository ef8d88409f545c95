#include "platform/characters.h"

namespace vk {

namespace {

bool Continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return b >= low && b <= high;
}

}  // namespace

size_t CharacterLength(std::string_view text, size_t i) {
  const auto at = [&](size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char lead = at(0);
  // The well-formed sequences: no overlong forms, no surrogates, nothing past U+10FFFF.
  size_t length = 1;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 1) return 1;
  if (!Continuation(at(1), low, high)) return 1;
  for (size_t k = 2; k < length; ++k) {
    if (!Continuation(at(k))) return 1;
  }
  return length;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    // Names are mostly ASCII: those bytes need no decoding.
    i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : CharacterLength(text, i);
  }
  return count;
}

size_t CharacterPrefix(std::string_view text, size_t count) {
  size_t i = 0;
  for (; i < text.size() && count > 0; --count) i += CharacterLength(text, i);
  return i;
}

}  // namespace vk
