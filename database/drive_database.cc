#include "database/drive_database.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>

#include "database/attribute_file.h"
#include "database/drive_locks.h"
#include "database/extension_rule.h"
#include "platform/case_map.h"
#include "platform/env.h"
#include "platform/key_file.h"
#include "platform/local_time.h"
#include "platform/sanitizers.h"
#include "platform/stop_signals.h"
#include "platform/sync.h"
#include "platform/sync_directory.h"

namespace vk {
namespace {

// Writing the entries in order touches each entry and its name where they lie in the
// heap, far apart: fetching both some entries ahead lets the writing go on while they
// come (a third of the time of writing 100,000 entries).
void PrefetchAhead(const std::vector<std::unique_ptr<FileEntry>>& list, size_t i) {
  constexpr size_t kEntriesAhead = 16;
  constexpr size_t kNamesAhead = 8;  // by then its entry is here
  if (i + kEntriesAhead < list.size()) __builtin_prefetch(list[i + kEntriesAhead].get());
  if (i + kNamesAhead < list.size())
    if (const FileEntry* entry = list[i + kNamesAhead].get())
      __builtin_prefetch(entry->Name().data());
}

constexpr size_t kInitialCapacity = 10240;
constexpr size_t kAttributeWriterStack = 256 * 1024;

// A file whose bytes are hashed as they are read, all of them, whatever the reader
// above makes of them.
class HashingFile : public ReadableFile {
 public:
  HashingFile(ReadableFile& file, Sha256& sha) : file_(file), sha_(sha) {}
  int Read(void* buffer, size_t n, size_t* got) override {
    const int e = file_.Read(buffer, n, got);
    if (e == 0) {
      sha_.Update(buffer, *got);
      bytes_ += *got;
    }
    return e;
  }
  uint64_t Size() const override { return file_.Size(); }
  uint32_t PackedTime() const override { return file_.PackedTime(); }
  int Close() override { return 0; }  // the owner closes the file
  // Reads what is left, so the digest covers the whole file. Returns 0 or errno.
  int Drain() {
    auto buffer = std::make_unique<char[]>(65536);
    for (;;) {
      size_t got = 0;
      if (const int e = Read(buffer.get(), 65536, &got); e != 0) return e;
      if (got == 0) return 0;
    }
  }
  uint64_t bytes() const { return bytes_; }

