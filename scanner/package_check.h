// The files of installed packages on one drive, by their drive-form names, for the scan
// to check each file it reads against what its package lists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/dpkg_database.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace vk {

class DrivePackages {
 public:
  // The files of dpkg's database that lie below the drive's root.
  DrivePackages(const DpkgDatabase& dpkg, char letter);

  // The file of a package with this drive-form name, or null.
  const PackageFile* Find(std::string_view name) const;
  const InstalledPackage& PackageOf(const PackageFile& file) const {
    return dpkg_.packages()[file.package];
  }
  size_t size() const { return files_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  const DpkgDatabase& dpkg_;
  std::unordered_map<std::string, const PackageFile*, Hash, std::equal_to<>> files_;
};

// dpkg's database and the files of each drive of a scan, read on a thread of their own
// while the scan loads its first database and walks, so that the scan waits for them only
// at its first file, if at all.
class PackageSource {
 public:
  // Starts reading for the drives, in their order (in place when no thread can be had).
  explicit PackageSource(std::string drives);
  ~PackageSource();
  PackageSource(const PackageSource&) = delete;
  PackageSource& operator=(const PackageSource&) = delete;

  // The files of the packages on that drive, once read; null on a host without dpkg.
  const DrivePackages* For(char letter) EXCLUDES(mutex_);

 private:
  void ReadAll() EXCLUDES(mutex_);

  const std::string drives_;
  std::unique_ptr<DpkgDatabase> dpkg_;                    // written before the first drive is ready
  std::vector<std::unique_ptr<DrivePackages>> packages_;  // by position in drives_
  Mutex mutex_;
  CondVar ready_;
  size_t ready_count_ GUARDED_BY(mutex_) = 0;  // drives whose files are read
  Thread reader_;
};

}  // namespace vk
