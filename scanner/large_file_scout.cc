#include "scanner/large_file_scout.h"

#include <utility>
#include <vector>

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
  int started = 0;
  for (Thread& thread : self->threads_) {
    // Counted before it runs; the last to end makes the scout done. One that ends before
    // the next starts found the tree listed, the looks spent or the walk ended: the next
    // finds nothing either.
    self->running_.fetch_add(1);
    if (!thread.Start(
            [self, idle_priority] {
              if (idle_priority)
                SetIdlePriority();
              else
                SetRegularPriority();
              // Its directories are opened beside the readers' files: a table of its
              // own, as theirs, keeps them from waiting for each other.
              (void)Env::Get().PrivateFileTable();
              self->Look();
              if (self->running_.fetch_sub(1) == 1) self->done_.store(true);
            },
            kScoutStack)) {
      // Fewer threads than asked for look all the same.
      if (self->running_.fetch_sub(1) == 1 && started > 0) self->done_.store(true);
      break;
    }
    ++started;
  }
  if (started == 0) return nullptr;
  return scout;
}

LargeFileScout::LargeFileScout(std::string root, uint64_t device, const Exclusions& excludes,
                               const DriveDatabase& database, Found found,
                               std::function<bool()> ended)
    : device_(device),
      excludes_(excludes),
      database_(database),
      found_(std::move(found)),
      ended_(std::move(ended)) {
  directories_.push_back(std::move(root));
}

LargeFileScout::~LargeFileScout() {
  {
    MutexLock lock(mutex_);
    quit_.store(true, std::memory_order_relaxed);
  }
  changed_.NotifyAll();
  for (Thread& thread : threads_)
    if (thread.Joinable()) thread.Join();
}

void LargeFileScout::Look() {
  std::string full;
  std::vector<std::string> found_directories;
  for (;;) {
    std::string path;
    {
      MutexLock lock(mutex_);
      // While another thread lists, it may find more.
      while (directories_.empty() && listing_ > 0 && !Stopping()) changed_.Wait(mutex_);
      if (directories_.empty() || looks_.load(std::memory_order_relaxed) >= kLooks || Stopping()) {
        changed_.NotifyAll();
        return;
      }
      path = std::move(directories_.front());
      directories_.pop_front();
      ++listing_;
    }
    found_directories.clear();
    // What can not be listed is the walk's to tell.
    std::unique_ptr<DirectorySearch> search = Env::Get().FindFirst(
        path + "\\*", kAttrSearchAll | kSearchFromRootWithoutLinks | kSearchWithSizes);
    FoundEntry entry;
    // Counted here and added once the directory is listed: the threads share the count.
    size_t looks = 0;
    while (search && looks_.load(std::memory_order_relaxed) + looks < kLooks && !Stopping() &&
           search->Next(&entry)) {
      ++looks;
      full.assign(path).append(1, '\\').append(entry.name);
      if (full.size() > kMaxNameLength) continue;
      if (entry.attributes & kAttrDirectory) {
        if (entry.device == device_ && !excludes_.ExcludesDirectory(full))
          found_directories.push_back(full);
        continue;
      }
      if ((entry.attributes & kAttrVolumeLabel) || entry.size < ChecksumPool::kEarlyReadSize)
        continue;
      if ((!excludes_.empty() && excludes_.ExcludesFile(full)) || !database_.Selects(entry.name))
        continue;
      found_(full, entry.size);
    }
    looks_.fetch_add(looks, std::memory_order_relaxed);
    {
      MutexLock lock(mutex_);
      --listing_;
      for (std::string& directory : found_directories) {
        if (directories_.size() >= kMaxDirectories) break;
        directories_.push_back(std::move(directory));
      }
    }
    changed_.NotifyAll();
  }
}

}  // namespace vk
