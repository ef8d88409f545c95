/*
 * Checks the CRC-32 code against fixed answers and against its own table form. Known entries and
 * vectors pin down Crc32UpdateTable, so the random tests can use it as the reference for
 * Crc32Update and for the forms this machine offers. Crc32Update carries a running register: a
 * caller starts from kCrc32Initial, passes each result into the next call and inverts the bits
 * once at the end. The last tests fix the upper-case text form of checksums and digests.
 */
#include "engine/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vk {
namespace {

// Forms reported as unavailable are left out rather than failed, so the tests pass on machines
// with fewer instructions.
std::vector<CrcForm> AvailableForms() {
  std::vector<CrcForm> forms;
  for (CrcForm form : {CrcForm::kTable, CrcForm::kSlicing8, CrcForm::kClmul, CrcForm::kWideClmul})
    if (CrcFormAvailable(form)) forms.push_back(form);
  return forms;
}

uint32_t Crc(std::string_view s) {
  return Crc32Update(kCrc32Initial, s.data(), static_cast<uint32_t>(s.size())) ^ 0xFFFFFFFFu;
}

TEST(CrcTable, KnownEntries) {
  EXPECT_EQ(CrcTable[0], 0u);
  EXPECT_EQ(CrcTable[1], 0x77073096u);
  // Index 128 has only bit 7 set: seven right shifts bring it to the lowest place and the eighth
  // drops it, leaving one XOR with the reflected polynomial.
  EXPECT_EQ(CrcTable[128], 0xEDB88320u);
  EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
}

TEST(Crc32, KnownVectorsInEveryForm) {
  struct Case {
    std::string text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1000, 'a'), 0x9A38DA03u},
  };
  for (const Case& c : cases) {
    const uint32_t n = static_cast<uint32_t>(c.text.size());
    EXPECT_EQ(Crc32Update(kCrc32Initial, c.text.data(), n) ^ 0xFFFFFFFFu, c.crc) << c.text;
    EXPECT_EQ(Crc32UpdateTable(kCrc32Initial, c.text.data(), n) ^ 0xFFFFFFFFu, c.crc) << c.text;
    for (CrcForm form : AvailableForms())
      EXPECT_EQ(Crc32UpdateForm(form, kCrc32Initial, c.text.data(), n) ^ 0xFFFFFFFFu, c.crc)
          << CrcFormName(form) << ": " << c.text;
  }
  EXPECT_EQ(FormatCrc32(Crc("123456789")), "CBF43926");
  EXPECT_EQ(FormatCrc32(Crc("")), "00000000");
}

// Tries every pair of cut points a <= b, 55 in all, so pieces may be empty: a = 0, b = 9 passes 0,
// 9 and 0 bytes. The register is inverted only after the last piece.
TEST(Crc32, ChainedBlocksEqualOneCall) {
  const std::string text = "123456789";
  for (size_t a = 0; a <= text.size(); ++a) {
    for (size_t b = a; b <= text.size(); ++b) {
      uint32_t crc = Crc32Update(kCrc32Initial, text.data(), static_cast<uint32_t>(a));
      crc = Crc32Update(crc, text.data() + a, static_cast<uint32_t>(b - a));
      crc = Crc32Update(crc, text.data() + b, static_cast<uint32_t>(text.size() - b));
      crc = Crc32Update(crc, text.data(), 0);  // a last block of length 0 changes nothing
      EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u) << a << "," << b;
    }
  }
}

// The fast forms must agree with the table on every length, alignment and start
// value, including the lengths around the folding thresholds and block-size tails.
TEST(Crc32, FastFormsMatchTableOnRandomInput) {
  std::mt19937 random(20240521);
  // The 64 spare bytes keep the longest length, 1 << 20, inside the buffer at the largest offset,
  // 63.
  std::vector<uint8_t> data((1 << 20) + 64);
  for (auto& b : data) b = static_cast<uint8_t>(random());

  std::vector<uint32_t> lengths;
  for (uint32_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (uint32_t n : {1023u, 1024u, 1025u, 4095u, 65536u, 131071u, 131072u, 131073u, 1u << 20})
    lengths.push_back(n);
  std::uniform_int_distribution<uint32_t> any_length(0, 200000);
  for (int i = 0; i < 100; ++i) lengths.push_back(any_length(random));

  for (uint32_t n : lengths) {
    const size_t offset = random() % 64;
    // A length divisible by 3 starts as a new checksum does; the others start from a random
    // register, as in the middle of a chain.
    const uint32_t start = (n % 3 == 0) ? kCrc32Initial : static_cast<uint32_t>(random());
    const uint8_t* p = data.data() + offset;
    const uint32_t expected = Crc32UpdateTable(start, p, n);
    ASSERT_EQ(Crc32Update(start, p, n), expected) << "length " << n << " offset " << offset;
    for (CrcForm form : AvailableForms())
      ASSERT_EQ(Crc32UpdateForm(form, start, p, n), expected)
          << CrcFormName(form) << ": length " << n << " offset " << offset;
  }
}

TEST(Crc32, UsesTheFastestAvailableForm) {
  const CrcForm fast = Crc32FastForm();
  EXPECT_TRUE(CrcFormAvailable(fast));
  EXPECT_NE(fast, CrcForm::kTable);
  EXPECT_TRUE(CrcFormAvailable(CrcForm::kSlicing8));
#if defined(__x86_64__)
  if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
    EXPECT_TRUE(CrcFormAvailable(CrcForm::kClmul));
    // The wide form may be the one chosen, so only the slower slicing form is ruled out here.
    EXPECT_NE(fast, CrcForm::kSlicing8);
  }
#endif
}

TEST(Crc32, FastFormChainsAcrossUnevenBlocks) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(300000);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  const uint32_t whole = Crc32UpdateTable(kCrc32Initial, data.data(), data.size());
  uint32_t crc = kCrc32Initial;
  size_t pos = 0;
  while (pos < data.size()) {
    // A piece has 1 to 5000 bytes, cut to what is left; it is never 0, so the loop always moves
    // on.
    const size_t n = std::min<size_t>(data.size() - pos, 1 + random() % 5000);
    crc = Crc32Update(crc, data.data() + pos, static_cast<uint32_t>(n));
    pos += n;
  }
  EXPECT_EQ(crc, whole);
}

TEST(FormatCrc32, EightUpperCaseDigitsWithLeadingZeros) {
  EXPECT_EQ(FormatCrc32(0), "00000000");
  EXPECT_EQ(FormatCrc32(0xABCD), "0000ABCD");
  EXPECT_EQ(FormatCrc32(0x0A1B2C3D), "0A1B2C3D");
  EXPECT_EQ(FormatCrc32(0xFFFFFFFF), "FFFFFFFF");
  EXPECT_EQ(FormatCrc32(0xDEADBEEF), "DEADBEEF");
}

TEST(FormatMd5, ThirtyTwoUpperCaseDigitsInByteOrder) {
  uint8_t digest[16];
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(i * 0x11);
  // The other bytes are 00, 11 to FF, which read the same with their two digits swapped; 0F shows
  // a wrong digit order.
  digest[0] = 0x0F;
  EXPECT_EQ(FormatMd5(digest), "0F112233445566778899AABBCCDDEEFF");
  const uint8_t zeros[16] = {};
  EXPECT_EQ(FormatMd5(zeros), std::string(32, '0'));
}

}  // namespace
}  // namespace vk
