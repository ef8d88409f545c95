#include "engine/shared_reads.h"

#include <utility>

namespace vk {

SharedReads::Role SharedReads::Look(const FileIdentity& identity, uint64_t size,
                                    uint32_t packed_time, bool with_md5, Handle* entry) {
  entry->reset();
  if (identity.through_link && !links_met_.load(std::memory_order_relaxed))
    links_met_.store(true, std::memory_order_relaxed);
  if (identity.links <= 1 && !identity.through_link &&
      !links_met_.load(std::memory_order_relaxed))
    return Role::kAlone;
  const Key key{identity.device, identity.inode};
  MutexLock lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    const Entry& found = *it->second;
    if (found.identity.device == identity.device && found.identity.inode == identity.inode &&
        found.identity.change_sec == identity.change_sec &&
        found.identity.change_nsec == identity.change_nsec && found.size == size &&
        found.packed_time == packed_time && found.with_md5 == with_md5) {
      *entry = it->second;
      return found.Done() ? Role::kTake : Role::kWait;
    }
    // Changed since it was read: read again, and what this read gives stands for the
    // file from now on, unless the first read of the old one is still under way.
    if (!found.Settled()) return Role::kAlone;
    entries_.erase(it);
  }
  if (!MakeRoom()) return Role::kAlone;
  auto made = std::make_shared<Entry>();
  made->identity = identity;
  made->size = size;
  made->packed_time = packed_time;
  made->with_md5 = with_md5;
  entries_.emplace(key, made);
  order_.push_back(made);
  *entry = std::move(made);
  return Role::kFirst;
}

bool SharedReads::MakeRoom() {
  // An entry still being read (a large file, say) goes behind the others: it is let
  // go once settled, when its turn comes again.
  for (size_t skipped = 0; order_.size() >= kMaxEntries; order_.pop_front()) {
    Handle oldest = order_.front();
    if (!oldest->Settled()) {
      if (++skipped > order_.size()) return false;
      order_.push_back(std::move(oldest));
      continue;
    }
    const Key key{oldest->identity.device, oldest->identity.inode};
    if (auto it = entries_.find(key); it != entries_.end() && it->second == oldest)
      entries_.erase(it);
  }
  return true;
}

void SharedReads::Settle(const Handle& entry, const SharedContent* content) {
  bool wake = false;
  {
    MutexLock lock(mutex_);
    if (content) {
      entry->content = *content;
      entry->state.store(Entry::kDone, std::memory_order_release);
    } else {
      entry->state.store(Entry::kFailed, std::memory_order_release);
      // The names still to come read the file themselves.
      const Key key{entry->identity.device, entry->identity.inode};
      if (auto it = entries_.find(key); it != entries_.end() && it->second == entry)
        entries_.erase(it);
    }
    wake = waiters_ > 0;
  }
  if (wake) settled_.NotifyAll();
}

void SharedReads::WakeAll() {
  {
    // Under the lock: a waiter has either seen what ends its wait or sleeps already.
    MutexLock lock(mutex_);
  }
  settled_.NotifyAll();
}

}  // namespace vk
