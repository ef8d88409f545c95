#include "md5/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/crc32.h"

namespace vk {
namespace {

// Feeds the text in blocks of `block` bytes (0: one call), then a last call of 0 bytes
// when asked, into a context that starts at `offset` bytes into a larger area.
std::string Digest(std::string_view text, size_t block, bool zero_tail, size_t offset = 0) {
  alignas(8) unsigned char area[kMd5ContextSize + 8];
  void* context = area + offset;
  MD5INIT(context);
  if (block == 0) {
    MD5UPDATE(context, text.data(), static_cast<uint32_t>(text.size()));
  } else {
    for (size_t pos = 0; pos < text.size(); pos += block)
      MD5UPDATE(context, text.data() + pos,
                static_cast<uint32_t>(std::min(block, text.size() - pos)));
  }
  if (zero_tail) MD5UPDATE(context, text.data(), 0);
  uint8_t digest[kMd5DigestSize];
  MD5FINAL(digest, context);
  return FormatMd5(digest);
}

TEST(Md5Library, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Digest(c.text, 0, false), c.digest);
    // Blocks of any size, a last block of 0 bytes, and a context that is not 8-byte
    // aligned all give the same digest.
    for (size_t block : {1u, 7u, 64u, 65u}) EXPECT_EQ(Digest(c.text, block, true), c.digest);
    EXPECT_EQ(Digest(c.text, 3, true, 1), c.digest);
  }
}

TEST(Md5Library, ContextsAreIndependent) {
  alignas(8) unsigned char first[kMd5ContextSize];
  alignas(8) unsigned char second[kMd5ContextSize];
  MD5INIT(first);
  MD5INIT(second);
  MD5UPDATE(first, "ab", 2);
  MD5UPDATE(second, "message ", 8);
  MD5UPDATE(first, "c", 1);
  MD5UPDATE(second, "digest", 6);
  uint8_t d1[16];
  uint8_t d2[16];
  MD5FINAL(d1, first);
  MD5FINAL(d2, second);
  EXPECT_EQ(FormatMd5(d1), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(FormatMd5(d2), "F96B697D7CB7938D525A2F31AAF161D0");
}

TEST(Md5Library, VersionNamesLibmd) {
  const std::string version = MD5VERSION();
  EXPECT_NE(version.find("libmd"), std::string::npos) << version;
  EXPECT_EQ(version.find("unknown"), std::string::npos) << version;
}

}  // namespace
}  // namespace vk
