// Whether standard output or error is connected to the systemd journal: the service
// manager names the stream it gave in JOURNAL_STREAM ("device:inode").
#pragma once

namespace vk {

struct JournalStreams {
  bool output = false;  // standard output
  bool error = false;   // standard error
};

JournalStreams StandardStreamsInJournal();

}  // namespace vk
