#include "database/attribute_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/crc32.h"

namespace vk {

namespace {

constexpr char kMagic[8] = {'V', 'R', 'K', 'A', 'T', 'T', 'R', 26};
constexpr uint16_t kVersion = 1;

enum Tag : uint8_t {
  kKind = 1,
  kLinkTarget = 2,
  kMode = 3,
  kOwner = 4,
  kGroup = 5,
  kCapability = 6,
  kSha256 = 7,
};

uint64_t GetLe(std::string_view bytes, size_t at, int n) {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i)
    value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// Fields go through a small stack buffer and into the body in one append each: a
// database's million records are built in well under a second.
char* PutLe(char* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *out++ = static_cast<char>(value >> (8 * i));
  return out;
}

char* PutFieldHead(char* out, Tag tag, size_t length) {
  *out++ = static_cast<char>(tag);
  return PutLe(out, length, 4);
}

char* PutWord(char* out, Tag tag, uint32_t value) {
  return PutLe(PutFieldHead(out, tag, 4), value, 4);
}

void PutField(std::string* out, Tag tag, std::string_view data) {
  char head[5];
  out->append(head, PutFieldHead(head, tag, data.size()));
  out->append(data);
}

}  // namespace

uint32_t AttributeBodyCrc(std::string_view body) {
  return Crc32UpdateLong(kCrc32Initial, body.data(), body.size()) ^ 0xFFFFFFFFu;
}

// The header's place is kept at the front, so that the finished file is the body itself.
AttributeFileBuilder::AttributeFileBuilder() : body_(kAttributeHeaderSize, '\0') {}

void AttributeFileBuilder::Reserve(size_t entries) {
  // Size, name length, kind, mode, owner and group are 42 bytes beside the name; room
  // reserved and never written costs no memory, growing the body costs copies.
  body_.reserve(kAttributeHeaderSize + entries * (42 + 96));
}

void AttributeFileBuilder::Add(std::string_view name, const EntryAttributes& attributes) {
  const FileAttributes& file = attributes.file;
  const size_t at = body_.size();
  char fixed[8];
  // The record's size goes in front once the record is there.
  body_.append(fixed, PutLe(PutLe(fixed, 0, 4), name.size(), 4));
  body_.append(name);
  char words[6 + 3 * 9];
  char* end = PutFieldHead(words, kKind, 1);
  *end++ = file.link ? '\1' : '\0';
  if (file.link) {
    body_.append(words, end);
    PutField(&body_, kLinkTarget, file.link_target);
    end = words;
  }
  end = PutWord(end, kMode, file.mode);
  end = PutWord(end, kOwner, file.uid);
  end = PutWord(end, kGroup, file.gid);
  body_.append(words, end);
  if (!file.capability.empty()) PutField(&body_, kCapability, file.capability);
  if (attributes.has_sha256)
    PutField(&body_, kSha256,
             std::string_view(reinterpret_cast<const char*>(attributes.sha256.data()), 32));
  PutLe(&body_[at], body_.size() - at - 4, 4);
  ++count_;
}

std::string AttributeFileBuilder::Finish() {
  const std::string_view body = std::string_view(body_).substr(kAttributeHeaderSize);
  char* out = std::copy(std::begin(kMagic), std::end(kMagic), body_.data());
  out = PutLe(out, kVersion, 2);
  out = PutLe(out, kAttributeHeaderSize, 2);
  out = PutLe(out, count_, 4);
  out = PutLe(out, body.size(), 8);
  out = PutLe(out, AttributeBodyCrc(body), 4);
  PutLe(out, 0, 4);
  return std::move(body_);
}

namespace {

// One record after its size word: the name and the fields. False for one that does not
// parse whole.
bool ParseRecord(std::string_view record, std::string_view* name, EntryAttributes* attributes) {
  if (record.size() < 4) return false;
  const uint64_t name_length = GetLe(record, 0, 4);
  if (name_length == 0 || name_length > record.size() - 4) return false;
  *name = record.substr(4, name_length);
  for (size_t f = 4 + name_length; f < record.size();) {
    if (record.size() - f < 5) return false;
    const uint8_t tag = static_cast<uint8_t>(record[f]);
    const uint64_t length = GetLe(record, f + 1, 4);
    f += 5;
    if (length > record.size() - f) return false;
    const std::string_view data = record.substr(f, length);
    f += length;
    const auto word = [&data](uint32_t* value) {
      if (data.size() != 4) return false;
      *value = static_cast<uint32_t>(GetLe(data, 0, 4));
      return true;
    };
    switch (tag) {
      case kKind:
        if (data.size() != 1 || static_cast<uint8_t>(data[0]) > 1) return false;
        attributes->file.link = data[0] == 1;
        break;
      case kLinkTarget:
        attributes->file.link_target.assign(data);
        break;
      case kMode:
        if (!word(&attributes->file.mode)) return false;
        break;
      case kOwner:
        if (!word(&attributes->file.uid)) return false;
        break;
      case kGroup:
        if (!word(&attributes->file.gid)) return false;
        break;
      case kCapability:
        attributes->file.capability.assign(data);
        break;
      case kSha256:
        if (data.size() != 32) return false;
        attributes->has_sha256 = true;
        std::memcpy(attributes->sha256.data(), data.data(), 32);
        break;
      default:
        break;  // a later version's field
    }
  }
  return true;
}

}  // namespace

AttributeFileParser::AttributeFileParser(Each each) : each_(std::move(each)) {}

bool AttributeFileParser::Feed(std::string_view bytes) {
  while (ok_ && !bytes.empty()) {
    if (!header_read_) {
      // The header whole first; a longer one (a later version's) is skipped past its
      // known part.
      const size_t want = kAttributeHeaderSize - std::min(pending_.size(), kAttributeHeaderSize);
      if (want > 0) {
        const size_t take = std::min(want, bytes.size());
        pending_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (pending_.size() < kAttributeHeaderSize) return true;
        if (!ReadHeader()) return ok_ = false;
      }
      const size_t skip = std::min<uint64_t>(header_left_, bytes.size());
      header_left_ -= skip;
      bytes.remove_prefix(skip);
      if (header_left_ > 0) return true;
      header_read_ = true;
      pending_.clear();
      continue;
    }
    if (bytes.size() > body_size_ - body_seen_) return ok_ = false;  // past the body's end
    crc_ = Crc32UpdateLong(crc_, bytes.data(), bytes.size());
    body_seen_ += bytes.size();
    // Whole records straight from the bytes given; a record cut at their end waits in
    // pending_ for the rest.
    while (ok_ && !bytes.empty()) {
      if (!pending_.empty() || bytes.size() < 4) {
        const size_t need =
            pending_.size() < 4 ? 4 - pending_.size() : 4 + GetLe(pending_, 0, 4) - pending_.size();
        const size_t take = std::min(need, bytes.size());
        pending_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (pending_.size() == 4 && !CheckSize(GetLe(pending_, 0, 4))) return ok_ = false;
        if (pending_.size() >= 4 && pending_.size() == 4 + GetLe(pending_, 0, 4)) {
          if (!Record(std::string_view(pending_).substr(4))) return ok_ = false;
          pending_.clear();
        }
        continue;
      }
      const uint64_t size = GetLe(bytes, 0, 4);
      if (!CheckSize(size)) return ok_ = false;
      if (bytes.size() - 4 < size) {
        pending_.assign(bytes);
        bytes = {};
        break;
      }
      if (!Record(bytes.substr(4, size))) return ok_ = false;
      bytes.remove_prefix(4 + size);
    }
  }
  return ok_;
}

bool AttributeFileParser::ReadHeader() {
  const std::string_view header = pending_;
  if (std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) return false;
  if (GetLe(header, 8, 2) != kVersion) return false;
  const uint64_t header_size = GetLe(header, 10, 2);
  if (header_size < kAttributeHeaderSize) return false;
  header_left_ = header_size - kAttributeHeaderSize;
  count_ = GetLe(header, 12, 4);
  body_size_ = GetLe(header, 16, 8);
  want_crc_ = static_cast<uint32_t>(GetLe(header, 24, 4));
  return true;
}

bool AttributeFileParser::CheckSize(uint64_t size) const {
  // Room for the name's length at least, and no record past the count. One that runs
  // past the body's end waits for bytes that never come, and Finish refuses it.
  return size >= 4 && records_ < count_;
}

bool AttributeFileParser::Record(std::string_view record) {
  std::string_view name;
  EntryAttributes attributes;
  if (!ParseRecord(record, &name, &attributes)) return false;
  if (records_ > 0 && name <= last_) return false;
  last_.assign(name);
  ++records_;
  each_(name, std::move(attributes));
  return true;
}

bool AttributeFileParser::Finish() {
  return ok_ && header_read_ && pending_.empty() && body_seen_ == body_size_ &&
         records_ == count_ && (crc_ ^ 0xFFFFFFFFu) == want_crc_;
}

bool ParseAttributeFile(std::string_view bytes, const AttributeFileParser::Each& each) {
  AttributeFileParser parser(each);
  return parser.Feed(bytes) && parser.Finish();
}

}  // namespace vk
