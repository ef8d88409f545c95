#include "scanner/package_check.h"

#include "platform/env.h"

namespace vk {

DrivePackages::DrivePackages(const DpkgDatabase& dpkg, char letter) : dpkg_(dpkg) {
  const std::optional<std::string> root = Env::Get().Drives().Root(letter);
  if (!root) return;
  const std::string prefix = *root == "/" ? std::string() : *root;
  files_.reserve(dpkg.size());
  dpkg.ForEach([&](const std::string& host, const PackageFile& file) {
    if (host.size() <= prefix.size() + 1 || host.compare(0, prefix.size(), prefix) != 0 ||
        host[prefix.size()] != '/')
      return;
    // The drive form: each "/" of the host path a "\", each "\" of a host name a "/".
    std::string name(1, letter);
    name += ':';
    for (size_t i = prefix.size(); i < host.size(); ++i)
      name += host[i] == '/' ? '\\' : host[i] == '\\' ? '/' : host[i];
    files_.emplace(std::move(name), &file);
  });
}

const PackageFile* DrivePackages::Find(std::string_view name) const {
  const auto it = files_.find(name);
  return it == files_.end() ? nullptr : it->second;
}

}  // namespace vk
