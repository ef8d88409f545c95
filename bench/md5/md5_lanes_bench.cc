// Throughput of the multi-buffer MD5 forms with 1 to 16 live lanes, against libmd's
// MD5Update and MD5Transform on one buffer. Each lane has its own buffer, read once before
// timing: 4 MB each (in memory) and 32 KB each (in the cache, the arithmetic alone). Best
// of three runs each. One call digests up to 64 KB of every live lane; a last table times
// calls of fewer blocks.
#include <md5.h>  // libmd

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "md5/md5_lanes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 0.3;  // per run; the best of kRuns counts
constexpr int kRuns = 3;
constexpr size_t kCallBlocks = 1024;  // 64 KB of each lane per call, unless told otherwise

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// GB/s of one run: pass() digests once more and returns the bytes it digested.
template <typename Pass>
double Throughput(const Pass& pass) {
  const auto start = Clock::now();
  uint64_t bytes = 0;
  double elapsed = 0;
  do {
    bytes += pass();
    elapsed = Since(start);
  } while (elapsed < kSeconds);
  return static_cast<double>(bytes) / elapsed / 1e9;
}

// GB/s of all live lanes together, one run.
double LanesRun(vk::Md5LanesForm form, const std::vector<std::vector<uint8_t>>& buffers, int live,
                size_t max_call_blocks, uint32_t* sink) {
  vk::Md5Lane lanes[vk::kMd5MaxLanes];
  vk::Md5Lane* ptrs[vk::kMd5MaxLanes];
  for (int i = 0; i < vk::kMd5MaxLanes; ++i) {
    vk::Md5LaneInit(&lanes[i]);
    ptrs[i] = &lanes[i];
  }
  const size_t size = buffers[0].size();
  const size_t call_blocks = std::min(max_call_blocks, size / vk::kMd5BlockSize);
  const size_t per_call = call_blocks * vk::kMd5BlockSize;
  const double rate = Throughput([&] {
    uint64_t bytes = 0;
    for (size_t pos = 0; pos + per_call <= size; pos += per_call) {
      const uint8_t* data[vk::kMd5MaxLanes] = {};
      for (int i = 0; i < live; ++i) data[i] = buffers[i].data() + pos;
      vk::Md5LanesUpdate(form, ptrs, data, live, call_blocks);
      bytes += per_call * live;
    }
    return bytes;
  });
  for (const vk::Md5Lane& lane : lanes) *sink ^= lane.abcd[0];
  return rate;
}

// libmd's block function alone, one buffer: what the scalar form is measured against.
double LibmdTransformRun(const std::vector<uint8_t>& buffer, uint32_t* sink) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  const double rate = Throughput([&] {
    for (size_t pos = 0; pos + vk::kMd5BlockSize <= buffer.size(); pos += vk::kMd5BlockSize)
      MD5Transform(ctx.state, buffer.data() + pos);
    return uint64_t{buffer.size() / vk::kMd5BlockSize * vk::kMd5BlockSize};
  });
  *sink ^= ctx.state[0];
  return rate;
}

double LibmdRun(const std::vector<uint8_t>& buffer, uint32_t* sink) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  const double rate = Throughput([&] {
    MD5Update(&ctx, buffer.data(), buffer.size());
    return uint64_t{buffer.size()};
  });
  *sink ^= ctx.state[0];
  return rate;
}

// Other work on the machine only ever slows a run down.
template <typename Run>
double Best(Run run) {
  double best = 0;
  for (int i = 0; i < kRuns; ++i) best = std::max(best, run());
  return best;
}

double LanesGigabytes(vk::Md5LanesForm form, const std::vector<std::vector<uint8_t>>& buffers,
                      int live, uint32_t* sink, size_t call_blocks = kCallBlocks) {
  return Best([&] { return LanesRun(form, buffers, live, call_blocks, sink); });
}

double LibmdGigabytes(const std::vector<uint8_t>& buffer, uint32_t* sink) {
  return Best([&] { return LibmdRun(buffer, sink); });
}

