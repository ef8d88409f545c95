// The in-memory form of one drive's database: its entries sorted by name, the drive,
// the database file, the options of the running operation, the extension keys of the
// walk and the two header stamps of the file.
//
// Database file: CreatedStamp (4 bytes), LastScanStamp (4 bytes), then records back to
// back: name length (4), name, values length (4, = 32), values (28); little-endian.
//
// New files found by a walk go through FindOrAdd, which keeps them in a side table
// and merges them into the sorted list in one pass when the list is next looked at
// (Search, Count, At, Remove, Save, ...), so a first scan of a million files does not
// move the whole list for every file. Entry pointers stay valid across the merge.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/file_entry.h"
#include "database/seal.h"
#include "platform/sync.h"

namespace vk {

// ReadError of a database file that is there but does not parse whole.
inline constexpr int kDatabaseMalformed = EBADMSG;

// The most entries one database holds.
inline constexpr size_t kMaxDatabaseEntries = 134217728;

// What the last Load found of the database file against its seal.
enum class SealState {
  kUnchecked,       // no Load yet, or the file could not be read whole (ReadError)
  kSealed,          // the seal names the file as it was loaded
  kNoSeal,          // no seal: a database of a version before seals, or no database yet
  kChangedOutside,  // the seal does not name the file: changed outside Varkolen
};

// Why a seal does not match (kChangedOutside).
enum class SealMismatch {
  kNone,
  kContents,      // the file's length, record count or SHA-256 is not the sealed one
  kKey,           // the HMAC does not prove the key: a wrong key, a keyed seal checked
                  // without a key, or an unkeyed seal where a key is given
  kSealDamaged,   // the seal cannot be read or is no seal of this version and drive
  kDatabaseGone,  // a seal, but no database file
};

// What a drive's database does with the files of a scan; the scan sets them from the
// profile's options.
struct DatabaseOptions {
  bool replace_changed = false;  // accept changed values (and new files on a baseline)
  bool remove_missing = false;   // remove entries of vanished files
  bool idle_priority = false;    // scan at idle-time priority
  bool use_md5 = false;          // compute and compare MD5 digests
  bool write_report = false;     // the scan's lines go to the report too
};

class DriveDatabase {
 public:
  explicit DriveDatabase(char drive_letter, DatabaseOptions options = {});
  ~DriveDatabase();
  DriveDatabase(const DriveDatabase&) = delete;
  DriveDatabase& operator=(const DriveDatabase&) = delete;

  // Sets the drive and the database file; entries and stamps stay as they are.
  void SetDrive(char drive_letter);
  char DriveLetter() const { return drive_letter_; }
  // Program directory + "VRKDB_" + letter + ".DAT".
  const std::string& DatabaseFileName() const { return file_name_; }

  // Extension keys (".EXE"): upper-cased, sorted, without duplicates.
  void AddExtension(std::string_view key);
  // The keys of a profile's extensions (without the full stop, such as EXE).
  void SetExtensions(const std::vector<std::string>& extensions);
  const std::vector<std::string>& Extensions() const { return extensions_; }
  // Whether the extension filter selects a file of this name (every file without keys).
  bool Selects(std::string_view name) const;

  // Reads the stamps and the entries of the database file, placing the entries in file
  // order ahead of those already held (callers reusing a database Clear first). A file
  // that cannot be opened, or that does not parse whole (shorter than its header, a
  // record cut short or with a length out of range, names not strictly ascending),
  // leaves entries and stamps as they were and sets ReadError. False only when the
  // entry list cannot grow: the operation cannot go on.
  [[nodiscard]] bool Load();
  // Why the last Load took nothing: the host error number of an open or read that
  // failed, or kDatabaseMalformed. 0 after a whole load and when there is no file. A
  // database that could not be read must not be saved, or its entries would be lost.
  int ReadError() const { return read_error_; }
  // The same from an open file (the loader without the host, for tests and fuzzing).
  [[nodiscard]] bool LoadFrom(ReadableFile& file);
  // Rewrites the database file from memory through a temporary file, so a failure
  // leaves the old file whole. Sets CreatedStamp first when it is 0. Entries without
  // saved values are not written. False when the file could not be written. Seals
  // what it wrote: a save killed at any point leaves the old database or the new one,
  // each matching the seal. Callers hold the drive's lock.
  [[nodiscard]] bool Save();

