// A second thread that feeds one file's blocks into its MD5 digest while the thread
// that reads the file reads the next blocks and runs the CRC: a large file then costs
// its digest alone, which is faster than a digest in one lane of a vector beside others.
//
// The reading thread fills blocks of a small ring (Free or TryFree, then Push); the
// companion digests them in order. Every block pushed is whole 64-byte blocks; the
// reader digests the file's end itself, after Drain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "md5/md5_lanes.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace vk {

class DigestCompanion {
 public:
  // A block of the ring: large, so that the companion wakes seldom against its work.
  static constexpr uint32_t kBlock = 256 * 1024;
  // Blocks in the ring: enough that neither thread waits for the other at every block.
  static constexpr int kBlocks = 4;

  // Starts the thread (at idle CPU and I/O priority with idle_priority); started()
  // tells whether the host gave one. Returns once the thread has its priority.
  explicit DigestCompanion(bool idle_priority);
  // Ends the thread; nothing may be queued any more (Drain first).
  ~DigestCompanion();
  DigestCompanion(const DigestCompanion&) = delete;
  DigestCompanion& operator=(const DigestCompanion&) = delete;

  bool started() const { return started_; }

  // The digest the blocks go into from now on; call while no block is queued.
  void Begin(Md5Lane* digest) EXCLUDES(mutex_);
  // The next block to fill; waits until the digest has let go of it.
  uint8_t* Free() EXCLUDES(mutex_);
  // The same, or null while every block is queued.
  uint8_t* TryFree() EXCLUDES(mutex_);
  // Queues the block Free gave, with its n bytes (a multiple of 64).
  void Push(size_t n) EXCLUDES(mutex_);
  // Waits until every queued block is in the digest.
  void Drain() EXCLUDES(mutex_);

 private:
  uint8_t* Slot(int i) const { return storage_.get() + size_t(i) * kBlock; }
  uint8_t* NextFree() REQUIRES(mutex_) { return Slot((head_ + count_) % kBlocks); }
  void Loop() EXCLUDES(mutex_);

  const std::unique_ptr<uint8_t[]> storage_;
  Mutex mutex_;
  CondVar changed_;  // a block was queued or digested, the thread is ready, or it ends
  size_t length_[kBlocks] GUARDED_BY(mutex_) = {};
  int head_ GUARDED_BY(mutex_) = 0;   // the next block to digest
  int count_ GUARDED_BY(mutex_) = 0;  // blocks queued from head_ on
  Md5Lane* digest_ GUARDED_BY(mutex_) = nullptr;
  bool ready_ GUARDED_BY(mutex_) = false;
  bool quit_ GUARDED_BY(mutex_) = false;
  Thread thread_;
  bool started_ = false;
};

}  // namespace vk
