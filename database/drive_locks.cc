#include "database/drive_locks.h"

#include <array>

namespace vk {

MutexSem& DriveLock(char letter) {
  static std::array<MutexSem, 27> locks;  // A..Z and one for anything else
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const size_t index = letter >= 'A' && letter <= 'Z' ? static_cast<size_t>(letter - 'A') : 26;
  return locks[index];
}

}  // namespace vk
