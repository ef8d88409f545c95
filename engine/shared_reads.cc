#include "engine/shared_reads.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vk {

SharedReads::Role SharedReads::Look(const FileIdentity& identity, uint64_t size,
                                    uint32_t packed_time, bool with_md5, Handle* entry) {
  entry->reset();
  const bool linked = identity.links > 1;
  bool make = true;
  if (identity.through_link) {
    links_.fetch_add(1, std::memory_order_relaxed);
  } else if (!linked && size < early_from_.load(std::memory_order_relaxed)) {
    // Nothing tells of another name: looked up once links were met, and an entry
    // made only while they are not too rare.
    const uint64_t links = links_.load(std::memory_order_relaxed);
    if (links == 0) return Role::kAlone;
    make = others_.fetch_add(1, std::memory_order_relaxed) < links * kLinkShare;
  }
  const Key key{identity.device, identity.inode};
  Shard& shard = ShardOf(key);
  MutexLock lock(shard.mutex);
  if (auto it = shard.entries.find(key); it != shard.entries.end()) {
    const Handle found = it->second;
    if (SameFile(*found, identity, size, packed_time, with_md5)) {
      // Once every hard link was met, only a symbolic link could still come: the entry
      // is kept as those of files of one link are.
      if (found->linked && !identity.through_link && --found->names_left == 0) {
        found->linked = false;
        --shard.linked;
        if (MakeRoom(shard))
          shard.order.push_back(found);
        else
          shard.entries.erase(it);
      }
      *entry = found;
      return found->Done() ? Role::kTake : Role::kWait;
    }
    // Changed since it was read: read again, and what this read gives stands for the
    // file from now on, unless the first read of the old one is still under way.
    if (!found->Settled()) return Role::kAlone;
    Forget(shard, *found);
  }
  if (!make) return Role::kAlone;
  if (linked ? shard.linked >= kMaxLinkedEntries / kShards : !MakeRoom(shard)) return Role::kAlone;
  Handle made = MakeEntry(identity, size, packed_time, with_md5);
  if (linked) {
    // This name is one of them, unless it is a symbolic link.
    made->linked = true;
    // More than 2^32 links is no count a host gives; the entry only goes sooner.
    const uint64_t left = identity.through_link ? identity.links : identity.links - 1;
    made->names_left = static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
    ++shard.linked;
  } else {
    shard.order.push_back(made);
  }
  shard.entries.emplace(key, made);
  *entry = std::move(made);
  return Role::kFirst;
}

void SharedReads::ExpectEarly(uint64_t size) {
  uint64_t from = early_from_.load(std::memory_order_relaxed);
  while (size < from && !early_from_.compare_exchange_weak(from, size, std::memory_order_relaxed)) {
  }
}

bool SharedReads::LookEarly(const FileIdentity& identity, uint64_t size, uint32_t packed_time,
                            bool with_md5, Handle* entry) {
  entry->reset();
  const Key key{identity.device, identity.inode};
  Shard& shard = ShardOf(key);
  MutexLock lock(shard.mutex);
  if (auto it = shard.entries.find(key); it != shard.entries.end()) {
    const Entry& found = *it->second;
    if (!found.Settled() || SameFile(found, identity, size, packed_time, with_md5)) return false;
    Forget(shard, found);  // a read of the file as it was before its last change
  }
  if (shard.linked >= kMaxLinkedEntries / kShards) return false;
  // Kept as a file of several links is, until all its names were met: the read is
  // none of them, and the walk may be far from the first.
  Handle made = MakeEntry(identity, size, packed_time, with_md5);
  made->linked = true;
  made->names_left = static_cast<uint32_t>(std::clamp<uint64_t>(identity.links, 1, UINT32_MAX));
  ++shard.linked;
  shard.entries.emplace(key, made);
  *entry = std::move(made);
  return true;
}

SharedReads::Handle SharedReads::MakeEntry(const FileIdentity& identity, uint64_t size,
                                           uint32_t packed_time, bool with_md5) {
  auto made = std::make_shared<Entry>();
  made->device = identity.device;
  made->inode = identity.inode;
  made->change_sec = identity.change_sec;
  made->change_nsec = identity.change_nsec;
  made->size = size;
  made->packed_time = packed_time;
  made->with_md5 = with_md5;
  return made;
}

void SharedReads::Forget(Shard& shard, const Entry& entry) {
  auto it = shard.entries.find(KeyOf(entry));
  if (it == shard.entries.end() || it->second.get() != &entry) return;
  if (entry.linked) --shard.linked;
  shard.entries.erase(it);
}

bool SharedReads::MakeRoom(Shard& shard) {
  // An entry still being read (a large file, say) goes behind the others: it is let
  // go once settled, when its turn comes again.
  for (size_t skipped = 0; shard.order.size() >= kMaxEntries / kShards; shard.order.pop_front()) {
    Handle oldest = shard.order.front();
    if (!oldest->Settled()) {
      if (++skipped > shard.order.size()) return false;
      shard.order.push_back(std::move(oldest));
      continue;
    }
    Forget(shard, *oldest);
  }
  return true;
}

void SharedReads::Settle(const Handle& entry, const SharedContent* content) {
  {
    Shard& shard = ShardOf(KeyOf(*entry));
    MutexLock lock(shard.mutex);
    if (content) {
      entry->content = *content;
      entry->state.store(Entry::kDone);
    } else {
      entry->state.store(Entry::kFailed);
      // The names still to come read the file themselves.
      Forget(shard, *entry);
    }
  }
  if (waiters_.load() > 0) WakeAll();
}

void SharedReads::WakeAll() {
  {
    // Under the lock: a waiter has either seen what ends its wait or sleeps already.
    MutexLock lock(wait_mutex_);
  }
  settled_.NotifyAll();
}

}  // namespace vk