 private:
  ReadableFile& file_;
  Sha256& sha_;
  uint64_t bytes_ = 0;
};

// Counts and hashes the bytes of a save as they go to the file.
class SaveDigest : public WriteObserver {
 public:
  void Wrote(const void* data, size_t n) override {
    sha.Update(data, n);
    bytes += n;
  }
  Sha256 sha;
  uint64_t bytes = 0;
};

// True when the file holds exactly these bytes. Any doubt (it is not there, can not
// be read, differs in a byte) says no.
bool FileHolds(const std::string& name, std::string_view bytes) {
  std::unique_ptr<ReadableFile> file;
  if (Env::Get().OpenForRead(name, &file) != 0 || file->Size() != bytes.size()) return false;
  constexpr size_t kPiece = 1 << 20;
  const std::unique_ptr<char[]> buffer(new char[kPiece]);
  size_t at = 0;
  for (;;) {
    size_t got = 0;
    if (file->Read(buffer.get(), kPiece, &got) != 0) return false;
    if (got == 0) return at == bytes.size();
    if (got > bytes.size() - at || std::memcmp(buffer.get(), bytes.data() + at, got) != 0)
      return false;
    at += got;
  }
}

}  // namespace

DriveDatabase::DriveDatabase(char drive_letter, DatabaseOptions options)
    : replace_changed_(options.replace_changed),
      remove_missing_(options.remove_missing),
      idle_priority_(options.idle_priority),
      use_md5_(options.use_md5),
      write_report_(options.write_report) {
  entries_.reserve(kInitialCapacity);
  SetDrive(drive_letter);
}

DriveDatabase::~DriveDatabase() { WipeSecret(&seal_key_); }

void DriveDatabase::SetDrive(char drive_letter) {
  ForgetSeal();
  // A lower-case letter is the same drive: one VRKDB_C.DAT, never a second VRKDB_c.DAT.
  if (drive_letter >= 'a' && drive_letter <= 'z')
    drive_letter = static_cast<char>(drive_letter - 'a' + 'A');
  drive_letter_ = drive_letter;
  file_name_ = Env::Get().ProgramDirectory() + "VRKDB_" + std::string(1, drive_letter) + ".DAT";
}

void DriveDatabase::AddExtension(std::string_view key) {
  std::string upper = FixedUpperCase(key);
  auto it = std::lower_bound(extensions_.begin(), extensions_.end(), upper);
  if (it != extensions_.end() && *it == upper) return;
  extensions_.insert(it, std::move(upper));
}

void DriveDatabase::SetExtensions(const std::vector<std::string>& extensions) {
  extensions_ = ExtensionKeys(extensions);
}

bool DriveDatabase::Selects(std::string_view name) const {
  return ExtensionMatches(name, extensions_);
}

bool DriveDatabase::Load() {
  ForgetSeal();
  std::unique_ptr<ReadableFile> file;
  if (const int e = Env::Get().OpenForRead(file_name_, &file); e != 0) {
    // No file is a drive not scanned yet; any other failure hides a database.
    read_error_ = e == ENOENT ? 0 : e;
    if (e == ENOENT) {
      CheckSeal(nullptr);
      LoadAttributes();
    }
    return true;
  }
  // The attribute file is read beside the database, and its records go to the entries
  // once these are there.
  AttributeRecords records;
  Thread attribute_reader;
  const bool beside = attribute_reader.Start([this, &records] { ReadAttributeRecords(&records); },
                                             kAttributeWriterStack);
  const bool ok = LoadFrom(*file);
  (void)file->Close();  // the read is done; closing a file read from says nothing of it
  if (beside) attribute_reader.Join();
  if (ok && loaded_whole_) CheckSeal(&loaded_);
  if (ok && read_error_ == 0) {
    if (!beside) ReadAttributeRecords(&records);
    AttachAttributes(&records);
  }
  return ok;
}

std::string DriveDatabase::AttributeFileName() const {
  return Env::Get().ProgramDirectory() + "VRKDB_" + std::string(1, drive_letter_) + ".ATR";
}

void DriveDatabase::LoadAttributes() {
  AttributeRecords records;
  ReadAttributeRecords(&records);
  AttachAttributes(&records);
}

void DriveDatabase::ReadAttributeRecords(AttributeRecords* records) const {
  std::unique_ptr<ReadableFile> file;
  if (const int e = Env::Get().OpenForRead(AttributeFileName(), &file); e != 0) {
    records->state = e == ENOENT ? AttributeState::kNoFile : AttributeState::kUnreadable;
    if (e != ENOENT) records->error = e;
    return;
  }
  // A record takes about 60 bytes of the file; its name about a third of them. Room
  // reserved and never filled costs no memory.
  const uint64_t size = file->Size();
  records->entries.reserve(static_cast<size_t>(size / 48));
  records->names.reserve(static_cast<size_t>(size / 2));
  AttributeFileParser parser([records](std::string_view name, EntryAttributes attributes) {
    std::shared_ptr<const EntryAttributes> shared = SharedAttributes(std::move(attributes));
    // Entries near each other most often share theirs with one of the last few.
    auto& all = records->attributes;
    size_t at = all.size();
    for (size_t back = 1; back <= 8 && back <= all.size(); ++back) {
      if (all[all.size() - back] == shared) {
        at = all.size() - back;
        break;
      }
    }
    if (at == all.size()) all.push_back(std::move(shared));
    records->entries.push_back(
        {records->names.size(), static_cast<uint32_t>(name.size()), static_cast<uint32_t>(at)});
    records->names.append(name);
  });
  // Nothing of a file that can not be read whole is taken.
  const auto refuse = [records](int error) {
    *records = AttributeRecords{};
    records->state = AttributeState::kUnreadable;
    records->error = error;
  };
  // Read a piece at a time: the file is never held whole beside the entries being made.
  constexpr size_t kPiece = 1024 * 1024;
  const std::unique_ptr<char[]> piece(new char[kPiece]);
  bool fed = true;
  for (;;) {
    size_t got = 0;
    if (const int e = file->Read(piece.get(), kPiece, &got); e != 0) return refuse(e);
    if (got == 0) break;
    if (!(fed = parser.Feed(std::string_view(piece.get(), got)))) break;
  }
  (void)file->Close();
  // Taken only whole: a part would show the rest of the files as looked at anew.
  if (!fed || !parser.Finish()) return refuse(kDatabaseMalformed);
  records->state = AttributeState::kLoaded;
}

void DriveDatabase::AttachAttributes(AttributeRecords* records) {
  attribute_state_ = records->state;
  attribute_error_ = records->error;
  if (records->state != AttributeState::kLoaded || !Merge()) return;
  // Both lists rise by name: each entry is most often the one after the last.
  size_t next = 0;
  for (const AttributeRecords::Entry& entry : records->entries) {
    const std::string_view name =
        std::string_view(records->names).substr(entry.name_at, entry.name_length);
    size_t index = next;
    if (index >= entries_.size() || entries_[index]->Name() != name) {
      if (!SearchSorted(name, &index)) continue;  // an entry no longer held
    }
    entries_[index]->SetSavedAttributes(records->attributes[entry.attributes]);
    next = index + 1;
  }
}

bool DriveDatabase::SaveAttributes() {
  AttributeFileBuilder builder;
  builder.Reserve(entries_.size());
  for (const auto& entry : entries_) {
    if (entry->Saved() && entry->SavedAttributes())
      builder.Add(entry->Name(), *entry->SavedAttributes());
  }
  // A database whose files were never looked at beyond their values has none.
  if (builder.count() == 0 && attribute_state_ == AttributeState::kNoFile) return true;
  const std::string bytes = builder.Finish();
  // A rescan that found nothing new would write the same bytes again. The file was
  // made durable before it took its name, and a rewrite would keep its owner and mode:
  // only its name's place in the directory is made durable here.
  if (FileHolds(AttributeFileName(), bytes)) {
    (void)SyncDirectoryOf(AttributeFileName());
    return true;
  }
  AtomicFileWriter out(AttributeFileName(), Env::Get(), kPrivateFileMode);
  if (out.Write(bytes) != 0) return false;
  if (out.Commit() != 0) return false;
  (void)SyncDirectoryOf(AttributeFileName());
  return true;
}

bool DriveDatabase::LoadFrom(ReadableFile& file) {
  read_error_ = 0;
  loaded_whole_ = false;
  loaded_sha256_.clear();
  if (!Merge()) return false;
  try {
    Sha256 sha;
    HashingFile hashed(file, sha);
    DatabaseReader in(hashed);
    uint64_t records = 0;
    const bool ok = ReadStampsAndRecords(in, file.Size(), &records);
    // A failed read wins over the malformed record it left behind.
    if (in.error() != 0) read_error_ = in.error();
    if (ok && (read_error_ == 0 || read_error_ == kDatabaseMalformed)) {
      // The digest is of the whole file, also of one that did not parse whole.
      if (const int e = hashed.Drain(); e != 0) {
        read_error_ = e;
      } else if (sha.ok()) {
        loaded_ = SealedFile{hashed.bytes(), records, sha.Final()};
        loaded_whole_ = sha.ok();
        if (loaded_whole_) loaded_sha256_ = DigestHex(loaded_.sha256);
      }
    }
    return ok;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool DriveDatabase::ReadStampsAndRecords(DatabaseReader& in, uint64_t file_size,
                                         uint64_t* records) {
  // Nothing of a file that does not parse whole is taken: a drive scanned against a
  // part of its database would find the rest new, and its save would lose them.
  unsigned char stamps[8];
  size_t got = 0;
  if (in.Read(stamps, sizeof stamps, &got) != 0 || got < sizeof stamps) {
    read_error_ = kDatabaseMalformed;
    return true;
  }

  std::vector<std::unique_ptr<FileEntry>> loaded;
  // Room for a record of every 32 bytes (a record takes about 56), up to 16 million: growing
  // the list would copy it, and room never filled costs no memory, only address space.
  constexpr uint64_t kMostReserved = uint64_t{1} << 24;
  loaded.reserve(
      static_cast<size_t>(std::min({file_size / 32, uint64_t{max_entries_}, kMostReserved})));
  for (;;) {
    std::unique_ptr<FileEntry> entry;
    const RecordResult result = FileEntry::ReadRecord(in, use_md5_, &entry);
    if (result == RecordResult::kEnd) break;
    // Names must rise strictly: the binary search relies on it, and a repeated name
    // would let it find one copy and miss the other.
    if (result != RecordResult::kOk ||
        (!loaded.empty() && !NameLess(loaded.back()->Name(), entry->Name()))) {
      read_error_ = kDatabaseMalformed;
      *records = loaded.size();
      return true;
    }
    if (!CanGrow(loaded.size() + 1)) return false;
    loaded.push_back(std::move(entry));
  }
  *records = loaded.size();
  created_stamp_ = LoadLe32(stamps);
  last_scan_stamp_ = LoadLe32(stamps + 4);
  // Records go in file order, ahead of what is held; most often nothing is.
  if (entries_.empty()) {
    entries_.swap(loaded);
  } else {
    entries_.insert(entries_.begin(), std::make_move_iterator(loaded.begin()),
                    std::make_move_iterator(loaded.end()));
  }
  return true;
}

bool DriveDatabase::Save() {
  saved_sha256_.clear();
  if (!Merge()) return false;
  // A Ctrl+C that ends the program waits for this save to be whole.
  std::shared_lock gate(SaveGate());
  try {
    if (on_disk_ == OnDisk::kUnknown && seal_state_ == SealState::kUnchecked) ProbeDisk();
    // Private from the first save: a root scan's list of names is nobody else's business.
    AtomicFileWriter out(file_name_, Env::Get(), kPrivateFileMode);
    if (created_stamp_ == 0) created_stamp_ = PackTime(Env::Get().Now());
    if (out.status() != 0) return false;
    // An attribute file that could not be read is not written over: its entries would be
    // lost. One never loaded is read first, for the same reason.
    if (attribute_state_ == AttributeState::kUnchecked) LoadAttributes();
    if (attribute_state_ == AttributeState::kUnreadable) return false;
    // Written beside the database's records, and in its place before the database: a
    // database saved is never newer than its attributes, so after a failure between the
    // two the next scan finds the attributes it accepted. The entries are only read
    // meanwhile.
    std::atomic<bool> attributes_saved{false};
    Thread attribute_writer;
    if (!attribute_writer.Start([this, &attributes_saved] { attributes_saved = SaveAttributes(); },
                                kAttributeWriterStack))
      attributes_saved = SaveAttributes();
    // Joined on every way out of this scope.
    struct Join {
      Thread& thread;
      ~Join() {
        if (thread.Joinable()) thread.Join();
      }
    } join{attribute_writer};
    SaveDigest digest;
    out.Observe(&digest);
    const uint32_t stamps[2] = {created_stamp_, last_scan_stamp_};
    if (out.Write(stamps, sizeof stamps) != 0) return false;
    uint64_t records = 0;
    // Records go to the file (and its digest) many at once.
    constexpr size_t kSaveBatch = 256 * 1024;
    std::string batch;
    batch.reserve(kSaveBatch + kMaxRecordBytes);
    for (size_t i = 0; i < entries_.size(); ++i) {
      PrefetchAhead(entries_, i);
      // An entry that cannot be written is skipped; a failed write fails the commit.
      if (entries_[i]->AppendRecord(&batch) && entries_[i]->Saved()) ++records;
      if (batch.size() >= kSaveBatch) {
        if (out.Write(batch) != 0) return false;
        batch.clear();
      }
    }
    if (out.Write(batch) != 0) return false;
    // On the disk while the attribute file goes there too, rather than after it.
    if (out.Sync() != 0) return false;
    const SealedFile fresh{digest.bytes, records, digest.sha.Final()};
    if (!digest.sha.ok()) return false;
    if (attribute_writer.Joinable()) attribute_writer.Join();
    if (!attributes_saved) return false;

    // Before the new file takes the old one's place, the seal names both; only then
    // the file, and then the seal of the new file alone. Each step is on the disk
    // before the next, so whichever is there after a crash, the seal names it.
    SealContents seal;
    seal.drive = drive_letter_;
    seal.saving = true;
    if (on_disk_ == OnDisk::kFile) seal.first = {SlotKind::kFile, on_disk_file_};
    if (on_disk_ == OnDisk::kNoFile) seal.first.kind = SlotKind::kNoFile;
    seal.second = {SlotKind::kFile, fresh};
    const std::string seal_name = SealFileName();
    if (WriteSealFile(seal_name, seal, seal_key_) != 0) return false;
    (void)SyncDirectoryOf(seal_name);
    if (out.Commit() != 0) return false;  // the old file stays, and the seal names it
    (void)SyncDirectoryOf(file_name_);
    on_disk_ = OnDisk::kFile;
    on_disk_file_ = fresh;
    saved_sha256_ = DigestHex(fresh.sha256);
    seal.saving = false;
    seal.first = seal.second;
    seal.second = SealSlot{};
    // Failing, it leaves the seal of the save under way, which names this file too.
    (void)WriteSealFile(seal_name, seal, seal_key_);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::string DriveDatabase::SealFileName() const {
  return Env::Get().ProgramDirectory() + "VRKDB_" + std::string(1, drive_letter_) + ".SEA";
}

void DriveDatabase::SetSealKey(std::string_view key) {
  WipeSecret(&seal_key_);
  seal_key_.assign(key);
}

void DriveDatabase::ForgetSeal() {
  attribute_state_ = AttributeState::kUnchecked;
  attribute_error_ = 0;
  seal_state_ = SealState::kUnchecked;
  seal_problem_ = SealMismatch::kNone;
  seal_error_ = 0;
  loaded_whole_ = false;
  loaded_sha256_.clear();
  saved_sha256_.clear();
  on_disk_ = OnDisk::kUnknown;
}

void DriveDatabase::CheckSeal(const SealedFile* database) {
  seal_problem_ = SealMismatch::kNone;
  seal_error_ = 0;
  on_disk_ = OnDisk::kUnknown;
  auto changed = [this](SealMismatch why, int error = 0) {
    seal_state_ = SealState::kChangedOutside;
    seal_problem_ = why;
    seal_error_ = error;
  };
  std::string bytes;
  if (const int e = ReadSealFile(SealFileName(), &bytes); e != 0) {
    if (e != ENOENT) return changed(SealMismatch::kSealDamaged, e);
    // Nothing sealed: a database of an earlier version, or none yet. A save from here
    // names it as the file it replaces.
    seal_state_ = SealState::kNoSeal;
    on_disk_ = database ? OnDisk::kFile : OnDisk::kNoFile;
    if (database) on_disk_file_ = *database;
    return;
  }
  SealContents seal;
  switch (DecodeSeal(bytes, drive_letter_, seal_key_, &seal)) {
    case SealDecode::kOk:
      break;
    case SealDecode::kDamaged:
      return changed(SealMismatch::kSealDamaged);
    case SealDecode::kKey:
      return changed(SealMismatch::kKey);
  }
  const SealSlot* slots[2] = {&seal.first, seal.saving ? &seal.second : nullptr};
  for (const SealSlot* slot : slots) {
    if (!slot) continue;
    if (database && slot->kind == SlotKind::kFile && slot->file == *database) {
      seal_state_ = SealState::kSealed;
      on_disk_ = OnDisk::kFile;
      on_disk_file_ = *database;
      return;
    }
    // The first save of a drive, cut short before its file was in place.
    if (!database && slot->kind == SlotKind::kNoFile) {
      seal_state_ = SealState::kNoSeal;
      on_disk_ = OnDisk::kNoFile;
      return;
    }
  }
  changed(database ? SealMismatch::kContents : SealMismatch::kDatabaseGone);
}

void DriveDatabase::ProbeDisk() {
  DriveDatabase probe(drive_letter_);
  probe.SetSealKey(seal_key_);
  if (!probe.Load()) return;
  if (probe.seal_state_ != SealState::kSealed && probe.seal_state_ != SealState::kNoSeal) return;
  on_disk_ = probe.on_disk_;
  on_disk_file_ = probe.on_disk_file_;
}

bool DriveDatabase::Reseal() {
  if (seal_state_ == SealState::kUnchecked) return false;
  std::shared_lock gate(SaveGate());
  const std::string seal_name = SealFileName();
  if (!loaded_whole_) {
    // No database file: nothing to seal, and no seal may claim one.
    if (const int e = Env::Get().RemoveFile(seal_name); e != 0 && e != ENOENT) return false;
    seal_state_ = SealState::kNoSeal;
    on_disk_ = OnDisk::kNoFile;
  } else {
    SealContents seal;
    seal.drive = drive_letter_;
    seal.first = {SlotKind::kFile, loaded_};
    if (WriteSealFile(seal_name, seal, seal_key_) != 0) return false;
    seal_state_ = SealState::kSealed;
    on_disk_ = OnDisk::kFile;
    on_disk_file_ = loaded_;
  }
  seal_problem_ = SealMismatch::kNone;
  seal_error_ = 0;
  return true;
}

bool DriveDatabase::SearchSorted(std::string_view name, size_t* index) const {
  // The classic search: on an equal name it stops at once, so with duplicate runs
  // (a file loaded twice) it may name any copy.
  int64_t low = 0, high = static_cast<int64_t>(entries_.size()) - 1;
  bool found = false;
  while (low <= high) {
    const int64_t middle = (low + high) / 2;
    const std::string_view here = entries_[static_cast<size_t>(middle)]->Name();
    if (NameLess(here, name)) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (here == name) {
        found = true;
        low = middle;
      }
    }
  }
  *index = static_cast<size_t>(low);
  return found;
}

bool DriveDatabase::Search(const FileEntry& key, size_t* index) {
  return Search(key.Name(), index);
}

bool DriveDatabase::Search(std::string_view name, size_t* index) {
  Merge();
  return SearchSorted(name, index);
}

bool DriveDatabase::InsertAt(size_t index, std::unique_ptr<FileEntry> entry) {
  if (!Merge() || !CanGrow(1)) return false;
  try {
    entries_.insert(entries_.begin() + static_cast<ptrdiff_t>(std::min(index, entries_.size())),
                    std::move(entry));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

FileEntry* DriveDatabase::FindPending(std::string_view name, uint64_t hash) const {
  if (pending_index_.empty()) return nullptr;
  const size_t mask = pending_index_.size() - 1;
  for (size_t i = (hash >> 32) & mask;; i = (i + 1) & mask) {
    const PendingSlot& slot = pending_index_[i];
    if (slot.position == 0) return nullptr;
    if (slot.tag == static_cast<uint32_t>(hash >> 32)) {
      FileEntry* entry = pending_[slot.position - 1].get();
      if (entry->Name() == name) return entry;
    }
  }
}

void DriveDatabase::IndexPending(uint64_t hash, uint32_t position) {
  // Kept at most half full; growing reuses the stored hashes, never the names.
  if ((pending_.size() + 1) * 2 > pending_index_.size()) {
    std::vector<PendingSlot> grown(std::max<size_t>(1024, pending_index_.size() * 2));
    const size_t mask = grown.size() - 1;
    for (const PendingSlot& slot : pending_index_) {
      if (slot.position == 0) continue;
      // The slot's place comes from its tag: the index uses the hash's high half.
      size_t i = slot.tag & mask;
      while (grown[i].position != 0) i = (i + 1) & mask;
      grown[i] = slot;
    }
    pending_index_.swap(grown);
  }
  const size_t mask = pending_index_.size() - 1;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  size_t i = tag & mask;
  while (pending_index_[i].position != 0) i = (i + 1) & mask;
  pending_index_[i] = {tag, position};
}

FileEntry* DriveDatabase::FindOrAdd(std::string_view name, bool* added) {
  if (added) *added = false;
  // A walk asks in name order: most often for the entry after the one it found last.
  size_t index = next_sorted_;
  if (index < entries_.size() && entries_[index]->Name() == name) {
    next_sorted_ = index + 1;
    return entries_[index].get();
  }
  const uint64_t hash = std::hash<std::string_view>{}(name);
  if (!pending_.empty())
    if (FileEntry* entry = FindPending(name, hash)) return entry;
  if (SearchSorted(name, &index)) {
    next_sorted_ = index + 1;
    return entries_[index].get();
  }
  if (!CanGrow(1)) return nullptr;
  try {
    if (pending_.size() == pending_.capacity())
      pending_.reserve(std::max<size_t>(1024, pending_.size() * 2));
    std::unique_ptr<FileEntry> entry = FileEntry::Make(name, use_md5_);
    FileEntry* raw = entry.get();
    if (!pending_.empty() && !NameLess(pending_.back()->Name(), name)) pending_sorted_ = false;
    IndexPending(hash, static_cast<uint32_t>(pending_.size() + 1));
    pending_.push_back(std::move(entry));  // cannot throw: room reserved above
    if (added) *added = true;
    return raw;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

// Sorting by name without chasing every name in every comparison: the items carry
// eight name bytes at a time as a number; only items whose eight bytes tie look at
// the next eight.
struct SortItem {
  uint64_t chunk;  // name bytes [8 * depth, 8 * depth + 8), big-endian, zero-padded
  const char* name;
  uint32_t length;
  uint32_t position;  // in the pending list
};

// Name bytes left from 8 * depth, counting 9 for "more than 8".
inline uint32_t Rest(const SortItem& item, size_t depth) {
  const size_t left = item.length - depth * 8;
  return static_cast<uint32_t>(left > 8 ? 9 : left);
}

void LoadChunk(SortItem& item, size_t depth) {
  const size_t offset = depth * 8;
  const size_t take = std::min<size_t>(item.length - offset, 8);
  uint64_t chunk = 0;
  for (size_t i = 0; i < take; ++i) {
    chunk |= static_cast<uint64_t>(static_cast<unsigned char>(item.name[offset + i]))
             << (56 - 8 * i);
  }
  item.chunk = chunk;
}

void SortItems(SortItem* first, SortItem* last, size_t depth) {
  if (last - first < 2) return;
  // Names that share their first bytes (one drive, one directory) tie for several
  // chunks; those are stepped over without sorting, keeping the items in the order
  // in which their names lie in memory.
  for (;;) {
    bool all_equal = true;
    for (SortItem* it = first; it != last; ++it) {
      LoadChunk(*it, depth);
      all_equal = all_equal && it->chunk == first->chunk && Rest(*it, depth) == Rest(*first, depth);
    }
    if (!all_equal) break;
    if (Rest(*first, depth) != 9) return;  // equal names: nothing to order
    ++depth;
  }
  // A name that ends here sorts before a longer one with the same bytes (a prefix
  // sorts first); zero padding alone cannot tell them apart, the rest count does.
  std::sort(first, last, [depth](const SortItem& a, const SortItem& b) {
    return a.chunk != b.chunk ? a.chunk < b.chunk : Rest(a, depth) < Rest(b, depth);
  });
  for (SortItem* run = first; run != last;) {
    SortItem* end = run + 1;
    const uint32_t rest = Rest(*run, depth);
    while (end != last && end->chunk == run->chunk && Rest(*end, depth) == rest) ++end;
    if (end - run > 1 && rest == 9) SortItems(run, end, depth + 1);
    run = end;
  }
}

}  // namespace

void DriveDatabase::ForgetPending() {
  // Their room too: at a million new entries the index alone is 16 MB.
  std::vector<std::unique_ptr<FileEntry>>().swap(pending_);
  std::vector<PendingSlot>().swap(pending_index_);
  pending_sorted_ = true;
}

bool DriveDatabase::Merge() {
  if (pending_.empty()) return true;
  // New entries that rise by name and all come after the held ones (a first scan's,
  // added by a walk) are the list as they are.
  if (pending_sorted_ &&
      (entries_.empty() || NameLess(entries_.back()->Name(), pending_.front()->Name()))) {
    try {
      if (entries_.empty()) {
        entries_.swap(pending_);
      } else {
        entries_.insert(entries_.end(), std::make_move_iterator(pending_.begin()),
                        std::make_move_iterator(pending_.end()));
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    ForgetPending();
    return true;
  }
  try {
    std::vector<SortItem> items;
    items.reserve(pending_.size());
    std::vector<std::unique_ptr<FileEntry>> merged;
    merged.reserve(entries_.size() + pending_.size());
    for (size_t i = 0; i < pending_.size(); ++i) {
      const std::string_view name = pending_[i]->Name();
      items.push_back(
          {0, name.data(), static_cast<uint32_t>(name.size()), static_cast<uint32_t>(i)});
    }
    // Added in name order (as a walk adds them), they need no sort.
    if (!pending_sorted_) SortItems(items.data(), items.data() + items.size(), 0);
    // Both runs are sorted; one pass joins them.
    auto old = entries_.begin();
    for (const SortItem& item : items) {
      std::unique_ptr<FileEntry>& added = pending_[item.position];
      while (old != entries_.end() && NameLess((*old)->Name(), added->Name())) {
        merged.push_back(std::move(*old++));
      }
      merged.push_back(std::move(added));
    }
    while (old != entries_.end()) merged.push_back(std::move(*old++));
    entries_ = std::move(merged);
    ForgetPending();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

size_t DriveDatabase::Count() {
  Merge();
  return entries_.size();
}

FileEntry* DriveDatabase::At(size_t index) {
  Merge();
  return index < entries_.size() ? entries_[index].get() : nullptr;
}

bool DriveDatabase::Remove(FileEntry* entry) {
  if (!entry) return false;
  Merge();
  size_t index = 0;
  SearchSorted(entry->Name(), &index);
  // Copies of a name (a file loaded twice) stand next to each other or elsewhere;
  // look near the search result first, then everywhere.
  auto same = [entry](const std::unique_ptr<FileEntry>& e) { return e.get() == entry; };
  const auto from = entries_.begin() + static_cast<ptrdiff_t>(index > 8 ? index - 8 : 0);
  const auto to = entries_.begin() + static_cast<ptrdiff_t>(std::min(entries_.size(), index + 8));
  auto it = std::find_if(from, to, same);
  if (it == to) it = std::find_if(entries_.begin(), entries_.end(), same);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

void DriveDatabase::RemoveAt(size_t index) {
  Merge();
  if (index < entries_.size()) entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(index));
}

size_t DriveDatabase::RemoveIf(const std::function<bool(FileEntry&)>& predicate) {
  Merge();
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (predicate(*entries_[i])) continue;
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  const size_t removed = entries_.size() - kept;
  entries_.resize(kept);
  return removed;
}

void DriveDatabase::Clear() {
  // Freed in the order they lie in memory, not by name: 100,000 entries go in about
  // two thirds of the time. The pending ones are in the order they were made.
  std::sort(entries_.begin(), entries_.end(),
            [](const std::unique_ptr<FileEntry>& a, const std::unique_ptr<FileEntry>& b) {
              return std::less<const FileEntry*>()(a.get(), b.get());
            });
  DropEntries();
}

void DriveDatabase::DropEntries() {
  entries_.clear();
  ForgetPending();
  next_sorted_ = 0;
}

void DriveDatabase::LeaveToProcessEnd() {
  if (kSanitized) return Clear();
  for (std::unique_ptr<FileEntry>& entry : entries_) (void)entry.release();
  for (std::unique_ptr<FileEntry>& entry : pending_) (void)entry.release();
  DropEntries();
}

std::string DriveDatabase::LockFileName() const {
  return Env::Get().ProgramDirectory() + "VRKDB_" + std::string(1, drive_letter_) + ".LCK";
}

bool DriveDatabase::Lock(int timeout_ms, int* error) {
  return LockDrive(drive_letter_, LockFileName(), timeout_ms, error);
}

void DriveDatabase::Unlock() { UnlockDrive(drive_letter_); }

}  // namespace vk
