// Test helper: reads a channel on a thread of its own and keeps its lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "scanner/channels.h"

namespace vk::testing {

class ChannelCollector {
 public:
  explicit ChannelCollector(Channel& channel) : channel_(channel) {
    EXPECT_TRUE(thread_.Start(
        [this] {
          ChannelLineReader reader;
          reader.Run(channel_, [this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line);
          });
        },
        65536));
  }
  ~ChannelCollector() { Stop(); }

  // Ends the channel (no writer may be left) and waits for the reader.
  const std::vector<std::string>& Stop() {
    if (thread_.Joinable()) {
      ChannelEnd(channel_, false);
      thread_.Join();
    }
    return lines_;
  }

 private:
  Channel& channel_;
  Thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vk::testing
