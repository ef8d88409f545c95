#include "scanner/channels.h"

#include <cassert>

namespace vk {

int Channel::WriteBytes(std::string_view bytes) { return pipe_.Write(bytes.data(), bytes.size()); }

int Channel::ReadBytes(void* buffer, size_t n, size_t* got) { return pipe_.Read(buffer, n, got); }

ChannelGather::ChannelGather(Channel& channel) : channel_(channel) {
  pending_.reserve(kChannelReadBlock + kMaxLineKept + 64);
}

ChannelGather::~ChannelGather() { Flush(); }

void ChannelGather::Add(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) pending_.append(piece);
  if (pending_.size() >= kChannelReadBlock) Flush();
}

void ChannelGather::Flush() {
  if (pending_.empty()) return;
  MutexGuard guard(channel_.Lock(), kChannelWaitMs);
  if (guard.held()) {
    FlushHeld(channel_);
    channel_.Data().Post();
  }
  // Not obtained: dropped, as a line whose lock was not obtained.
  pending_.clear();
}

void ChannelGather::FlushHeld(Channel& held) {
  assert(&held == &channel_);
  if (pending_.empty()) return;
  // As in every channel write, a failure here leaves no channel to tell of it. The
  // writer posts the data event after its own line, which covers these too.
  (void)held.WriteBytes(pending_);
  pending_.clear();
}

bool ChannelWrite(Channel& channel, int wait_ms, std::initializer_list<std::string_view> pieces) {
  MutexGuard guard(channel.Lock(), wait_ms);
  if (!guard.held()) return false;
  ChannelWriteHeld(channel, pieces);
  return true;
}

void ChannelWriteHeld(Channel& channel, std::initializer_list<std::string_view> pieces) {
  // The channel's pipe lives as long as the process and its reader keeps it open, so a
  // write fails only when the pipe could not be made at all; the line is lost then, and
  // there is no channel left to say so. Hence the results below go unread.
  // A line of the usual length goes into the pipe with one write.
  char gathered[kMaxLineKept + 64];
  size_t used = 0;
  for (std::string_view piece : pieces) {
    if (used + piece.size() > sizeof gathered) {
      (void)channel.WriteBytes(std::string_view(gathered, used));
      used = 0;
      if (piece.size() > sizeof gathered) {
        (void)channel.WriteBytes(piece);
        continue;
      }
    }
    piece.copy(gathered + used, piece.size());
    used += piece.size();
  }
  if (used > 0) (void)channel.WriteBytes(std::string_view(gathered, used));
  channel.Data().Post();
}

// Unchecked: after the last writer no lock is needed, which the analysis can not know.
bool ChannelEnd(Channel& channel, bool take_lock) NO_THREAD_SAFETY_ANALYSIS {
  const std::string_view end(&kEndByte, 1);
  // Never gathered: the end byte is the last thing the reader reads.
  if (take_lock) {
    MutexGuard guard(channel.Lock(), kChannelWaitMs);
    if (!guard.held()) return false;
    ChannelWriteHeld(channel, {end});
    return true;
  }
  ChannelWriteHeld(channel, {end});
  return true;
}

bool ChannelLineReader::Feed(std::string_view block, const LineSink& sink) {
  bool finished = false;
  for (char c : block) {
    if (c == kLineEnd) {
      // The carriage return takes the place of the last kept character when the line
      // was full, so a line never shows more than kMaxLineShown characters.
      sink(std::string_view(line_.data(), std::min(length_, kMaxLineShown)));
      length_ = 0;
    } else if (c == kEndByte) {
      finished = true;
    } else if (length_ < kMaxLineKept) {
      line_[length_++] = c;
    }
  }
  return finished;
}

void ChannelLineReader::Run(Channel& channel, const LineSink& sink,
                            const std::function<void()>& block_done) {
  char block[kChannelReadBlock];
  bool finished = false;
  while (!finished) {
    channel.Data().Wait();
    size_t got = 0;
    if (channel.ReadBytes(block, sizeof block, &got) != 0 || got == 0) break;  // broken pipe
    finished = Feed(std::string_view(block, got), sink);
    if (block_done) block_done();
  }
}

}  // namespace vk
