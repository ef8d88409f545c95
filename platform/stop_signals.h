// Console programs end a long run on Ctrl+C or a termination request by asking the
// run to stop, not by dying. The watcher turns SIGINT and SIGTERM into a call of a
// function on a thread of its own, so the function may do ordinary work.
#pragma once

#include <functional>
#include <memory>

namespace vk {

class StopSignalWatcher {
 public:
  // Installs the handlers and starts the watching thread; on_signal runs on that thread
  // once per signal received.
  explicit StopSignalWatcher(std::function<void()> on_signal);
  // Ends the thread and restores the previous handlers.
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vk
