// What Debian's package manager knows of the files it installed: for each file of a
// package that is fully installed, the package, its version and the MD5 digest the
// package lists for it, and whether it is a configuration file (whose changes are the
// administrator's). Read from dpkg's own database as `dpkg --verify` reads it: `status`,
// `info/*.md5sums` (`info/*.list` where a package has no digests), `diversions`; paths
// are those on the host, their directories resolved, so that a package listing /bin/ls
// where /bin links to usr/bin names /usr/bin/ls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct PackageFile {
  uint32_t package = 0;  // index into DpkgDatabase::packages()
  bool has_md5 = false;
  bool conffile = false;
  std::array<uint8_t, 16> md5{};
};

struct InstalledPackage {
  std::string name;  // with ":arch" for a package installed for several architectures
  std::string version;
};

class DpkgDatabase {
 public:
  // The database under DPKG_ADMINDIR, else DPKG_ROOT + /var/lib/dpkg (DPKG_ROOT also
  // roots the files' paths), as dpkg's own tools take them. Null on a host without one
  // (no readable status file).
  static std::unique_ptr<DpkgDatabase> Read();
  // The same from an explicit admin directory and root ("" for the host's /).
  static std::unique_ptr<DpkgDatabase> Read(const std::string& admin_directory,
                                            const std::string& root);

  const std::vector<InstalledPackage>& packages() const { return packages_; }
  // Every file known, by host path.
  void ForEach(
      const std::function<void(const std::string& host_path, const PackageFile&)>& visit) const;
  size_t size() const { return files_.size(); }

 private:
  std::vector<InstalledPackage> packages_;
  std::vector<std::pair<std::string, PackageFile>> files_;
};

}  // namespace vk
