// One file of a drive database: its name, the values saved for it, the values read
// from the file now, and the result of comparing the two. Only ComputeCurrent reads the
// file; every query answers from what the last read (or TakeCurrent) gave, so asking
// never reads a file, nor tells a failure again.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entry_attributes.h"
#include "engine/values_record.h"
#include "platform/env.h"

namespace vk {

class ChecksumReader;
class EventSem;
class ReadableFile;

// Records longer than this never come from a database file. Names are as long as
// kMaxNameLength (platform/env.h) lets them be; a reader of the old 255-character bound
// refuses a file with a longer name whole, as it would any damaged file.
// Largest file record: name length, the name bytes, the 32-byte values block.
inline constexpr size_t kMaxRecordBytes = 4 + kMaxNameLength + kValuesRecordSize;

// A 32-bit word of the database file (little-endian).
inline uint32_t LoadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Sequential, buffered reader of a database file, so that records of a few dozen
// bytes do not cost one host read each.
class DatabaseReader {
 public:
  explicit DatabaseReader(ReadableFile& file);
  ~DatabaseReader();
  DatabaseReader(const DatabaseReader&) = delete;
  DatabaseReader& operator=(const DatabaseReader&) = delete;
  // Reads up to n bytes; fewer only at the end of the file. Returns 0 or errno.
  [[nodiscard]] int Read(void* data, size_t n, size_t* got);
  // The host error number of the read that failed; 0 while none has.
  int error() const { return error_; }

 private:
  static constexpr size_t kBufferSize = 65536;

  ReadableFile& file_;
  std::unique_ptr<char[]> buffer_;  // on the heap: readers run on small thread stacks
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

enum class RecordResult {
  kOk,         // one record read
  kEnd,        // no bytes were left
  kMalformed,  // name length over kMaxNameLength, values length below 4 or over 32, or cut short
  kIoError,    // the host read failed
};

// The pieces of a file's attributes that differ between the saved and the current ones.
inline constexpr uint32_t kModeChanged = 0x01;
inline constexpr uint32_t kOwnerChanged = 0x02;
inline constexpr uint32_t kGroupChanged = 0x04;
inline constexpr uint32_t kTypeChanged = 0x08;  // a file and a link, or another link text
inline constexpr uint32_t kCapabilitiesChanged = 0x10;

class FileEntry {
 public:
  // An entry lives on the heap with its name in the same allocation: a million entries
  // of a drive are a million allocations, not two million, and the name lies beside
  // the values.
  static std::unique_ptr<FileEntry> Make(std::string_view name, bool use_md5);
  // Reads the next file record into a new entry: name and saved values, no current ones.
  // *entry is set only with kOk.
  static RecordResult ReadRecord(DatabaseReader& in, bool use_md5,
                                 std::unique_ptr<FileEntry>* entry);
  ~FileEntry();
  FileEntry(const FileEntry&) = delete;
  FileEntry& operator=(const FileEntry&) = delete;
  // Frees what Make allocated.
  static void operator delete(void* entry) { ::operator delete(entry); }

  std::string_view Name() const { return {reinterpret_cast<const char*>(this + 1), name_length_}; }
  bool UseMd5() const { return use_md5_; }

  // Reads the file's values now with the reader and compares them with the saved ones.
  // With a stop (the reader's), a read abandoned for it leaves the entry as an
  // unreadable file.
  // With extras, the attributes are read too.
  void ComputeCurrent(ChecksumReader& reader, const EventSem* stop = nullptr,
                      ReadExtras extras = {});
  // Takes values read elsewhere just now (null: the read failed) as ComputeCurrent
  // takes its own, with the attributes read with them (null: the host could not tell
  // them), and compares.
  void TakeCurrent(const ValuesRecord* values, const EntryAttributes* attributes = nullptr);
  // Makes the current values (and attributes, when there are) the saved ones; false when
  // there are no values (not read yet, or the read failed): the saved ones then stay.
  [[nodiscard]] bool AcceptCurrent();

