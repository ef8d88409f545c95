// The seal of a database file: a small file beside VRKDB_<drive>.DAT that names the
// database as Varkolen last wrote it (its length, record count and SHA-256), so that a
// file cut, flipped or edited by hand is told at the next load. With a key the seal
// also carries an HMAC-SHA-256 over all of it, which nobody without the key can make.
//
// VRKDB_<drive>.SEA, 160 bytes, little-endian:
//
//   0    8  magic "VRKSEAL" and 0x1A
//   8    2  version, 1
//   10   1  the drive letter, A to Z
//   11   1  flags: 0x01 keyed (the HMAC is set), 0x02 a save is under way
//   12   4  reserved, 0
//   16  56  slot 1
//   72  56  slot 2
//   128 32  HMAC-SHA-256 of bytes 0-127 under the key; zeros when not keyed
//
// A slot: kind (4; 0 unused, 1 a database file, 2 no database file), reserved (4, 0),
// the file's length in bytes (8), its record count (8) and the SHA-256 of its bytes
// (32); an unused slot and the numbers of a "no file" slot are all zero.
//
// A finished save leaves slot 1 naming the file it wrote, slot 2 unused. A save
// writes, before it puts its database in place, a seal with flag 0x02 whose slot 1
// names what the file was (or is unused when that was not trusted) and slot 2 what it
// becomes; the database is then renamed into place and the finished seal written. A
// save killed anywhere leaves a database that one of the slots names, never a false
// "changed outside".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sha256.h"

namespace vk {

inline constexpr size_t kSealFileBytes = 160;
inline constexpr uint16_t kSealVersion = 1;

// A database file as a seal names it.
struct SealedFile {
  uint64_t length = 0;
  uint64_t records = 0;
  Digest256 sha256{};
  bool operator==(const SealedFile& other) const {
    return length == other.length && records == other.records && SameDigest(sha256, other.sha256);
  }
};

enum class SlotKind : uint32_t { kUnused = 0, kFile = 1, kNoFile = 2 };

struct SealSlot {
  SlotKind kind = SlotKind::kUnused;
  SealedFile file;  // kFile only
};

struct SealContents {
  char drive = 'C';
  bool saving = false;  // slot 1: what the file was; slot 2: what the save writes
  SealSlot first;
  SealSlot second;
};

// The seal file's bytes; keyed when the key is not empty.
std::string EncodeSeal(const SealContents& seal, std::string_view key);

enum class SealDecode {
  kOk,
  kDamaged,  // not a seal of this version and drive: wrong size, magic, fields
  kKey,      // the HMAC does not prove the key: a wrong key, a keyed seal read
             // without a key, or an unkeyed seal where a key is given
};
SealDecode DecodeSeal(std::string_view bytes, char drive, std::string_view key, SealContents* seal);

// Writes a seal file the way the database is written: a private temporary file,
// flushed, renamed over the old one. Returns 0 or errno.
[[nodiscard]] int WriteSealFile(std::string_view system_path, const SealContents& seal,
                                std::string_view key);

// Reads a seal file. 0, or errno (ENOENT when there is none; EFBIG for a file larger
// than any seal, which is then not read on).
[[nodiscard]] int ReadSealFile(std::string_view system_path, std::string* bytes);

}  // namespace vk