  // ---- the attribute file (database/attribute_file.h) ----
  // Program directory + "VRKDB_" + letter + ".ATR".
  std::string AttributeFileName() const;
  enum class AttributeState {
    kUnchecked,  // no Load yet
    kNoFile,     // none: the files' attributes are looked at for the first time
    kLoaded,     // read whole; its entries' saved attributes are set
    kUnreadable  // could not be read, or is no whole attribute file: nothing was taken
  };
  // What the last Load found of the attribute file. An unreadable one must not be saved
  // over (its entries would be lost), as a database that could not be read.
  AttributeState Attributes() const { return attribute_state_; }
  // The host error number of an attribute file that could not be read, or
  // kDatabaseMalformed; 0 otherwise.
  int AttributeError() const { return attribute_error_; }

  // ---- the seal ----
  // Program directory + "VRKDB_" + letter + ".SEA".
  std::string SealFileName() const;
  // The key of a keyed seal (the bytes of a key file, platform/key_file.h); empty for
  // none. Give it before Load and Save: loads then accept only seals made with it, and
  // saves make them. The copy held is wiped when replaced and with the database.
  void SetSealKey(std::string_view key);
  bool HasSealKey() const { return !seal_key_.empty(); }
  // What the last Load found; kUnchecked again after SetDrive.
  SealState Seal() const { return seal_state_; }
  SealMismatch SealProblem() const { return seal_problem_; }
  // The host error number of a seal that could not be read (kSealDamaged), else 0.
  int SealError() const { return seal_error_; }
  // The SHA-256 of the database file as the last Load read it, 64 upper-case hex
  // digits; empty when there was no file or it could not be read whole.
  const std::string& LoadedSha256() const { return loaded_sha256_; }
  // The same of the file the last successful Save wrote; empty before one (a Load or
  // SetDrive empties it).
  const std::string& SavedSha256() const { return saved_sha256_; }
  // Accepts the database file as the last Load read it (scan --accept): seals those
  // bytes, whatever the old seal said, or removes the seal when there was no file.
  // Afterwards Seal() is kSealed (kNoSeal without a file). False when no Load read the
  // file whole, or the seal could not be written. Callers hold the drive's lock.
  [[nodiscard]] bool Reseal();

  // Binary search by name: true when found; *index is the position of the equal entry
  // or where the name belongs.
  bool Search(const FileEntry& key, size_t* index);
  bool Search(std::string_view name, size_t* index);
  // Inserts at the position, moving later entries up. False (the entry is destroyed)
  // when the list cannot grow.
  [[nodiscard]] bool InsertAt(size_t index, std::unique_ptr<FileEntry> entry);
  // The entry for a name: the one held, or a new one (with this database's UseMd5)
  // that the database owns from now on. *added tells which. Null when the list cannot
  // grow: the operation cannot go on. The pointer stays valid until the entry is
  // removed or the database cleared. A walk uses this alone: every Search, Count,
  // At or Remove in between would merge the new entries each time.
  FileEntry* FindOrAdd(std::string_view name, bool* added = nullptr);

  size_t Count();
  FileEntry* At(size_t index);
  // Takes the entry out of the list and destroys it. False when it is not held.
  bool Remove(FileEntry* entry);
  void RemoveAt(size_t index);
  // Removes (and destroys) every entry for which the predicate is true, in index
  // order, in one pass (the missing-file pass). The predicate must not call this
  // database. Returns the number removed.
  size_t RemoveIf(const std::function<bool(FileEntry&)>& predicate);
  // Destroys all entries; stamps and extensions stay.
  void Clear();
  // Clear for a process that ends right after: the entries' memory is left to the end of
  // the process, which takes it back at once, where freeing a million entries one by one
  // takes a tenth of a second. Builds with a sanitizer free them, so that a leak shows.
  void LeaveToProcessEnd();
  // Merges the entries added by FindOrAdd into the sorted list. Every query does it
  // on its own; a caller may do it at a moment of its choice. False when memory ran
  // out; the added entries then stay aside (FindOrAdd still finds them).
  bool Merge();

  // The drive's lock (DriveLocks). Lock waits at most timeout_ms (kWaitForever
  // without limit); true when obtained. When not, *error (if given) is 0 for a wait
  // that ran out and the host's error number for a lock file that can not be used.
  [[nodiscard]] bool Lock(int timeout_ms = kWaitForever, int* error = nullptr);
  // Program directory + "VRKDB_" + letter + ".LCK".
  std::string LockFileName() const;
  void Unlock();

  uint32_t CreatedStamp() const { return created_stamp_; }
  uint32_t LastScanStamp() const { return last_scan_stamp_; }
  void SetCreatedStamp(uint32_t stamp) { created_stamp_ = stamp; }
  void SetLastScanStamp(uint32_t stamp) { last_scan_stamp_ = stamp; }

