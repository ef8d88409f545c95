// The attribute file beside a drive's database (VRKDB_C.ATR): for the entries of the
// database, keyed by the same names, what the host says of each file beyond its content
// (platform/file_attributes.h) and, on request, its SHA-256. The database file keeps its
// layout, which other programs and earlier versions read; this file is ours.
//
// Layout (little-endian):
//   header, 32 bytes: the magic "VRKATTR" and byte 26; u16 version (1); u16 header size
//     (32); u32 entry count; u64 body size; u32 CRC-32 of the body; u32 0.
//   body: entry count records, names strictly ascending as in the database, each
//     u32 size of the rest of the record, u32 name length, the name's bytes, then fields
//     up to the record's end, each u8 tag, u32 length, that many bytes:
//       1 kind (u8: 0 a regular file, 1 a link to one)   2 the link's text
//       3 mode (u32, the bits of kModeBits)               4 owner id (u32)
//       5 group id (u32)                                  6 security.capability bytes
//       7 SHA-256 (32 bytes)
//     A field of a tag this version does not know is skipped by its length, so later
//     fields need no new file; a record without field 6 has no capabilities.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/crc32.h"
#include "engine/entry_attributes.h"

namespace vk {

inline constexpr size_t kAttributeHeaderSize = 32;

// Builds the file's bytes, one entry after the other in the database's order.
class AttributeFileBuilder {
 public:
  AttributeFileBuilder();
  // Room for about that many entries.
  void Reserve(size_t entries);
  void Add(std::string_view name, const EntryAttributes& attributes);
  // The whole file: header and body. The builder is spent.
  std::string Finish();
  uint32_t count() const { return count_; }

 private:
  std::string body_;
  uint32_t count_ = 0;
};

// The CRC-32 of a body as the header carries it.
uint32_t AttributeBodyCrc(std::string_view body);

// Reads an attribute file as its bytes come, piece by piece, so that the file is never
// held whole: each entry goes to `each` in order once its record is complete. Whether
// the file was whole (its size, count and CRC-32) is known only at its end: an entry
// handed on is the file's only once Finish says so.
class AttributeFileParser {
 public:
  using Each = std::function<void(std::string_view name, EntryAttributes attributes)>;
  explicit AttributeFileParser(Each each);
  // The file's next bytes. False once they can be no whole attribute file of this
  // version: a wrong header, a record running past its end or past the count, names not
  // strictly ascending, bytes past the body.
  bool Feed(std::string_view bytes);
  // True when everything fed was one whole file.
  [[nodiscard]] bool Finish();

 private:
  bool ReadHeader();
  bool CheckSize(uint64_t size) const;
  bool Record(std::string_view record);

  Each each_;
  bool ok_ = true;
  bool header_read_ = false;
  uint64_t header_left_ = 0;  // header bytes past the known 32 still to skip
  uint64_t count_ = 0;
  uint64_t body_size_ = 0;
  uint32_t want_crc_ = 0;
  uint32_t crc_ = kCrc32Initial;
  uint64_t body_seen_ = 0;
  uint64_t records_ = 0;
  std::string pending_;  // the header, or a record, not yet whole
  std::string last_;     // the name before
};

// Hands every entry of a file's bytes to `each` in order. False for bytes that are no
// whole attribute file of this version: a cut or flipped file, a count or size that does
// not match, a record running past its end, names not strictly ascending. Entries may
// have been handed on before it is known: the caller drops them then.
[[nodiscard]] bool ParseAttributeFile(std::string_view bytes,
                                      const AttributeFileParser::Each& each);

}  // namespace vk
