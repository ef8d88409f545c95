// Console programs end a long run on Ctrl+C or a termination request by asking the
// run to stop, not by dying. The watcher turns SIGINT and SIGTERM into a call of a
// function on a thread of its own, so the function may do ordinary work. A run that
// does not end within its grace period after the signal (it waits for something that
// never comes: a pipe nobody reads, a hung file system) is ended by the watcher, but
// never while a database save is being written.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>

namespace vk {

// How long a stopped run may take to end by itself.
inline constexpr int kStopGraceMs = 1500;

class StopSignalWatcher {
 public:
  // Installs the handlers and starts the watching thread; on_signal runs on that thread
  // once per signal received. With a grace period (grace_ms >= 0) it runs for the first
  // signal only, and when the watcher is not destroyed within grace_ms after it, the
  // process exits with exit_status(signal number) (default 128 + number), after any
  // save being written.
  explicit StopSignalWatcher(std::function<void()> on_signal, int grace_ms = -1,
                             std::function<int(int)> exit_status = {});
  // Ends the thread and restores the previous handlers.
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Held (shared) while a file that must not be left half-done is written, so a watcher
// that ends the process waits for it; the watcher holds it exclusively to exit.
std::shared_mutex& SaveGate();

}  // namespace vk