  bool ReplaceChanged() const { return replace_changed_; }
  bool RemoveMissing() const { return remove_missing_; }
  bool IdlePriority() const { return idle_priority_; }
  bool UseMd5() const { return use_md5_; }
  bool WriteReport() const { return write_report_; }

  // Lowers the entry limit (tests of a list that cannot grow).
  void SetMaxEntriesForTesting(size_t max_entries) { max_entries_ = max_entries; }

 private:
  bool SearchSorted(std::string_view name, size_t* index) const;
  size_t Held() const { return entries_.size() + pending_.size(); }
  bool CanGrow(size_t more) const { return Held() + more <= max_entries_; }
  // The stamps and records of LoadFrom; false when the list cannot grow.
  // file_size: the bytes the file holds, for the room its entries will take.
  bool ReadStampsAndRecords(DatabaseReader& in, uint64_t file_size, uint64_t* records);
  // The attribute file as read: its records, names pointing into its bytes.
  struct AttributeRecords {
    AttributeState state = AttributeState::kNoFile;
    int error = 0;
    // The entries' names one after the other; each attributes object of the file once
    // (most entries share a few); and each entry as the place of its name in names and of
    // its attributes: 16 bytes an entry and its name, where the file is read a piece at
    // a time.
    std::string names;
    std::vector<std::shared_ptr<const EntryAttributes>> attributes;
    struct Entry {
      uint64_t name_at;
      uint32_t name_length;
      uint32_t attributes;
    };
    std::vector<Entry> entries;
  };
  // Reads the attribute file into the entries held: the reading touches no entry and may
  // run beside the database's loading; the attaching follows it.
  void LoadAttributes();
  void ReadAttributeRecords(AttributeRecords* records) const;
  void AttachAttributes(AttributeRecords* records);
  // Writes the attribute file of the entries with saved values; false when it could not
  // be written whole (the old one stays).
  bool SaveAttributes();
  // Checks the seal against the file as loaded (null: there is no database file).
  void CheckSeal(const SealedFile* database);
  // Forgets what is known of the file and its seal (another file, or a new load).
  void ForgetSeal();
  // Learns what the file on disk is, for a Save that no Load of this file preceded.
  void ProbeDisk();

  // A slot of the open-addressing index over pending_: the high half of the name's
  // hash and the entry's position + 1 (0: empty). Eight bytes, so the index of a
  // first scan stays small enough for the processor's caches.
  struct PendingSlot {
    uint32_t tag = 0;
    uint32_t position = 0;
  };
  FileEntry* FindPending(std::string_view name, uint64_t hash) const;
  // Empties the new entries' list and index, merged or not.
  void ForgetPending();
  // Lets go of every entry (what they point to is the caller's), and of the hint.
  void DropEntries();
  void IndexPending(uint64_t hash, uint32_t position);

  std::vector<std::unique_ptr<FileEntry>> entries_;  // sorted by name
  // Added by FindOrAdd and not yet merged, in the order they came, with a hash index.
  std::vector<std::unique_ptr<FileEntry>> pending_;
  std::vector<PendingSlot> pending_index_;
  bool pending_sorted_ = true;  // every pending entry's name is above the one before
  size_t next_sorted_ = 0;      // the entry after the one FindOrAdd found last: a hint
  char drive_letter_ = 'C';
  std::string file_name_;
  std::vector<std::string> extensions_;
  bool replace_changed_ = false;
  bool remove_missing_ = false;
  bool idle_priority_ = false;
  bool use_md5_ = false;
  bool write_report_ = false;
  uint32_t created_stamp_ = 0;
  uint32_t last_scan_stamp_ = 0;
  int read_error_ = 0;
  AttributeState attribute_state_ = AttributeState::kUnchecked;
  int attribute_error_ = 0;
  size_t max_entries_ = kMaxDatabaseEntries;

  std::string seal_key_;
  SealState seal_state_ = SealState::kUnchecked;
  SealMismatch seal_problem_ = SealMismatch::kNone;
  int seal_error_ = 0;
  // The file as the last Load (or LoadFrom) read it, when it was read whole.
  bool loaded_whole_ = false;
  SealedFile loaded_;
  std::string loaded_sha256_;
  std::string saved_sha256_;
  // What the database file on disk is known to be with a seal that names it (or that
  // there is no file): the state a save names as the one it replaces. Unknown when the
  // file was changed outside, could not be read, or was not looked at.
  enum class OnDisk { kUnknown, kNoFile, kFile };
  OnDisk on_disk_ = OnDisk::kUnknown;
  SealedFile on_disk_file_;
};

}  // namespace vk
