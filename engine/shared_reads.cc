#include "engine/shared_reads.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vk {

SharedReads::Role SharedReads::Look(const FileIdentity& identity, uint64_t size,
                                    uint32_t packed_time, bool with_md5, Handle* entry) {
  entry->reset();
  if (identity.through_link && !links_met_.load(std::memory_order_relaxed))
    links_met_.store(true, std::memory_order_relaxed);
  const bool linked = identity.links > 1;
  if (!linked && !identity.through_link && !links_met_.load(std::memory_order_relaxed))
    return Role::kAlone;
  const Key key{identity.device, identity.inode};
  MutexLock lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    const Handle found = it->second;
    if (found->change_sec == identity.change_sec && found->change_nsec == identity.change_nsec &&
        found->size == size && found->packed_time == packed_time && found->with_md5 == with_md5) {
      // Once every hard link was met, only a symbolic link could still come: the entry
      // is kept as those of files of one link are.
      if (found->linked && !identity.through_link && --found->names_left == 0) {
        found->linked = false;
        --linked_;
        if (MakeRoom())
          order_.push_back(found);
        else
          entries_.erase(it);
      }
      *entry = found;
      return found->Done() ? Role::kTake : Role::kWait;
    }
    // Changed since it was read: read again, and what this read gives stands for the
    // file from now on, unless the first read of the old one is still under way.
    if (!found->Settled()) return Role::kAlone;
    Forget(*found);
  }
  if (linked ? linked_ >= kMaxLinkedEntries : !MakeRoom()) return Role::kAlone;
  auto made = std::make_shared<Entry>();
  made->device = identity.device;
  made->inode = identity.inode;
  made->change_sec = identity.change_sec;
  made->change_nsec = identity.change_nsec;
  made->size = size;
  made->packed_time = packed_time;
  made->with_md5 = with_md5;
  if (linked) {
    // This name is one of them, unless it is a symbolic link.
    made->linked = true;
    // More than 2^32 links is no count a host gives; the entry only goes sooner.
    const uint64_t left = identity.through_link ? identity.links : identity.links - 1;
    made->names_left = static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
    ++linked_;
  } else {
    order_.push_back(made);
  }
  entries_.emplace(key, made);
  *entry = std::move(made);
  return Role::kFirst;
}

void SharedReads::Forget(const Entry& entry) {
  const Key key{entry.device, entry.inode};
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.get() != &entry) return;
  if (entry.linked) --linked_;
  entries_.erase(it);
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
    Forget(*oldest);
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
      Forget(*entry);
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
