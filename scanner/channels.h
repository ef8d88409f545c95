// The three message channels through which every thread reports: information (the
// "Information" list), warnings (the "Warning Messages" list) and report (the report
// file of a scan). A writer puts bytes into the channel's pipe; one reader per channel
// turns them into lines.
//
// Framing: a line is the bytes up to a carriage return (13), which is not part of its
// text. A line may be written in pieces while the writer holds the channel's lock from
// the first piece to the carriage return. The zero byte is the end byte: the reader
// finishes the block it is working on and ends. There is no escaping.
//
// Lock order: a drive lock, then the checksum reader's lock, then channel locks in the
// order warnings, information, report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/pipe.h"
#include "platform/sync.h"

namespace vk {

inline constexpr char kLineEnd = '\r';
inline constexpr char kEndByte = '\0';
// The line end as the last piece of a line.
inline constexpr std::string_view kLineEndPiece(&kLineEnd, 1);
// Lock waits: every line but the scan's change lines.
inline constexpr int kChannelWaitMs = 1000;
// A reader keeps at most this many characters of a line; it shows one fewer.
inline constexpr size_t kMaxLineKept = 255;
inline constexpr size_t kMaxLineShown = kMaxLineKept - 1;
inline constexpr size_t kChannelReadBlock = 4096;

class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // False when the host refused the pipe; writes and reads then fail at once.
  bool ok() const { return pipe_.ok(); }

  // Raw access for a writer that holds Lock() itself (the change line).
  // Writes all bytes, blocking while the pipe is full. Returns 0 or errno.
  [[nodiscard]] int WriteBytes(std::string_view bytes) REQUIRES(lock_);
  // The reader's side: blocks until at least one byte is there. Returns 0 or errno;
  // *got is 0 only when the pipe is broken.
  [[nodiscard]] int ReadBytes(void* buffer, size_t n, size_t* got);

  // Posted by writers after writing; never reset after creation.
  EventSem& Data() { return data_; }
  // Held by a writer for one whole line.
  MutexSem& Lock() RETURN_CAPABILITY(lock_) { return lock_; }

 private:
  Pipe pipe_{kPipeBufferSize};
  EventSem data_;
  MutexSem lock_;
};

// A program's three channels, made before any thread that writes or reads them and
// kept until the last has ended.
class Channels {
 public:
  Channels() = default;
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  Channel& Information() { return information_; }
  Channel& Warnings() { return warnings_; }
  Channel& Report() { return report_; }

 private:
  Channel information_;
  Channel warnings_;
  Channel report_;
};

// The one way to write a line: take the channel's lock waiting at most wait_ms
// (kWaitForever without limit); if not obtained, drop the pieces and return false.
// Otherwise write the pieces in order, post the data event, release the lock. The
// caller supplies the line end as the last piece.
bool ChannelWrite(Channel& channel, int wait_ms, std::initializer_list<std::string_view> pieces);
// The same for a writer that holds the channel's lock itself (the report).
void ChannelWriteHeld(Channel& channel, std::initializer_list<std::string_view> pieces)
    REQUIRES(channel.Lock());

// Gathers lines for one channel and writes them at once: one pipe write and one
// wake-up of the reader for a block of lines instead of one for each. What is gathered
// goes out at Flush, when a block's worth has come together and at the end of the
// gatherer's life. A writer that writes to the channel itself while lines are gathered
// calls FlushHeld under the channel's lock first, so the channel keeps the order of the
// lines. A flush waits for the lock as ChannelWrite does and drops the lines when it is
// not obtained. One thread uses a gatherer.
class ChannelGather {
 public:
  explicit ChannelGather(Channel& channel);
  ~ChannelGather();
  ChannelGather(const ChannelGather&) = delete;
  ChannelGather& operator=(const ChannelGather&) = delete;

  Channel& channel() const { return channel_; }
  void Add(std::initializer_list<std::string_view> pieces);
  void Flush();
  // Writes what is gathered while the caller holds the lock of `held`, which is the
  // gatherer's channel.
  void FlushHeld(Channel& held) REQUIRES(held.Lock());

 private:
  Channel& channel_;
  std::string pending_;
};

// Writes the end byte and posts the data event; with take_lock under the channel's
// lock awaited at most kChannelWaitMs. False when the lock was not obtained (nothing
// was written). Without take_lock the caller holds the lock, or every writer has ended.
bool ChannelEnd(Channel& channel, bool take_lock);

// Frames the bytes of a channel into lines: keeps at most kMaxLineKept characters of
// a line across reads and hands on at most kMaxLineShown of them at each carriage
// return. Allocates nothing per line.
class ChannelLineReader {
 public:
  using LineSink = std::function<void(std::string_view line)>;

  // Feeds one block of bytes, calling sink for every line completed in it. Returns
  // true when the block held the end byte (the lines after it in the same block have
  // been handed on all the same).
  bool Feed(std::string_view block, const LineSink& sink);

  // The reader loop: waits for the channel's data event, reads blocks of up to
  // kChannelReadBlock bytes and feeds them, until the end byte (or a broken pipe).
  // block_done, when given, runs after the lines of each block (a writer may gather
  // the lines of one block and write them at once).
  void Run(Channel& channel, const LineSink& sink, const std::function<void()>& block_done = {});

 private:
  std::array<char, kMaxLineKept> line_{};
  size_t length_ = 0;
};

}  // namespace vk
