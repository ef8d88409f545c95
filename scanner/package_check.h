// The files of installed packages on one drive, by their drive-form names, for the scan
// to check each file it reads against what its package lists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/dpkg_database.h"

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

}  // namespace vk
