#include "database/drive_locks.h"

#include <array>
#include <memory>

#include "platform/file_lock.h"

namespace vk {

namespace {

size_t Index(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter >= 'A' && letter <= 'Z' ? static_cast<size_t>(letter - 'A') : 26;
}

// The lock file a drive's holder has; touched only while its process lock is held.
struct HeldFile {
  std::unique_ptr<FileLock> lock;
  int depth = 0;
};

HeldFile& Held(char letter) {
  static std::array<HeldFile, 27> held;
  return held[Index(letter)];
}

}  // namespace

MutexSem& DriveLock(char letter) {
  static std::array<MutexSem, 27> locks;  // A..Z and one for anything else
  return locks[Index(letter)];
}

// LockDrive and UnlockDrive hold the drive's semaphore from one call to the other, which
// the thread-safety analysis can not follow.
bool LockDrive(char letter, std::string_view lock_file, int timeout_ms,
               int* error) NO_THREAD_SAFETY_ANALYSIS {
  if (error) *error = 0;
  MutexSem& process_lock = DriveLock(letter);
  if (!process_lock.Request(timeout_ms)) return false;
  HeldFile& held = Held(letter);
  if (held.depth == 0) {
    int file_error = 0;
    if (FileLock::Acquire(lock_file, timeout_ms, &held.lock, &file_error) !=
        FileLockResult::kAcquired) {
      if (error) *error = file_error;
      process_lock.Release();
      return false;
    }
  }
  ++held.depth;
  return true;
}

void UnlockDrive(char letter) NO_THREAD_SAFETY_ANALYSIS {
  HeldFile& held = Held(letter);
  if (held.depth > 0 && --held.depth == 0) held.lock.reset();
  DriveLock(letter).Release();
}

}  // namespace vk
