#include "md5/md5_lanes.h"

#include <gtest/gtest.h>
#include <md5.h>  // libmd, the reference

#include <array>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace vk {
namespace {

using Digest = std::array<uint8_t, 16>;

std::string Hex(const Digest& d) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

Digest LibmdDigest(const uint8_t* p, size_t n) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, p, n);
  Digest d;
  MD5Final(d.data(), &ctx);
  return d;
}

// A message that starts `offset` bytes into its storage, so that lanes read from
// addresses of every alignment.
struct Message {
  std::vector<uint8_t> storage;
  size_t offset = 0;
  size_t size = 0;
  const uint8_t* data() const { return storage.data() + offset; }
};

Message MakeMessage(std::mt19937& random, size_t size, size_t offset) {
  Message m;
  m.storage.resize(offset + size + 1);
  for (auto& b : m.storage) b = static_cast<uint8_t>(random());
  m.offset = offset;
  m.size = size;
  return m;
}

Message TextMessage(const char* text, size_t offset) {
  Message m;
  m.size = std::strlen(text);
  m.offset = offset;
  m.storage.assign(offset, 0xEE);
  m.storage.insert(m.storage.end(), text, text + m.size);
  return m;
}

// Digests message i in lane i as a caller feeding several files would: each call takes
// the next block count from `pattern` (which holds a 1, so every lane finishes) and
// passes only the lanes that still have that many whole blocks; the others are null for
// that call. Odd lanes leave their last `tail_blocks` whole blocks to Md5LaneFinal.
std::vector<Digest> LaneDigests(Md5LanesForm form, const std::vector<Message>& messages,
                                const std::vector<size_t>& pattern, size_t tail_blocks) {
  const int count = static_cast<int>(messages.size());
  std::vector<Md5Lane> lanes(count);
  std::vector<size_t> done(count, 0);
  std::vector<size_t> stop(count);
  for (int i = 0; i < count; ++i) {
    Md5LaneInit(&lanes[i]);
    const size_t whole = messages[i].size / kMd5BlockSize;
    stop[i] = (whole - (i % 2 ? std::min(whole, tail_blocks) : 0)) * kMd5BlockSize;
  }
  for (size_t turn = 0;; ++turn) {
    bool left = false;
    for (int i = 0; i < count; ++i) left = left || done[i] < stop[i];
    if (!left) break;
    const size_t blocks = pattern[turn % pattern.size()];
    Md5Lane* lane_ptrs[kMd5MaxLanes] = {};
    const uint8_t* data[kMd5MaxLanes] = {};
    for (int i = 0; i < count; ++i) {
      lane_ptrs[i] = &lanes[i];
      if (stop[i] - done[i] >= blocks * kMd5BlockSize) data[i] = messages[i].data() + done[i];
    }
    Md5LanesUpdate(form, lane_ptrs, data, count, blocks);
    for (int i = 0; i < count; ++i)
      if (data[i]) done[i] += blocks * kMd5BlockSize;
  }
  std::vector<Digest> digests(count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(lanes[i].bytes, done[i]) << "lane " << i;
    Md5LaneFinal(lanes[i], messages[i].data() + done[i], messages[i].size - done[i],
                 digests[i].data());
  }
  return digests;
}

const char* FormTestName(Md5LanesForm form) {
  switch (form) {
    case Md5LanesForm::kScalar:
      return "Scalar";
    case Md5LanesForm::kAvx2:
      return "Avx2";
    case Md5LanesForm::kAvx512:
      return "Avx512";
  }
  return "Unknown";
}

// Every form this processor has; the others skip and say so.
class Md5LanesTest : public ::testing::TestWithParam<Md5LanesForm> {
 protected:
  void SetUp() override {
    if (!Md5LanesFormAvailable(GetParam()))
      GTEST_SKIP() << Md5LanesFormName(GetParam()) << " is not available on this processor";
  }
};

TEST_P(Md5LanesTest, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  std::vector<Message> messages;
  for (size_t i = 0; i < std::size(cases); ++i) messages.push_back(TextMessage(cases[i].text, i));
  // The suite's last two messages have one whole block: through the lanes in even lanes,
  // all in Md5LaneFinal in odd ones.
  const std::vector<Digest> digests = LaneDigests(GetParam(), messages, {1}, 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Hex(digests[i]), cases[i].digest) << '"' << cases[i].text << '"';
}

TEST_P(Md5LanesTest, EachLaneGivesLibmdsDigestOfItsMessage) {
  const size_t sizes[kMd5MaxLanes] = {0,   1,   55,  56,  63,   64,   65,          119,
                                      120, 127, 128, 129, 1000, 4096, 64 * 97 + 7, 300001};
  struct Case {
    const char* what;
    std::vector<size_t> pattern;
    size_t tail_blocks;
  };
  const Case cases[] = {
      {"one block a call", {1}, 0},
      {"changing block counts", {5, 1, 3, 2}, 0},
      {"the large lane mostly in one call", {4600, 64, 1}, 0},
      {"whole blocks left to the final", {3, 1}, 2},
  };
  std::mt19937 random(1321);
  std::vector<Message> messages;
  for (int i = 0; i < kMd5MaxLanes; ++i)
    messages.push_back(MakeMessage(random, sizes[i], static_cast<size_t>(i * 5) % 16));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All sixteen lanes, and fewer than one group of the wide forms: the call's count
    // need not be a multiple of the width.
    for (int count : {16, 15, 9, 7, 1}) {
      SCOPED_TRACE(count);
      // The last `count` messages, so that the large one is always among them.
      const std::vector<Message> some(messages.end() - count, messages.end());
      const std::vector<Digest> digests = LaneDigests(GetParam(), some, c.pattern, c.tail_blocks);
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(Hex(digests[i]), Hex(LibmdDigest(some[i].data(), some[i].size)))
            << "message of " << some[i].size << " bytes";
    }
  }
}

