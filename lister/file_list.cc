#include "lister/file_list.h"

#include <algorithm>
#include <charconv>

#include "engine/crc32.h"
#include "platform/case_map.h"
#include "platform/local_time.h"

namespace vk {

std::string SizeText(uint64_t size) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, size).ptr;
  return std::string(text, end);
}

std::string DateText(uint32_t packed_time) {
  // 0, a time that could not be packed, reads 00/00/1980 (12:00 AM) like any other
  // packed value, so the column keeps its 21 characters.
  const LocalTime t = UnpackTime(packed_time);
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  auto two = [](char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
  };
  std::string text = "00/00/0000 (00:00 AM)";
  two(&text[0], t.month);
  two(&text[3], t.day);
  two(&text[6], t.year / 100);
  two(&text[8], t.year % 100);
  two(&text[12], hour12);
  if (hour12 < 10) text[12] = ' ';
  two(&text[15], t.minute);
  if (t.hour >= 12) text[18] = 'P';
  return text;
}

FileList::FileList(LorvaneReader& reader, bool with_md5, Env& env, ChecksumPool* pool)
    : reader_(reader), with_md5_(with_md5), env_(env), pool_(pool) {
  files_.reserve(5120);
}

void FileList::CollectFiles(const std::string& file_spec, const std::string& file_mask,
                            bool recurse) {
  mask_ = file_mask;
  recurse_ = recurse;
  // A host path (the program directory, the current one) goes on in its own form, as
  // the search hands back the names in it.
  separator_ = SeparatorOf(file_spec);
  // "." names the directory itself, also when the specification leads through a link.
  device_ = env_.Stat(file_spec + ".").device;
  WalkDirectory(file_spec);
  TakeAll();
}

void FileList::AddFile(const std::string& name) {
  if (!Carriable(name)) return;
  ListedFile& file = files_.emplace_back();
  file.Name = name;
  ReadFound(file);
  TakeAll();
}

bool FileList::Carriable(std::string_view full_name) {
  if (full_name.size() <= kMaxNameLength) return true;
  CollectionLine(ShownName(full_name) + " is longer than " + std::to_string(kMaxNameLength) +
                 " characters and can not be checked.\r\n");
  return false;
}

void FileList::WalkDirectory(const std::string& directory) {
  // The directory's entries are gathered and sorted before anything is read or entered:
  // the list then grows in name order (no sort of the whole list, no insertion in the
  // middle), and no search stays open while a subdirectory is walked.
  std::vector<Found> found;
  {
    std::unique_ptr<DirectorySearch> search = env_.FindFirst(directory + mask_, kAttrSearchAll);
    if (!search) return;
    FoundEntry entry;
    while (search->Next(&entry)) {
      const bool is_directory = (entry.attributes & kAttrDirectory) != 0;
      if (is_directory &&
          (!recurse_ || entry.name == "." || entry.name == ".." || entry.device != device_)) {
        continue;
      }
      std::string name = directory + entry.name;
      if (!Carriable(name)) continue;
      if (is_directory) name += separator_;
      found.push_back({std::move(name), is_directory});
    }
  }
  // A directory's name ends in its separator here, so everything below it sorts where
  // its full names will: C:\X\SUBA.EXE before C:\X\SUB\B.EXE.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.name < b.name; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Found& a, const Found& b) { return a.name == b.name; }),
              found.end());
  for (Found& f : found) {
    if (f.is_directory) {
      WalkDirectory(f.name);
    } else {
      ListedFile& file = files_.emplace_back();
      file.Name = std::move(f.name);
      ReadFound(file);
    }
  }
}

void FileList::Read(ListedFile& file) {
  file.HasValues = reader_.ReadFileValues(file.Name, with_md5_, &file.Values, &file.Size);
  if (!file.HasValues) read_failed_ = true;
}

void FileList::ReadFound(ListedFile& file) {
  if (!pool_) return Read(file);
  MakeRoom();
  pool_->AddFile(file.Name, with_md5_);
}

void FileList::CollectionLine(std::string line) {
  if (!pool_) return env_.WriteConsole(line);
  MakeRoom();
  pool_->AddMark(std::move(line));
}

void FileList::MakeRoom() {
  while (pool_->Full()) TakeResults(ChecksumPool::Until::kFront);
  // Now and then what is ready, so that the console lines keep pace with the walk.
  if (++added_ % ChecksumPool::kBatch == 0) TakeResults(ChecksumPool::Until::kReady);
}

void FileList::TakeResults(ChecksumPool::Until until) {
  if (!pool_) return;
  pool_->Deliver(
      [this](ChecksumPool::Job& job) {
        Take(job);
        return true;
      },
      until);
}

void FileList::TakeAll() {
  if (!pool_) return;
  pool_->Flush();
  while (pool_->Size() > 0) TakeResults(ChecksumPool::Until::kFront);
}

void FileList::Take(ChecksumPool::Job& job) {
  if (job.is_mark) {
    env_.WriteConsole(job.name);
    return;
  }
  ListedFile& file = files_[taken_++];
  file.HasValues = reader_.Deliver(file.Name, job.result, with_md5_, &file.Values, &file.Size);
  if (!file.HasValues) read_failed_ = true;
}

std::string FileList::SizeText(ListedFile& file) {
  if (!file.HasValues) Read(file);
  return file.HasValues ? vk::SizeText(file.Size) : std::string();
}

std::string FileList::DateText(ListedFile& file) {
  if (!file.HasValues) Read(file);
  return file.HasValues ? vk::DateText(file.Values.FileTime) : std::string();
}

std::string FileList::CrcText(ListedFile& file) {
  if (!file.HasValues) Read(file);
  return file.HasValues ? FormatCrc32(file.Values.Crc32) : std::string();
}

std::string FileList::Md5Text(ListedFile& file) {
  if (!file.HasValues) Read(file);
  return file.HasValues ? FormatMd5(file.Values.Md5) : std::string();
}

}  // namespace vk
