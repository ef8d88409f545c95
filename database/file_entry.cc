/*
 * Turns the bytes of a drive's database into file entries and back, and compares what is saved for
 * a file with what a read of it gives now. ReadRecord pulls a name and a values block through
 * DatabaseReader into a new entry. TakeCurrent, fed by ComputeCurrent or by a caller, stores fresh
 * values and sets the comparison results; AcceptCurrent makes them the saved ones, which
 * AppendRecord writes out. Equal current and saved data are kept once, marked by current_same_ and
 * current_attributes_same_, so code that replaces the saved side must settle those flags first.
 */
#include "database/file_entry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "engine/crc32.h"
#include "engine/reader.h"
#include "platform/env.h"

namespace vk {
namespace {

// The inverse of LoadLe32 on a host of either byte order: 300 is stored as the bytes 44, 1, 0, 0.
void StoreLe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Sizes wrap at 4 GiB: a 5 GiB file shows as 1073741824.
std::string SizeText(const ValuesRecord& v) {
  // The field holds the low 32 bits of the size; shown unsigned, files up to 4 GiB
  // show their true size.
  return std::to_string(static_cast<uint32_t>(v.FileSize));
}

}  // namespace

DatabaseReader::DatabaseReader(ReadableFile& file) : file_(file), buffer_(new char[kBufferSize]) {}

DatabaseReader::~DatabaseReader() = default;

// Copies out of the buffer and refills it whenever it runs empty, so one call may span several
// host reads: with 4 bytes buffered and 10 asked for, it takes 4, refills and takes 6. On a host
// error *got still tells how many bytes were copied before it.
int DatabaseReader::Read(void* data, size_t n, size_t* got) {
  auto* out = static_cast<char*>(data);
  size_t total = 0;
  while (total < n) {
    if (begin_ == end_) {
      if (eof_) break;
      size_t filled = 0;
      const int e = file_.Read(buffer_.get(), kBufferSize, &filled);
      begin_ = 0;
      end_ = filled;
      if (e != 0) {
        error_ = e;
        *got = total;
        return e;
      }
      // Only a read of zero bytes ends the file; a short one just leads to another round. Once
      // set, eof_ keeps later calls from asking the host again.
      if (filled == 0) eof_ = true;
      continue;
    }
    const size_t take = std::min(n - total, end_ - begin_);
    std::memcpy(out + total, buffer_.get() + begin_, take);
    begin_ += take;
    total += take;
  }
  *got = total;
  return 0;
}

FileEntry::FileEntry(uint32_t name_length, bool use_md5)
    : name_length_(name_length), use_md5_(use_md5) {}

FileEntry::~FileEntry() = default;

// The name bytes stay uninitialised until Make or ReadRecord fills them, and no terminating zero
// is added. The block is larger than sizeof(FileEntry), so it is freed through the class's own
// operator delete, which passes no size on.
std::unique_ptr<FileEntry> FileEntry::Allocate(uint32_t name_length, bool use_md5) {
  void* memory = ::operator new(sizeof(FileEntry) + name_length);
  return std::unique_ptr<FileEntry>(new (memory) FileEntry(name_length, use_md5));
}

char* FileEntry::NameBytes() { return reinterpret_cast<char*>(this + 1); }

std::unique_ptr<FileEntry> FileEntry::Make(std::string_view name, bool use_md5) {
  std::unique_ptr<FileEntry> entry = Allocate(static_cast<uint32_t>(name.size()), use_md5);
  std::memcpy(entry->NameBytes(), name.data(), name.size());
  return entry;
}

// While current_same_ is set, saved_ is the only copy of the current values, so it is copied out
// before it is overwritten. The comparison results are not redone; they still describe the last
// TakeCurrent.
void FileEntry::SetSaved(const ValuesRecord& values) {
  // The current values stay what they were.
  if (current_same_) current_ = std::make_unique<ValuesRecord>(saved_);
  current_same_ = false;
  saved_ = values;
  saved_.RecordSize = kValuesRecordSize;
  has_saved_ = true;
}

// The whole record is compared byte for byte, RecordSize included, so both sides must hold
// kValuesRecordSize there or equal values would look different.
void FileEntry::SetCurrent(const ValuesRecord& values) {
  current_same_ = has_saved_ && std::memcmp(&saved_, &values, sizeof values) == 0;
  if (current_same_) {
    current_.reset();
  } else if (current_) {
    *current_ = values;
  } else {
    current_ = std::make_unique<ValuesRecord>(values);
  }
}

void FileEntry::ComputeCurrent(ChecksumReader& reader, const EventSem* stop, ReadExtras extras) {
  ValuesRecord values;
  std::optional<EntryAttributes> attributes;
  const bool read = reader.ReadFileValues(Name(), use_md5_, &values, stop, extras, &attributes);
  TakeCurrent(read ? &values : nullptr, read && attributes ? &*attributes : nullptr);
}

// Null values also drop the current values and attributes of an earlier read, so after a failure
// Current() and CurrentAttributes() give null and not stale data.
void FileEntry::TakeCurrent(const ValuesRecord* values, const EntryAttributes* attributes) {
  read_attempted_ = true;
  current_valid_ = values != nullptr;
  if (values) {
    ValuesRecord current = *values;
    current.RecordSize = kValuesRecordSize;
    SetCurrent(current);
  } else {
    current_.reset();
    current_same_ = false;
  }
  // Most often the attributes are what was saved: then they are not kept twice.
  current_attributes_same_ =
      values && attributes && saved_attributes_ && *saved_attributes_ == *attributes;
  if (values && attributes && !current_attributes_same_) {
    if (current_attributes_)
      *current_attributes_ = *attributes;
    else
      current_attributes_ = std::make_unique<EntryAttributes>(*attributes);
  } else {
    current_attributes_.reset();
  }
  attribute_changes_ = 0;
  const ValuesRecord* current = Current();
  // With one side missing nothing counts as a difference, and attributes are not compared either.
  // A new or unreadable file must therefore be told by Saved() and CurrentValid(), not by these
  // results.
  if (!has_saved_ || !current) {
    checksum_same_ = size_same_ = date_same_ = true;
    return;
  }
  checksum_same_ = saved_.Crc32 == current->Crc32 &&
                   (!use_md5_ || std::memcmp(saved_.Md5, current->Md5, sizeof saved_.Md5) == 0);
  size_same_ = saved_.FileSize == current->FileSize;
  date_same_ = saved_.FileTime == current->FileTime;
  // current_attributes_ is null when the attributes equal the saved ones, so this runs only when
  // they differ. The bits add up: a new mode and a new owner give 0x03.
  if (saved_attributes_ && current_attributes_) {
    const EntryAttributes& was = *saved_attributes_;
    const EntryAttributes& now = *current_attributes_;
    // A SHA-256 on both sides is a checksum like the others.
    if (was.has_sha256 && now.has_sha256 && was.sha256 != now.sha256) checksum_same_ = false;
    if (was.file.mode != now.file.mode) attribute_changes_ |= kModeChanged;
    if (was.file.uid != now.file.uid) attribute_changes_ |= kOwnerChanged;
    if (was.file.gid != now.file.gid) attribute_changes_ |= kGroupChanged;
    if (was.file.link != now.file.link || was.file.link_target != now.file.link_target)
      attribute_changes_ |= kTypeChanged;
    if (was.file.capability != now.file.capability) attribute_changes_ |= kCapabilitiesChanged;
  }
}

bool FileEntry::AcceptCurrent() {
  if (!current_valid_) return false;
  if (!current_same_) {
    saved_ = *current_;
    has_saved_ = true;
    current_.reset();
    current_same_ = true;
  }
  // Without separate current attributes the saved ones stay, even though the values were accepted.
  if (current_attributes_) {
    saved_attributes_ = SharedAttributes(std::move(*current_attributes_));
    current_attributes_.reset();
    current_attributes_same_ = true;
  }
  return true;
}

void FileEntry::SetSavedAttributes(const EntryAttributes& attributes) {
  SetSavedAttributes(SharedAttributes(attributes));
}

void FileEntry::SetSavedAttributes(std::shared_ptr<const EntryAttributes> attributes) {
  // The current ones stay what they were.
  if (current_attributes_same_) {
    // The saved object is the only copy of the current attributes here, so they get their own
    // before it is replaced. They then stay apart, even if equal to the new ones, until the next
    // TakeCurrent.
    if (saved_attributes_)
      current_attributes_ = std::make_unique<EntryAttributes>(*saved_attributes_);
    current_attributes_same_ = false;
  }
  saved_attributes_ = std::move(attributes);
}

bool FileEntry::AdoptAttributesAsBaseline() {
  if (saved_attributes_ || !current_attributes_ || !current_valid_) return false;
  saved_attributes_ = SharedAttributes(std::move(*current_attributes_));
  current_attributes_.reset();
  current_attributes_same_ = true;
  return true;
}

// The result is const because many entries may point to it: to change one entry's attributes, give
// it another object.
std::shared_ptr<const EntryAttributes> SharedAttributes(EntryAttributes attributes) {
  const FileAttributes& file = attributes.file;
  if (file.link || !file.capability.empty() || attributes.has_sha256)
    return std::make_shared<const EntryAttributes>(std::move(attributes));
  // Copied out because attributes is moved from before these values go into the table.
  const uint32_t mode = file.mode, uid = file.uid, gid = file.gid;
  // Per thread, so that sharing takes no lock; bounded, for a tree of many owners.
  constexpr size_t kMostShared = 1024;
  struct Shared {
    uint32_t mode, uid, gid;
    std::shared_ptr<const EntryAttributes> attributes;
  };
  thread_local std::vector<Shared> shared;
  thread_local size_t last = 0;
  const auto same = [=](const Shared& s) { return s.mode == mode && s.uid == uid && s.gid == gid; };
  // Files side by side are most often alike.
  if (last < shared.size() && same(shared[last])) return shared[last].attributes;
  for (size_t i = 0; i < shared.size(); ++i) {
    if (same(shared[i])) {
      last = i;
      return shared[i].attributes;
    }
  }
  auto made = std::make_shared<const EntryAttributes>(std::move(attributes));
  // Once the table is full, a new combination gets an object that is not remembered: still
  // correct, but not shared.
  if (shared.size() < kMostShared) {
    last = shared.size();
    shared.push_back({mode, uid, gid, made});
  }
  return made;
}

// current_valid_ means that the values are in saved_ or current_, so Current() is not null here.
std::string FileEntry::CurrentCrcText() const {
  return current_valid_ ? FormatCrc32(Current()->Crc32) : std::string();
}

std::string FileEntry::CurrentMd5Text() const {
  return current_valid_ ? FormatMd5(Current()->Md5) : std::string();
}

std::string FileEntry::CurrentSizeText() const {
  return current_valid_ ? SizeText(*Current()) : std::string();
}

std::string FileEntry::SavedCrcText() const {
  return has_saved_ ? FormatCrc32(saved_.Crc32) : std::string();
}
std::string FileEntry::SavedMd5Text() const {
  return has_saved_ ? FormatMd5(saved_.Md5) : std::string();
}
std::string FileEntry::SavedSizeText() const {
  return has_saved_ ? SizeText(saved_) : std::string();
}

RecordResult FileEntry::ReadRecord(DatabaseReader& in, bool use_md5,
                                   std::unique_ptr<FileEntry>* entry) {
  unsigned char word[4];
  size_t got = 0;
  if (in.Read(word, 4, &got) != 0) return RecordResult::kIoError;
  // No bytes at all is the regular end; 1 to 3 bytes are a record cut short.
  if (got == 0) return RecordResult::kEnd;
  if (got < 4) return RecordResult::kMalformed;
  const uint32_t name_length = LoadLe32(word);
  // Checked before Allocate, so that a damaged length word can not ask for gigabytes.
  if (name_length > kMaxNameLength) return RecordResult::kMalformed;
  // Read in its place: the entry is made for the name's length.
  std::unique_ptr<FileEntry> made = Allocate(name_length, use_md5);
  if (in.Read(made->NameBytes(), name_length, &got) != 0) return RecordResult::kIoError;
  if (got < name_length) return RecordResult::kMalformed;
  if (in.Read(word, 4, &got) != 0) return RecordResult::kIoError;
  if (got < 4) return RecordResult::kMalformed;
  const uint32_t values_length = LoadLe32(word);
  // The length counts its own 4 bytes: 20 means that 16 more follow, which go to offset 4, and the
  // last 12 of the 32 stay zero.
  if (values_length < 4 || values_length > kValuesRecordSize) return RecordResult::kMalformed;
  // A shorter values block leaves the later fields zero.
  unsigned char values[kValuesRecordSize] = {};
  if (in.Read(values + 4, values_length - 4, &got) != 0) return RecordResult::kIoError;
  if (got < values_length - 4) return RecordResult::kMalformed;
  std::memcpy(&made->saved_, values, sizeof made->saved_);
  made->saved_.RecordSize = kValuesRecordSize;
  made->has_saved_ = true;
  *entry = std::move(made);
  return RecordResult::kOk;
}

bool FileEntry::AppendRecord(std::string* out) const {
  // Comes before the name check, so an entry with nothing saved is no failure, however long its
  // name.
  if (!has_saved_) return true;
  if (name_length_ > kMaxNameLength) return false;
  unsigned char length[4];
  StoreLe32(length, name_length_);
  out->append(reinterpret_cast<const char*>(length), sizeof length);
  out->append(Name());
  // The record goes out as it lies in memory, with RecordSize as the length word that ReadRecord
  // expects. This is why code that fills saved_ must keep kValuesRecordSize there.
  out->append(reinterpret_cast<const char*>(&saved_), kValuesRecordSize);
  return true;
}

}  // namespace vk
