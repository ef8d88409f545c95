/*
 * Indexes the package database by drive-form name, one map per drive, on a background thread. The
 * drives are done in order and ready_count_ rises after each, so For waits only until its own
 * drive is indexed. The maps point into the database, which must outlive them.
 */
#include "scanner/package_check.h"

#include "platform/env.h"

namespace vk {

DrivePackages::DrivePackages(const DpkgDatabase& dpkg, char letter) : dpkg_(dpkg) {
  const std::optional<std::string> root = Env::Get().Drives().Root(letter);
  if (!root) return;
  // For the root "/" the prefix is empty, so the separator test below looks at position 0.
  const std::string prefix = *root == "/" ? std::string() : *root;
  files_.reserve(dpkg.size());
  dpkg.ForEach([&](const std::string& host, const PackageFile& file) {
    // The "/" after the prefix keeps /mnt/database out of a drive rooted at /mnt/data.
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

namespace {
constexpr size_t kReaderStack = 256 * 1024;
}  // namespace

PackageSource::PackageSource(std::string drives)
    : drives_(std::move(drives)), packages_(drives_.size()) {
  if (!reader_.Start([this] { ReadAll(); }, kReaderStack)) ReadAll();
}

PackageSource::~PackageSource() {
  // The thread uses the members, so it must end before they are destroyed.
  if (reader_.Joinable()) reader_.Join();
}

void PackageSource::ReadAll() {
  dpkg_ = DpkgDatabase::Read();
  for (size_t i = 0; i < drives_.size(); ++i) {
    // Written without the lock: For reads this element only after the count, raised under the
    // lock, has passed i.
    if (dpkg_) packages_[i] = std::make_unique<DrivePackages>(*dpkg_, drives_[i]);
    const MutexLock lock(mutex_);
    ready_count_ = i + 1;
    ready_.NotifyAll();
  }
  const MutexLock lock(mutex_);
  ready_count_ = drives_.size();
  ready_.NotifyAll();
}

const DrivePackages* PackageSource::For(char letter) {
  const size_t i = drives_.find(letter);
  if (i == std::string::npos) return nullptr;
  MutexLock lock(mutex_);
  while (ready_count_ <= i) ready_.Wait(mutex_);
  return packages_[i].get();
}

const PackageFile* DrivePackages::Find(std::string_view name) const {
  const auto it = files_.find(name);
  return it == files_.end() ? nullptr : it->second;
}

}  // namespace vk
