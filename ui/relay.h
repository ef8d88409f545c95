// The information and warnings relay threads: each reads its channel's pipe in blocks
// of 4096 bytes, frames the bytes into lines (at most 254 characters shown) and
// inserts the lines of a block into its list on the main thread, waiting until the
// insertion is done. The list may go away before the relay ends; insertions into a
// list that no longer exists do nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <string>
#include <vector>

#include "platform/sync.h"

namespace vk {
class Channel;
}

namespace vk::ui {

class MessageList;

inline constexpr size_t kRelayStack = 32768;

// Lives on the main thread for as long as its relay runs.
class ListSink : public QObject {
  Q_OBJECT

 public:
  void SetList(MessageList* list);
  MessageList* list() const;
  void Insert(const std::vector<std::string>& lines);

 private:
  QPointer<MessageList> list_;
};

class ListRelay {
 public:
  ListRelay(Channel& channel, ListSink& sink) : channel_(channel), sink_(sink) {}
  ~ListRelay();
  ListRelay(const ListRelay&) = delete;
  ListRelay& operator=(const ListRelay&) = delete;

  [[nodiscard]] bool Start();
  // Writes the end byte (without the channel lock: every other writer has ended),
  // then waits for the relay while the main thread keeps handling events.
  void End();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  void Run();

  Channel& channel_;
  ListSink& sink_;
  Thread thread_;
  std::atomic<bool> finished_{false};
};

}  // namespace vk::ui
