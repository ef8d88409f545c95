#include "database/drive_database.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "database/drive_locks.h"
#include "platform/case_map.h"
#include "platform/env.h"
#include "platform/local_time.h"

namespace vk {
namespace {

constexpr size_t kInitialCapacity = 10240;

bool EntryLess(const std::unique_ptr<FileEntry>& a, const std::unique_ptr<FileEntry>& b) {
  return NameLess(a->Name(), b->Name());
}

uint32_t LoadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

DriveDatabase::DriveDatabase(char drive_letter, uint32_t options)
    : replace_changed_((options & kDbReplaceChanged) != 0),
      remove_missing_((options & kDbRemoveMissing) != 0),
      idle_priority_((options & kDbIdlePriority) != 0),
      use_md5_((options & kDbUseMd5) != 0),
      write_report_((options & kDbWriteReport) != 0) {
  entries_.reserve(kInitialCapacity);
  SetDrive(drive_letter);
}

DriveDatabase::~DriveDatabase() = default;

void DriveDatabase::SetDrive(char drive_letter) {
  drive_letter_ = drive_letter;
  file_name_ = Env::Get().ProgramDirectory() + "VRKDB_" + std::string(1, drive_letter) + ".DAT";
}

void DriveDatabase::AddExtension(std::string_view key) {
  std::string upper = FixedUpperCase(key);
  auto it = std::lower_bound(extensions_.begin(), extensions_.end(), upper);
  if (it != extensions_.end() && *it == upper) return;
  extensions_.insert(it, std::move(upper));
}

bool DriveDatabase::HasExtension(std::string_view key) const {
  return std::binary_search(extensions_.begin(), extensions_.end(), key,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

bool DriveDatabase::Load() {
  std::unique_ptr<ReadableFile> file;
  if (Env::Get().OpenForRead(file_name_, &file) != 0) return true;
  const bool ok = LoadFrom(*file);
  file->Close();
  return ok;
}

bool DriveDatabase::LoadFrom(ReadableFile& file) {
  if (!Merge()) return false;
  try {
    DatabaseReader in(file);
    unsigned char stamp[4];
    size_t got = 0;
    if (in.Read(stamp, 4, &got) != 0 || got < 4) return true;
    created_stamp_ = LoadLe32(stamp);
    if (in.Read(stamp, 4, &got) != 0 || got < 4) return true;
    last_scan_stamp_ = LoadLe32(stamp);

    // Records come sorted from Save; they go in file order, ahead of what is held.
    std::vector<std::unique_ptr<FileEntry>> loaded;
    bool ok = true;
    for (;;) {
      auto entry = std::make_unique<FileEntry>(std::string_view(), use_md5_);
      if (entry->ReadRecord(in) != RecordResult::kOk) break;
      if (!CanGrow(loaded.size() + 1)) {
        ok = false;
        break;
      }
      loaded.push_back(std::move(entry));
    }
    entries_.insert(entries_.begin(), std::make_move_iterator(loaded.begin()),
                    std::make_move_iterator(loaded.end()));
    return ok;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool DriveDatabase::Save() {
  if (!Merge()) return false;
  AtomicFileWriter out(file_name_);
  if (created_stamp_ == 0) created_stamp_ = PackTime(Env::Get().Now());
  if (out.status() != 0) return false;
  const uint32_t stamps[2] = {created_stamp_, last_scan_stamp_};
  if (out.Write(stamps, sizeof stamps) != 0) return false;
  for (const auto& entry : entries_) {
    // An entry that cannot be written is skipped; a failed write fails the commit.
    entry->WriteRecord(out);
  }
  return out.Commit() == 0;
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

bool DriveDatabase::Search(const FileEntry& key, size_t* index) { return Search(key.Name(), index); }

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

FileEntry* DriveDatabase::FindOrAdd(std::string_view name, bool* added) {
  if (added) *added = false;
  if (auto it = pending_.find(name); it != pending_.end()) return it->second.get();
  size_t index = 0;
  if (SearchSorted(name, &index)) return entries_[index].get();
  if (!CanGrow(1)) return nullptr;
  try {
    auto entry = std::make_unique<FileEntry>(name, use_md5_);
    FileEntry* raw = entry.get();
    pending_.emplace(std::string_view(raw->Name()), std::move(entry));
    if (added) *added = true;
    return raw;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool DriveDatabase::Merge() {
  if (pending_.empty()) return true;
  try {
    std::vector<std::unique_ptr<FileEntry>> added;
    added.reserve(pending_.size());
    std::vector<std::unique_ptr<FileEntry>> merged;
    merged.reserve(entries_.size() + pending_.size());
    for (auto& [name, entry] : pending_) added.push_back(std::move(entry));
    pending_.clear();
    std::sort(added.begin(), added.end(), EntryLess);
    std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::back_inserter(merged), EntryLess);
    entries_ = std::move(merged);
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
  auto it = entries_.end();
  const size_t from = index > 8 ? index - 8 : 0;
  const size_t to = std::min(entries_.size(), index + 8);
  it = std::find_if(entries_.begin() + static_cast<ptrdiff_t>(from),
                    entries_.begin() + static_cast<ptrdiff_t>(to), same);
  if (it == entries_.begin() + static_cast<ptrdiff_t>(to)) it = std::find_if(entries_.begin(), entries_.end(), same);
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
  pending_.clear();
  entries_.clear();
}

bool DriveDatabase::Lock(int timeout_ms) { return DriveLock(drive_letter_).Request(timeout_ms); }

void DriveDatabase::Unlock() { DriveLock(drive_letter_).Release(); }

}  // namespace vk