// Every form's lanes against libmd's digests of the same buffers, before any timing.
bool FormsAgree(const std::vector<std::vector<uint8_t>>& buffers) {
  for (vk::Md5LanesForm form :
       {vk::Md5LanesForm::kScalar, vk::Md5LanesForm::kAvx2, vk::Md5LanesForm::kAvx512}) {
    if (!vk::Md5LanesFormAvailable(form)) continue;
    for (int i = 0; i < vk::kMd5MaxLanes; ++i) {
      vk::Md5Lane lane;
      vk::Md5LaneInit(&lane);
      vk::Md5Lane* ptr = &lane;
      const uint8_t* data = buffers[i].data();
      const size_t blocks = buffers[i].size() / vk::kMd5BlockSize - 1;
      uint8_t got[16];
      uint8_t want[16];
      vk::Md5LanesUpdate(form, &ptr, &data, 1, blocks);
      vk::Md5LaneFinal(lane, data + blocks * vk::kMd5BlockSize, vk::kMd5BlockSize, got);
      MD5_CTX ctx;
      MD5Init(&ctx);
      MD5Update(&ctx, buffers[i].data(), buffers[i].size());
      MD5Final(want, &ctx);
      if (std::memcmp(got, want, 16) != 0) {
        std::printf("MISMATCH: %s, lane %d\n", vk::Md5LanesFormName(form), i);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main() {
  std::mt19937 random(1321);
  uint32_t sink = 0;
  std::printf("fast form: %s\n", vk::Md5LanesFormName(vk::Md5LanesFastForm()));
  for (size_t size : {size_t{4} << 20, size_t{32} << 10}) {
    std::vector<std::vector<uint8_t>> buffers(vk::kMd5MaxLanes, std::vector<uint8_t>(size));
    for (auto& buffer : buffers)
      for (auto& b : buffer) b = static_cast<uint8_t>(random());
    if (!FormsAgree(buffers)) return 1;
    std::printf("\n16 x %zu KB (%s), GB/s of all live lanes together\n", size >> 10,
                size >= (size_t{1} << 20) ? "in memory" : "in cache");
    std::printf("  libmd MD5Update, one buffer: %.2f\n", LibmdGigabytes(buffers[0], &sink));
    std::printf("  libmd MD5Transform, one buffer: %.2f\n",
                Best([&] { return LibmdTransformRun(buffers[0], &sink); }));
    std::printf("  %-28s %7s %7s %7s %7s %7s\n", "form", "1", "2", "4", "8", "16");
    for (vk::Md5LanesForm form :
         {vk::Md5LanesForm::kScalar, vk::Md5LanesForm::kAvx2, vk::Md5LanesForm::kAvx512}) {
      if (!vk::Md5LanesFormAvailable(form)) {
        std::printf("  %-28s not available\n", vk::Md5LanesFormName(form));
        continue;
      }
      std::printf("  %-28s", vk::Md5LanesFormName(form));
      for (int live : {1, 2, 4, 8, 16})
        std::printf(" %7.2f", LanesGigabytes(form, buffers, live, &sink));
      std::printf("\n");
    }
  }
  // What each call costs beyond its blocks: all lanes live, few blocks a call (in cache).
  std::vector<std::vector<uint8_t>> buffers(vk::kMd5MaxLanes,
                                            std::vector<uint8_t>(size_t{32} << 10, 0x5A));
  std::printf("\n16 live lanes, blocks per call (in cache), GB/s\n");
  std::printf("  %-28s %7s %7s %7s %7s %7s\n", "form", "1", "2", "4", "16", "512");
  for (vk::Md5LanesForm form : {vk::Md5LanesForm::kAvx2, vk::Md5LanesForm::kAvx512}) {
    if (!vk::Md5LanesFormAvailable(form)) continue;
    std::printf("  %-28s", vk::Md5LanesFormName(form));
    for (size_t blocks : {1, 2, 4, 16, 512})
      std::printf(" %7.2f", LanesGigabytes(form, buffers, vk::kMd5MaxLanes, &sink, blocks));
    std::printf("\n");
  }
  return sink == 0x12345678u ? 2 : 0;  // keeps the results alive
}
