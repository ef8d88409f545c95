// Throughput of the CRC-32 forms over 1 MB blocks that stay in the cache.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/crc32.h"

namespace {

using Fn = uint32_t (*)(uint32_t, const void*, uint32_t);

double GigabytesPerSecond(Fn fn, const std::vector<uint8_t>& block, double seconds,
                          uint32_t* sink) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint64_t bytes = 0;
  uint32_t crc = vk::kCrc32Initial;
  double elapsed = 0;
  do {
    for (int i = 0; i < 8; ++i) {
      crc = fn(crc, block.data(), static_cast<uint32_t>(block.size()));
      bytes += block.size();
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  *sink ^= crc;
  return static_cast<double>(bytes) / elapsed / 1e9;
}

}  // namespace

int main() {
  std::vector<uint8_t> block(1 << 20);
  std::mt19937 random(12345);
  for (auto& b : block) b = static_cast<uint8_t>(random());

  const uint32_t fast = vk::Crc32Update(vk::kCrc32Initial, block.data(), block.size());
  const uint32_t table = vk::Crc32UpdateTable(vk::kCrc32Initial, block.data(), block.size());
  if (fast != table) {
    std::printf("MISMATCH: Crc32Update %08X, table %08X\n", fast, table);
    return 1;
  }

  uint32_t sink = 0;
  const double g_fast = GigabytesPerSecond(vk::Crc32Update, block, 1.0, &sink);
  const double g_slicing = GigabytesPerSecond(vk::Crc32UpdateSlicing, block, 1.0, &sink);
  const double g_table = GigabytesPerSecond(vk::Crc32UpdateTable, block, 1.0, &sink);
  std::printf("1 MB blocks (in cache), CRC %s\n", vk::FormatCrc32(table ^ 0xFFFFFFFFu).c_str());
  std::printf("Crc32Update (%s): %.2f GB/s\n",
              vk::Crc32UsesClmul() ? "carry-less multiply" : "slicing-by-8", g_fast);
  std::printf("slicing-by-8:            %.2f GB/s\n", g_slicing);
  std::printf("table, byte at a time:   %.2f GB/s\n", g_table);
  std::printf("speed-up over the table: %.1fx\n", g_fast / g_table);
  return sink == 0x12345678u ? 2 : 0;  // keeps the results alive
}
