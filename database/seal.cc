/*
 * Converts a drive's seal between SealContents and a fixed-size block of bytes, and writes and
 * reads that block as a file. EncodeSeal lays out a header and two slots and, given a key, adds an
 * HMAC over everything before it. DecodeSeal checks the layout first, then the slot combination,
 * and the key last, so kKey is returned only for a block that is otherwise well formed.
 * ReadSealFile only fetches bytes; its caller passes them to DecodeSeal to learn whether they are
 * a seal.
 */
#include "database/seal.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/env.h"

namespace vk {
namespace {

// The layout in bytes: magic at 0, version at 8, drive at 10, flags at 11, zeros from 12 to 15,
// slots at 16 and 72, HMAC from 128 to 159.
constexpr unsigned char kMagic[8] = {'V', 'R', 'K', 'S', 'E', 'A', 'L', 0x1A};
constexpr uint8_t kFlagKeyed = 0x01;
constexpr uint8_t kFlagSaving = 0x02;
constexpr size_t kSlotOffset = 16;
constexpr size_t kSlotBytes = 56;
constexpr size_t kMacOffset = kSlotOffset + 2 * kSlotBytes;
static_assert(kMacOffset + 32 == kSealFileBytes);

void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Starts at the highest byte, so the result does not depend on the host's byte order: 2, 1, 0, 0
// gives 258.
uint32_t Get32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t Get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Clearing the slot first matters: GetSlot refuses one whose bytes 4 to 7 are not zero, or one
// without a file that has anything after its kind.
void PutSlot(unsigned char* p, const SealSlot& slot) {
  std::memset(p, 0, kSlotBytes);
  Put32(p, static_cast<uint32_t>(slot.kind));
  if (slot.kind != SlotKind::kFile) return;
  Put64(p + 8, slot.file.length);
  Put64(p + 16, slot.file.records);
  std::memcpy(p + 24, slot.file.sha256.data(), 32);
}

bool AllZero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The kind is compared with the known ones before it is cast to SlotKind. A refused slot may
// already be partly filled in, so callers must not use it after false.
bool GetSlot(const unsigned char* p, SealSlot* slot) {
  const uint32_t kind = Get32(p);
  if (Get32(p + 4) != 0) return false;
  if (kind == static_cast<uint32_t>(SlotKind::kFile)) {
    slot->kind = SlotKind::kFile;
    slot->file.length = Get64(p + 8);
    slot->file.records = Get64(p + 16);
    std::memcpy(slot->file.sha256.data(), p + 24, 32);
    return true;
  }
  if (kind != static_cast<uint32_t>(SlotKind::kUnused) &&
      kind != static_cast<uint32_t>(SlotKind::kNoFile))
    return false;
  slot->kind = static_cast<SlotKind>(kind);
  slot->file = SealedFile{};
  return AllZero(p + 8, kSlotBytes - 8);
}

}  // namespace

std::string EncodeSeal(const SealContents& seal, std::string_view key) {
  unsigned char bytes[kSealFileBytes] = {};
  std::memcpy(bytes, kMagic, sizeof kMagic);
  Put16(bytes + 8, kSealVersion);
  bytes[10] = static_cast<unsigned char>(seal.drive);
  bytes[11] =
      static_cast<unsigned char>((key.empty() ? 0 : kFlagKeyed) | (seal.saving ? kFlagSaving : 0));
  PutSlot(bytes + kSlotOffset, seal.first);
  PutSlot(bytes + kSlotOffset + kSlotBytes, seal.second);
  if (!key.empty()) {
    // The HMAC covers the flags and both slots, so it has to be computed after they are in place.
    Digest256 mac;
    // A failed HMAC leaves zeros, which no key proves: the seal then does not match.
    (void)HmacSha256(key, bytes, kMacOffset, &mac);
    std::memcpy(bytes + kMacOffset, mac.data(), mac.size());
  }
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// *seal is written only with kOk; until then the contents are gathered in a local copy.
SealDecode DecodeSeal(std::string_view text, char drive, std::string_view key, SealContents* seal) {
  if (text.size() != kSealFileBytes) return SealDecode::kDamaged;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || Get16(bytes + 8) != kSealVersion ||
      bytes[10] != static_cast<unsigned char>(drive) ||
      (bytes[11] & ~(kFlagKeyed | kFlagSaving)) != 0 || Get32(bytes + 12) != 0)
    return SealDecode::kDamaged;
  const bool keyed = (bytes[11] & kFlagKeyed) != 0;
  SealContents read;
  read.drive = drive;
  read.saving = (bytes[11] & kFlagSaving) != 0;
  if (!GetSlot(bytes + kSlotOffset, &read.first) ||
      !GetSlot(bytes + kSlotOffset + kSlotBytes, &read.second))
    return SealDecode::kDamaged;
  // What a save writes: finished, slot 1 a file and slot 2 unused; under way, slot 2 a
  // file and slot 1 anything.
  if (read.saving ? read.second.kind != SlotKind::kFile
                  : read.first.kind != SlotKind::kFile || read.second.kind != SlotKind::kUnused)
    return SealDecode::kDamaged;
  // Without the keyed flag nothing would check these 32 bytes, so they must be zero.
  if (!keyed && !AllZero(bytes + kMacOffset, 32)) return SealDecode::kDamaged;
  // Refuses both mismatches: a keyed seal when no key is given, and an unkeyed one when a key is
  // given.
  if (keyed != !key.empty()) return SealDecode::kKey;
  if (keyed) {
    Digest256 expected, stored;
    if (!HmacSha256(key, bytes, kMacOffset, &expected)) return SealDecode::kKey;
    std::memcpy(stored.data(), bytes + kMacOffset, stored.size());
    if (!SameDigest(expected, stored)) return SealDecode::kKey;
  }
  *seal = read;
  return SealDecode::kOk;
}

int WriteSealFile(std::string_view system_path, const SealContents& seal, std::string_view key) {
  AtomicFileWriter out(system_path, Env::Get(), kPrivateFileMode);
  if (out.status() != 0) return out.status();
  if (const int e = out.Write(EncodeSeal(seal, key)); e != 0) return e;
  return out.Commit();
}

// A file that is too short still gives 0 and its bytes; DecodeSeal then finds the wrong size and
// calls it damaged.
int ReadSealFile(std::string_view system_path, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<ReadableFile> file;
  if (const int e = Env::Get().OpenForRead(system_path, &file); e != 0) return e;
  // One byte more than a seal holds tells a file that is too long.
  char buffer[kSealFileBytes + 1];
  size_t have = 0;
  // A read may give fewer bytes than asked for, so this goes on until the file ends or all 161
  // bytes are filled.
  while (have < sizeof buffer) {
    size_t got = 0;
    if (const int e = file->Read(buffer + have, sizeof buffer - have, &got); e != 0) return e;
    if (got == 0) break;
    have += got;
  }
  (void)file->Close();
  if (have > kSealFileBytes) return EFBIG;
  bytes->assign(buffer, have);
  return 0;
}

}  // namespace vk
