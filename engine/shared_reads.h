// One read for every name of a file within one pool's life: a file reached by several
// names (hard links, symbolic links the walk follows) has its content read and
// digested once, and its other names take those values.
//
// Only a file that may have another name gets an entry: one with more than one hard
// link, kept until all of them were met (at most kMaxLinkedEntries at once), then as
// one of the others; one reached through a symbolic link; and, while links are more
// than one in kLinkShare of the names met (a target's own name tells nothing of its
// links), any other file, so that a link met after its target still finds it. Of those
// the last kMaxEntries are kept. Once a link was met every name looks for an entry; a
// name that finds none is simply read.
//
// A file may also be read early, ahead of its first name (ReadEarly): that read gets an
// entry kept until every hard link of the file was met, and once such reads were asked
// for, every file of at least their size is looked up and gets an entry, so that an
// early read comes to nothing where a name's read was first.
//
// A name takes an entry's values only when its own opening shows the very file the
// first read saw at its opening: same device and inode, size, time and change time; a
// file changed since is read again. A name that comes while the first is still read
// waits for it (Wait): the first read always settles, with values or without (an
// error, a change while it was read, a stop), and then the waiting names read
// themselves.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>

#include "engine/values_record.h"
#include "platform/env.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace vk {

// What one read of a file gives its other names: everything of the content, nothing of
// the name (a link and its text) or of the file's attributes, which each name reads
// from its own opening.
struct SharedContent {
  ValuesRecord values;
  bool has_sha256 = false;
  std::array<uint8_t, 32> sha256{};
};

class SharedReads {
 public:
  // The entries are kept in kShards parts by their file, each with a lock of its own:
  // once a link was met every file is looked up, by all the reading threads at once.
  static constexpr size_t kShards = 64;
  static constexpr size_t kMaxEntries = size_t{1} << 15;
  static constexpr size_t kMaxLinkedEntries = size_t{1} << 16;
  // A tree with a link or two among many files would make an entry for every file.
  static constexpr uint64_t kLinkShare = 256;

  struct Entry {
    enum State : int { kReading, kDone, kFailed };
    // The file as its first read opened it.
    uint64_t device = 0, inode = 0;
    int64_t change_sec = 0, change_nsec = 0;
    uint64_t size = 0;
    uint32_t packed_time = 0;
    bool with_md5 = false;
    bool linked = false;      // counted among the kMaxLinkedEntries
    uint32_t names_left = 0;  // of them, the hard links not yet met
    std::atomic<int> state{kReading};
    SharedContent content;  // written once, before the state becomes kDone
    bool Settled() const { return state.load() != kReading; }
    bool Done() const { return state.load() == kDone; }
  };
  using Handle = std::shared_ptr<Entry>;

  enum class Role {
    kAlone,  // read it; nobody waits for this read
    kFirst,  // read it, then Settle the entry
    kWait,   // the first read of it is under way: Wait for the entry
    kTake,   // its values are there: the entry's content
  };

  // For a file just opened as `identity` shows it, of `size` bytes and that time.
  Role Look(const FileIdentity& identity, uint64_t size, uint32_t packed_time, bool with_md5,
            Handle* entry);
  // Early reads of files from `size` bytes on may come: from now on a name's read of
  // such a file can be found by them, whatever its links.
  void ExpectEarly(uint64_t size);
  // For a file opened by an early read: true with the entry this read is to Settle;
  // false when there is nothing for it to do (a name's read of the file, or another
  // early one, is under way or done, or there is no room for its entry).
  bool LookEarly(const FileIdentity& identity, uint64_t size, uint32_t packed_time, bool with_md5,
                 Handle* entry);
  // The first read is over: content is its values, or null when it gave none.
  void Settle(const Handle& entry, const SharedContent* content);
  // Sleeps until one of the n entries is settled or ended() is true (ended must become
  // true only before a WakeAll).
  template <typename Ended>
  void WaitAny(const Entry* const* entries, size_t n, const Ended& ended) EXCLUDES(wait_mutex_) {
    MutexLock lock(wait_mutex_);
    // Counted before the states are looked at, and a settle stores its state before it
    // looks at the count (both in sequential order): either this sees the state, or
    // the settle sees the count and notifies under the lock.
    waiters_.fetch_add(1);
    for (;;) {
      bool settled = ended();
      for (size_t i = 0; i < n && !settled; ++i) settled = entries[i]->Settled();
      if (settled) break;
      settled_.Wait(wait_mutex_);
    }
    waiters_.fetch_sub(1);
  }
  // Ends every WaitAny whose ended() has become true.
  void WakeAll() EXCLUDES(wait_mutex_);

 private:
  struct Key {
    uint64_t device, inode;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return static_cast<size_t>(k.inode * 0x9E3779B97F4A7C15ull ^ k.device);
    }
  };
  struct Shard {
    Mutex mutex;
    std::unordered_map<Key, Handle, KeyHash> entries GUARDED_BY(mutex);
    // Of files of one link, oldest first, also those let go of since.
    std::deque<Handle> order GUARDED_BY(mutex);
    size_t linked GUARDED_BY(mutex) = 0;  // entries of files of several hard links
  };
  static Key KeyOf(const Entry& entry) { return Key{entry.device, entry.inode}; }
  static bool SameFile(const Entry& entry, const FileIdentity& identity, uint64_t size,
                       uint32_t packed_time, bool with_md5) {
    return entry.change_sec == identity.change_sec && entry.change_nsec == identity.change_nsec &&
           entry.size == size && entry.packed_time == packed_time && entry.with_md5 == with_md5;
  }
  static Handle MakeEntry(const FileIdentity& identity, uint64_t size, uint32_t packed_time,
                          bool with_md5);
  Shard& ShardOf(const Key& key) {
    // Other bits of the hash than the map's buckets take.
    return shards_[(KeyHash{}(key) >> 58) % kShards];
  }
  // Room for one more entry of a file of one link, letting go of the oldest settled one.
  static bool MakeRoom(Shard& shard) REQUIRES(shard.mutex);
  // Lets go of the entry its key leads to when it is this one.
  static void Forget(Shard& shard, const Entry& entry) REQUIRES(shard.mutex);

  // Names reached through a link, and files of one link opened by their own name once
  // the first link was met. Until then, files of one link look at nothing.
  std::atomic<uint64_t> links_{0};
  std::atomic<uint64_t> others_{0};
  // The smallest size an early read was expected for; none: every file is smaller.
  std::atomic<uint64_t> early_from_{UINT64_MAX};
  Shard shards_[kShards];
  Mutex wait_mutex_;
  CondVar settled_;
  std::atomic<int> waiters_{0};  // a settle notifies only while someone waits
};

}  // namespace vk