// From arbitrary states (not only the initial one) the live lanes end as libmd's block
// function leaves them; lanes whose data is null, and lanes at count and above, keep
// every byte, and a null lane's pointer is never followed.
TEST_P(Md5LanesTest, LiveLanesMatchScalarAndTheOthersStayUntouched) {
  struct Case {
    int count;
    uint32_t null_lanes;  // bit i: data[i] is null
  };
  const Case cases[] = {
      {16, 0}, {16, 0x8421}, {16, 0xFFFE}, {16, 0x7FFF}, {16, 0x00FF}, {15, 0x0002}, {9, 0x0100},
      {9, 0},  {7, 0x0041},  {1, 0},       {16, 0xFF00}, {12, 0x00FF}, {16, 0xFFFF}, {0, 0},
  };
  constexpr size_t kBlocks = 3;
  std::mt19937 random(64);
  std::vector<Message> data;
  for (int i = 0; i < kMd5MaxLanes; ++i)
    data.push_back(MakeMessage(random, kBlocks * kMd5BlockSize, static_cast<size_t>(i) % 8));
  Md5Lane start[kMd5MaxLanes];
  for (Md5Lane& lane : start) {
    for (uint32_t& word : lane.abcd) word = static_cast<uint32_t>(random());
    lane.bytes = (static_cast<uint64_t>(random()) << 6) | (uint64_t{1} << 40);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "count " << c.count << ", null lanes 0x" << std::hex << c.null_lanes);
    Md5Lane lanes[kMd5MaxLanes];
    Md5Lane expected[kMd5MaxLanes];
    std::memcpy(lanes, start, sizeof lanes);
    std::memcpy(expected, start, sizeof expected);
    Md5Lane* ptrs[kMd5MaxLanes];
    const uint8_t* blocks[kMd5MaxLanes];
    for (int i = 0; i < kMd5MaxLanes; ++i) {
      const bool null = (c.null_lanes >> i) & 1;
      blocks[i] = null ? nullptr : data[i].data();
      ptrs[i] = null ? nullptr : &lanes[i];
      if (i < c.count && !null) {
        for (size_t b = 0; b < kBlocks; ++b)
          MD5Transform(expected[i].abcd, blocks[i] + b * kMd5BlockSize);
        expected[i].bytes += kBlocks * kMd5BlockSize;
      }
    }
    Md5LanesUpdate(GetParam(), ptrs, blocks, c.count, kBlocks);
    for (int i = 0; i < kMd5MaxLanes; ++i) {
      const bool live = i < c.count && blocks[i] != nullptr;
      EXPECT_EQ(0, std::memcmp(&lanes[i], live ? &expected[i] : &start[i], sizeof lanes[i]))
          << "lane " << i << (live ? " (live)" : " (left alone)");
      if (live) {
        EXPECT_EQ(lanes[i].bytes, start[i].bytes + kBlocks * kMd5BlockSize) << "lane " << i;
        EXPECT_NE(0, std::memcmp(lanes[i].abcd, start[i].abcd, sizeof lanes[i].abcd));
      }
    }
  }
}

}  // namespace

// Names the form in the test list instead of its bytes.
void PrintTo(Md5LanesForm form, std::ostream* os) { *os << FormTestName(form); }

namespace {

INSTANTIATE_TEST_SUITE_P(Forms, Md5LanesTest,
                         ::testing::Values(Md5LanesForm::kScalar, Md5LanesForm::kAvx2,
                                           Md5LanesForm::kAvx512),
                         [](const ::testing::TestParamInfo<Md5LanesForm>& info) {
                           return FormTestName(info.param);
                         });

TEST(Md5Lanes, FastFormIsAvailableAndGivesTheSameDigests) {
  const Md5LanesForm fast = Md5LanesFastForm();
  ASSERT_TRUE(Md5LanesFormAvailable(fast)) << Md5LanesFormName(fast);
  std::mt19937 random(5);
  std::vector<Message> messages;
  for (int i = 0; i < kMd5MaxLanes; ++i)
    messages.push_back(MakeMessage(random, 640 + static_cast<size_t>(i) * 70, 0));
  // The overload without a form digests as the fast form does.
  Md5Lane lanes[kMd5MaxLanes];
  Md5Lane* ptrs[kMd5MaxLanes];
  const uint8_t* data[kMd5MaxLanes];
  for (int i = 0; i < kMd5MaxLanes; ++i) {
    Md5LaneInit(&lanes[i]);
    ptrs[i] = &lanes[i];
    data[i] = messages[i].data();
  }
  Md5LanesUpdate(ptrs, data, kMd5MaxLanes, 10);
  for (int i = 0; i < kMd5MaxLanes; ++i) {
    Digest d;
    Md5LaneFinal(lanes[i], data[i] + 640, messages[i].size - 640, d.data());
    EXPECT_EQ(Hex(d), Hex(LibmdDigest(data[i], messages[i].size))) << "lane " << i;
  }
}

}  // namespace
}  // namespace vk
