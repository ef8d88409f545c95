// The files Lorvane lists: found by a walk of the specification, read once as they are
// found, kept in ascending byte order of their names.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/checksum_pool.h"
#include "engine/reader.h"
#include "engine/values_record.h"
#include "platform/env.h"

namespace vk {

struct ListedFile {
  std::string Name;     // full name as the walk built it, its exact bytes; the sort key
  ValuesRecord Values;  // valid only while HasValues
  uint64_t Size = 0;    // the true size, valid only while HasValues
  bool HasValues = false;
};

// Text forms of the value columns.
std::string SizeText(uint64_t size);
// MM/DD/YYYY (hh:mm AM): always 21 characters, also for 0 (a time that could not be
// packed), which reads 00/00/1980 (12:00 AM).
std::string DateText(uint32_t packed_time);

class FileList {
 public:
  // With a pool, the collection's files are read on it ahead of the walk and taken in
  // the walk's order, so the list and the console lines are those of reading them here.
  FileList(LorvaneReader& reader, bool with_md5, Env& env = Env::Get(),
           ChecksumPool* pool = nullptr);

  // Walks file_spec + file_mask (through the subdirectories whose names match the mask
  // with recurse) and reads every file found. The walk stays on the file system where
  // it starts and never enters a linked directory.
  void CollectFiles(const std::string& file_spec, const std::string& file_mask, bool recurse);
  // Lists one named file (a specification that names a file).
  void AddFile(const std::string& name);

  // Ascending byte order of names, no two alike.
  std::vector<ListedFile>& Files() { return files_; }
  const std::vector<ListedFile>& Files() const { return files_; }
  size_t FileCount() const { return files_.size(); }
  // True once a read of a listed file failed (each failure is told on the console),
  // also when a later read of it by a column succeeded.
  bool ReadFailed() const { return read_failed_; }

  // The column texts of one file. Each asks the reader again while the file has no
  // values, so an unreadable file writes its error line once per column shown.
  std::string SizeText(ListedFile& file);
  std::string DateText(ListedFile& file);
  std::string CrcText(ListedFile& file);
  std::string Md5Text(ListedFile& file);

 private:
  struct Found {
    std::string name;  // full name; a directory's ends in the separator
    bool is_directory;
  };

  void WalkDirectory(const std::string& directory);
  void Read(ListedFile& file);
  // The collection's reading: on the pool when there is one.
  void ReadFound(ListedFile& file);
  // A console line of the collection, in its place among the files' lines.
  void CollectionLine(std::string line);
  // Makes room in the pool for one more job, taking results as they come.
  void MakeRoom();
  // Takes the pool's results in order, as far as `until` says.
  void TakeResults(ChecksumPool::Until until);
  // Takes every result: the collection is over.
  void TakeAll();
  void Take(ChecksumPool::Job& job);
  // Skips a path too long for the host, with a line on the console screen.
  bool Carriable(std::string_view full_name);

  LorvaneReader& reader_;
  const bool with_md5_;
  Env& env_;
  std::string mask_;
  bool recurse_ = false;
  char separator_ = '\\';
  uint64_t device_ = 0;
  std::vector<ListedFile> files_;
  ChecksumPool* pool_ = nullptr;
  size_t taken_ = 0;  // files_ before this index have their pool result
  size_t added_ = 0;  // jobs given to the pool
  bool read_failed_ = false;
};

}  // namespace vk
