// The console program's relays: the information channel to standard output, the
// warnings channel to standard error, one line each followed by "\n".
#pragma once

#include "platform/sync.h"

namespace vk {

class ConsoleRelays {
 public:
  // Starts the two relay threads.
  ConsoleRelays();
  // Both relays run. Without one, nobody would empty its channel and the writers
  // would block once its pipe is full: the command must not go on.
  bool started() const { return started_; }
  // Ends both channels (every writer has ended by then) and waits for the relays.
  ~ConsoleRelays();
  ConsoleRelays(const ConsoleRelays&) = delete;
  ConsoleRelays& operator=(const ConsoleRelays&) = delete;

 private:
  Thread information_;
  Thread warnings_;
  bool started_ = false;
};

}  // namespace vk
