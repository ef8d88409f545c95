#include "scanner/large_file_scout.h"

#include <deque>
#include <utility>

#include "database/drive_database.h"
#include "engine/checksum_pool.h"
#include "platform/env.h"
#include "scanner/exclusions.h"

namespace vk {

namespace {

// The scout holds one directory open at a time and recurses nowhere.
constexpr size_t kScoutStack = 256 * 1024;

}  // namespace

std::unique_ptr<LargeFileScout> LargeFileScout::Start(std::string root, uint64_t device,
                                                      const Exclusions& excludes,
                                                      const DriveDatabase& database,
                                                      bool idle_priority, Found found,
                                                      std::function<bool()> ended) {
  std::unique_ptr<LargeFileScout> scout(new LargeFileScout(
      std::move(root), device, excludes, database, std::move(found), std::move(ended)));
  LargeFileScout* self = scout.get();
  const bool started = scout->thread_.Start(
      [self, idle_priority] {
        if (idle_priority)
          SetIdlePriority();
        else
          SetRegularPriority();
        // Its directories are opened beside the readers' files: a table of its own, as
        // theirs, keeps the two from waiting for each other.
        (void)Env::Get().PrivateFileTable();
        self->Look();
        self->done_.store(true, std::memory_order_release);
      },
      kScoutStack);
  if (!started) return nullptr;
  return scout;
}

LargeFileScout::LargeFileScout(std::string root, uint64_t device, const Exclusions& excludes,
                               const DriveDatabase& database, Found found,
                               std::function<bool()> ended)
    : root_(std::move(root)),
      device_(device),
      excludes_(excludes),
      database_(database),
      found_(std::move(found)),
      ended_(std::move(ended)) {}

LargeFileScout::~LargeFileScout() {
  quit_.store(true, std::memory_order_relaxed);
  if (thread_.Joinable()) thread_.Join();
}

void LargeFileScout::Look() {
  std::deque<std::string> directories{root_};
  size_t looks = 0;
  std::string full;
  while (!directories.empty() && looks < kLooks && !Stopping()) {
    const std::string path = std::move(directories.front());
    directories.pop_front();
    // What can not be listed is the walk's to tell.
    std::unique_ptr<DirectorySearch> search = Env::Get().FindFirst(
        path + "\\*", kAttrSearchAll | kSearchFromRootWithoutLinks | kSearchWithSizes);
    if (!search) continue;
    FoundEntry entry;
    while (looks < kLooks && !Stopping() && search->Next(&entry)) {
      ++looks;
      full.assign(path).append(1, '\\').append(entry.name);
      if (full.size() > kMaxNameLength) continue;
      if (entry.attributes & kAttrDirectory) {
        if (entry.device == device_ && directories.size() < kMaxDirectories &&
            !excludes_.ExcludesDirectory(full))
          directories.push_back(full);
        continue;
      }
      if ((entry.attributes & kAttrVolumeLabel) || entry.size < ChecksumPool::kEarlyReadSize)
        continue;
      if ((!excludes_.empty() && excludes_.ExcludesFile(full)) || !database_.Selects(entry.name))
        continue;
      found_(full, entry.size);
    }
  }
}

}  // namespace vk
