#include "ui/relay.h"

#include <QMetaObject>
#include <QThread>

#include "scanner/channels.h"
#include "ui/event_pump.h"
#include "ui/message_list.h"

namespace vk::ui {

void ListSink::SetList(MessageList* list) { list_ = list; }

MessageList* ListSink::list() const { return list_.data(); }

void ListSink::Insert(const std::vector<std::string>& lines) {
  if (list_) list_->AppendLines(lines);
}

ListRelay::~ListRelay() {
  if (thread_.Joinable()) End();
}

bool ListRelay::Start() {
  finished_.store(false);
  return thread_.Start([this] { Run(); }, kRelayStack);
}

void ListRelay::Run() {
  ChannelLineReader reader;
  std::vector<std::string> block_lines;
  // Hands the block back from the main thread in a way every race checker sees (the
  // blocking call's own semaphore lives inside Qt).
  std::atomic<bool> handed_back{false};
  reader.Run(
      channel_, [&](std::string_view line) { block_lines.emplace_back(line); },
      [&] {
        if (block_lines.empty()) return;
        // The lines of one block go in with one synchronous call to the main thread.
        QMetaObject::invokeMethod(
            &sink_,
            [&] {
              sink_.Insert(block_lines);
              handed_back.store(true, std::memory_order_release);
            },
            Qt::BlockingQueuedConnection);
        (void)handed_back.load(std::memory_order_acquire);
        handed_back.store(false, std::memory_order_relaxed);
        block_lines.clear();
      });
  finished_.store(true, std::memory_order_release);
}

void ListRelay::End() {
  if (!thread_.Joinable()) return;
  ChannelEnd(channel_, false);
  if (QThread::currentThread() == sink_.thread()) PumpUntil([this] { return Finished(); });
  thread_.Join();
}

}  // namespace vk::ui
