// A system-wide named guard: at most one holder of a name among all processes of the
// user. It is a lock file held with flock in the user's private runtime directory
// ($XDG_RUNTIME_DIR/varkolen, else /tmp/varkolen-<uid>, mode 0700), whose file name is
// a digest of the guard's name, so no part of the name ever becomes a path. The host
// frees the lock when the holding process dies. The guard is taken through Env::Get()
// (Env::TryTakeGuard).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vk {

class HeldLock;

enum class GuardResult {
  kAcquired,  // this object holds the name now
  kTaken,     // another holder (this process or another) has the name
  kFailed,    // the runtime directory or the lock file could not be used
};

class NamedGuard {
 public:
  // Tries to take the name without waiting. *error receives errno for kFailed.
  [[nodiscard]] static GuardResult TryAcquire(std::string_view name,
                                              std::unique_ptr<NamedGuard>* guard,
                                              int* error = nullptr);
  // Releases the name.
  ~NamedGuard();
  NamedGuard(const NamedGuard&) = delete;
  NamedGuard& operator=(const NamedGuard&) = delete;

  const std::string& name() const { return name_; }

 private:
  NamedGuard(std::string name, std::unique_ptr<HeldLock> held);

  std::string name_;
  std::unique_ptr<HeldLock> held_;
};

// The private runtime directory (created when missing) as an open directory
// descriptor: $XDG_RUNTIME_DIR/varkolen, or /tmp/varkolen-<uid> when there is no
// XDG_RUNTIME_DIR or its directory cannot serve (cannot be made, is not a real
// directory, or is not the user's own), or varkolen-run in $XDG_CACHE_HOME (default
// ~/.cache) when that one cannot serve either (another user made it first); -1 with
// *error set when none serves. Its mode is made 0700.
[[nodiscard]] int OpenRuntimeDirectory(int* error);
// The file name of a guard's lock file: 32 lower-case hexadecimal digits (FNV-1a, 128
// bits) of the name, and ".lock".
std::string GuardFileName(std::string_view name);

}  // namespace vk
