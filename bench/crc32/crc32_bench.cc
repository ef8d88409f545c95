// Throughput of the CRC-32 forms over 1 MB blocks that stay in the cache.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <type_traits>
#include <vector>

#include "engine/crc32.h"

namespace {

// Repeats the CRC over the block for about `seconds`; fn is Crc32Update or a CrcForm.
template <typename Fn>
double GigabytesPerSecond(Fn fn, const std::vector<uint8_t>& block, double seconds,
                          uint32_t* sink) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint64_t bytes = 0;
  uint32_t crc = vk::kCrc32Initial;
  double elapsed = 0;
  // Each call takes the previous call's CRC, so no pass can be dropped as a repeat of the one
  // before. The body runs at least once, which keeps elapsed and bytes meaningful for the division
  // below.
  do {
    for (int i = 0; i < 8; ++i) {
      // The branch must be chosen at compile time: a CrcForm value can't be called like a
      // function, so the other branch would not compile for it.
      if constexpr (std::is_same_v<Fn, vk::CrcForm>)
        crc = vk::Crc32UpdateForm(fn, crc, block.data(), static_cast<uint32_t>(block.size()));
      else
        crc = fn(crc, block.data(), static_cast<uint32_t>(block.size()));
      bytes += block.size();
    }
    // Read once per eight blocks (8 MB) to keep the clock's cost out of the figure; a run may
    // therefore overshoot by up to one batch.
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  *sink ^= crc;
  // Decimal gigabytes: one batch of 8,388,608 bytes in 1 ms gives 8.39 GB/s.
  return static_cast<double>(bytes) / elapsed / 1e9;
}

}  // namespace

int main() {
  std::vector<uint8_t> block(1 << 20);
  // The fixed seed gives the same block, and so the same printed CRC, on every run.
  std::mt19937 random(12345);
  for (auto& b : block) b = static_cast<uint8_t>(random());

  const uint32_t fast = vk::Crc32Update(vk::kCrc32Initial, block.data(), block.size());
  const uint32_t table = vk::Crc32UpdateTable(vk::kCrc32Initial, block.data(), block.size());
  if (fast != table) {
    std::printf("MISMATCH: Crc32Update %08X, table %08X\n", fast, table);
    return 1;
  }

  uint32_t sink = 0;
  // The updates return the raw register; the final inversion is applied only for display.
  std::printf("1 MB blocks (in cache), CRC %s\n", vk::FormatCrc32(table ^ 0xFFFFFFFFu).c_str());
  const double g_fast = GigabytesPerSecond(vk::Crc32Update, block, 1.0, &sink);
  std::printf("Crc32Update (%s): %.2f GB/s\n", vk::CrcFormName(vk::Crc32FastForm()), g_fast);
  double g_table = 0;
  for (vk::CrcForm form : {vk::CrcForm::kWideClmul, vk::CrcForm::kClmul, vk::CrcForm::kSlicing8,
                           vk::CrcForm::kTable}) {
    if (!vk::CrcFormAvailable(form)) continue;
    // Checked against the table result before timing, so a wrong form gets no figure.
    if (vk::Crc32UpdateForm(form, vk::kCrc32Initial, block.data(), block.size()) != table) {
      std::printf("MISMATCH: %s\n", vk::CrcFormName(form));
      return 1;
    }
    const double g = GigabytesPerSecond(form, block, 1.0, &sink);
    std::printf("  %-30s %.2f GB/s\n", vk::CrcFormName(form), g);
    if (form == vk::CrcForm::kTable) g_table = g;
  }
  std::printf("Crc32Update over the table loop: %.1fx\n", g_fast / g_table);
  return sink == 0x12345678u ? 2 : 0;  // keeps the results alive
}