  // Comparison results of the last read; all true before one and after a failed one.
  bool ChecksumSame() const { return checksum_same_; }
  bool SizeSame() const { return size_same_; }
  bool DateSame() const { return date_same_; }
  // The attribute pieces that differ (kModeChanged...); 0 when either side has none.
  uint32_t AttributeChanges() const { return attribute_changes_; }
  static_assert(kCapabilitiesChanged <= 0xFF, "the attribute changes are kept in one byte");

  // The attributes (null when absent): saved ones from the attribute file, current ones
  // from the last read.
  const EntryAttributes* SavedAttributes() const { return saved_attributes_.get(); }
  const EntryAttributes* CurrentAttributes() const {
    return current_attributes_same_ ? saved_attributes_.get() : current_attributes_.get();
  }
  void SetSavedAttributes(const EntryAttributes& attributes);
  void SetSavedAttributes(std::shared_ptr<const EntryAttributes> attributes);
  void ForgetSavedAttributes() {
    saved_attributes_.reset();
    current_attributes_same_ = false;
  }
  // Saved attributes where there were none: a file's first look at them is its baseline,
  // whatever else the scan accepts. False when there is nothing to adopt.
  bool AdoptAttributesAsBaseline();

  // Texts of the current values; empty when there are none.
  std::string CurrentCrcText() const;
  std::string CurrentMd5Text() const;
  std::string CurrentSizeText() const;
  // Texts of the saved values; empty when nothing is saved. Never read the file.
  std::string SavedCrcText() const;
  std::string SavedMd5Text() const;
  std::string SavedSizeText() const;
  // The date texts follow the user's national settings, which lie above this layer:
  // ValuesDateText(Saved()) and ValuesDateText(Current()) (settings/national.h).

  // The records themselves (null when absent).
  const ValuesRecord* Saved() const { return has_saved_ ? &saved_ : nullptr; }
  const ValuesRecord* Current() const {
    if (!current_valid_) return nullptr;
    return current_same_ ? &saved_ : current_.get();
  }
  bool CurrentValid() const { return current_valid_; }
  // A read of the file has been tried since the entry was made or loaded (the file was
  // met by a walk or looked at by a check).
  bool ReadAttempted() const { return read_attempted_; }
  // Replaces the saved values (the update of a loaded database, tests).
  void SetSaved(const ValuesRecord& values);

  // Appends this entry's record to out (nothing when no values are saved). False when
  // the name is longer than a record can carry (then nothing is appended: such a record
  // would end every later load there).
  [[nodiscard]] bool AppendRecord(std::string* out) const;

 private:
  FileEntry(uint32_t name_length, bool use_md5);
  // An entry with room for its name right behind it, which NameBytes gives.
  static std::unique_ptr<FileEntry> Allocate(uint32_t name_length, bool use_md5);
  char* NameBytes();
  // Current values read and equal to the saved ones (kept once, in saved_), or else
  // kept apart; false when there are none.
  void SetCurrent(const ValuesRecord& values);

  // Apart from the saved ones, and only where they differ: after a scan most entries'
  // current values are their saved ones.
  std::unique_ptr<ValuesRecord> current_;
  // Apart from the values, and shared: most files of a drive have one of a few modes,
  // owners and groups (SharedAttributes), and most entries have no current ones.
  std::shared_ptr<const EntryAttributes> saved_attributes_;
  std::unique_ptr<EntryAttributes> current_attributes_;  // null when the same as saved
  // Held inline: the values lie beside the name.
  ValuesRecord saved_;
  uint32_t name_length_;  // the name's bytes follow the entry
  bool has_saved_ = false;
  bool current_valid_ = false;
  bool current_same_ = false;  // the current values are saved_
  bool read_attempted_ = false;
  bool use_md5_ = false;
  bool checksum_same_ = true;
  bool size_same_ = true;
  bool date_same_ = true;
  uint8_t attribute_changes_ = 0;
  bool current_attributes_same_ = false;
};

// Attributes to keep as saved ones: the same object for equal plain attributes (a file,
// no capability, no SHA-256) that this thread shared before, so that a million entries
// hold a few dozen of them; a copy of its own for any other.
std::shared_ptr<const EntryAttributes> SharedAttributes(EntryAttributes attributes);

// The byte order of names in a database: unsigned bytes, a prefix sorting first.
inline bool NameLess(std::string_view a, std::string_view b) { return a < b; }

}  // namespace vk
