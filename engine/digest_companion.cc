#include "engine/digest_companion.h"

namespace vk {

namespace {

// The companion digests from its ring only: a small stack is plenty.
constexpr size_t kCompanionStack = 256 * 1024;

}  // namespace

DigestCompanion::DigestCompanion(bool idle_priority)
    : storage_(new uint8_t[size_t{kBlocks} * kBlock]) {
  started_ = thread_.Start(
      [this, idle_priority] {
        if (idle_priority)
          SetIdlePriority();
        else
          SetRegularPriority();
        {
          MutexLock lock(mutex_);
          ready_ = true;
        }
        changed_.NotifyAll();
        Loop();
      },
      kCompanionStack);
  // No block is digested before the thread has its priority.
  MutexLock lock(mutex_);
  if (started_)
    while (!ready_) changed_.Wait(mutex_);
}

DigestCompanion::~DigestCompanion() {
  {
    MutexLock lock(mutex_);
    quit_ = true;
  }
  changed_.NotifyAll();
  if (started_) thread_.Join();
}

void DigestCompanion::Begin(Md5Lane* digest) {
  MutexLock lock(mutex_);
  digest_ = digest;
}

uint8_t* DigestCompanion::Free() {
  MutexLock lock(mutex_);
  while (count_ == kBlocks) changed_.Wait(mutex_);
  return NextFree();
}

uint8_t* DigestCompanion::TryFree() {
  MutexLock lock(mutex_);
  return count_ < kBlocks ? NextFree() : nullptr;
}

void DigestCompanion::Push(size_t n) {
  {
    MutexLock lock(mutex_);
    length_[(head_ + count_) % kBlocks] = n;
    ++count_;
  }
  changed_.NotifyAll();
}

void DigestCompanion::Drain() {
  MutexLock lock(mutex_);
  while (count_ != 0) changed_.Wait(mutex_);
}

void DigestCompanion::Loop() {
  for (;;) {
    int slot;
    size_t n;
    Md5Lane* digest;
    {
      MutexLock lock(mutex_);
      while (!quit_ && count_ == 0) changed_.Wait(mutex_);
      if (count_ == 0) return;  // quitting with nothing queued
      slot = head_;
      n = length_[slot];
      digest = digest_;
    }
    // The slot is the companion's until it is given back below: the reader fills
    // only the free ones.
    Md5Lane* lanes[] = {digest};
    const uint8_t* data[] = {Slot(slot)};
    Md5LanesUpdate(Md5LanesForm::kScalar, lanes, data, 1, n / kMd5BlockSize);
    {
      MutexLock lock(mutex_);
      head_ = (head_ + 1) % kBlocks;
      --count_;
    }
    changed_.NotifyAll();
  }
}

}  // namespace vk
