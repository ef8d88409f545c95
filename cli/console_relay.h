// The console program's relays: the information channel to standard output, the
// warnings channel to standard error, one line each followed by "\n". A stream that is
// the journal's (JOURNAL_STREAM) gets each line with its priority in front: <4> a
// changed, new or vanished file (with the file's host path after it), <3> what could
// not be checked, <6> the rest; a change line goes to the journal only once.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include "platform/sync.h"

namespace vk {

class Channels;

class ConsoleRelays {
 public:
  using LineTaker = std::function<void(std::string_view line)>;

  // Starts the two relay threads on the channels (which outlive the relays). With a
  // warnings taker the lines of the information channel are dropped and those of the
  // warnings channel go to the taker (on the relay thread), for a program whose output
  // tells the scan in another form.
  explicit ConsoleRelays(Channels& channels, LineTaker warnings_taker = {});
  // Both relays run. Without one, nobody would empty its channel and the writers
  // would block once its pipe is full: the command must not go on.
  bool started() const { return started_; }
  // The host's error number of the first write to standard output that failed (a full
  // disk, a reader that went away); 0 while none has. Read after the relays ended.
  int OutputError() const { return output_error_.load(std::memory_order_relaxed); }
  // Ends both channels (every writer has ended by then) and waits for the relays; the
  // destructor does it when it has not been done.
  void Finish();
  ~ConsoleRelays() { Finish(); }
  ConsoleRelays(const ConsoleRelays&) = delete;
  ConsoleRelays& operator=(const ConsoleRelays&) = delete;

 private:
  Channels& channels_;
  LineTaker warnings_taker_;
  std::atomic<int> output_error_{0};
  Thread information_;
  Thread warnings_;
  bool started_ = false;
};

}  // namespace vk
