#include "cli/console_relay.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/env.h"
#include "scanner/channels.h"

namespace vk {

namespace {

constexpr size_t kRelayStack = 32768;

// Lines that could not be written are lost, but not silently: the first error is kept
// for the command's status. The channel is read to its end all the same, so the scan
// goes on and saves its databases.
void RelayToStandardOutput(std::atomic<int>& error) {
  std::unique_ptr<WritableFile> out = Env::Get().StandardOutput();
  const auto keep = [&error](int e) {
    int none = 0;
    if (e != 0) error.compare_exchange_strong(none, e, std::memory_order_relaxed);
  };
  ChannelLineReader reader;
  reader.Run(
      Channels::Process().Information(),
      [&out, &error, &keep](std::string_view line) {
        if (error.load(std::memory_order_relaxed) != 0) return;
        keep(out->Write(line));
        keep(out->Write("\n"));
      },
      [&out, &keep] { keep(out->Flush()); });
  keep(out->Close());
}

void RelayToStandardError() {
  ChannelLineReader reader;
  std::string block;
  reader.Run(
      Channels::Process().Warnings(),
      [&block](std::string_view line) {
        block += line;
        block += '\n';
      },
      [&block] {
        if (!block.empty()) Env::Get().WriteConsole(block);
        block.clear();
      });
}

// The channel is still read to its end: its writers wait for room in the pipe.
void Drain(Channel& channel, const ConsoleRelays::LineTaker& take) {
  ChannelLineReader reader;
  reader.Run(channel, [&take](std::string_view line) {
    if (take) take(line);
  });
}

}  // namespace

ConsoleRelays::ConsoleRelays(LineTaker warnings_taker) : warnings_taker_(std::move(warnings_taker)) {
  if (!warnings_taker_) {
    started_ = information_.Start([this] { RelayToStandardOutput(output_error_); }, kRelayStack) &&
               warnings_.Start(&RelayToStandardError, kRelayStack);
    return;
  }
  started_ = information_.Start([] { Drain(Channels::Process().Information(), {}); }, kRelayStack) &&
             warnings_.Start([this] { Drain(Channels::Process().Warnings(), warnings_taker_); },
                             kRelayStack);
}

void ConsoleRelays::Finish() {
  Channels& channels = Channels::Process();
  // Every writer has ended: the end bytes go in without the lock.
  if (information_.Joinable()) ChannelEnd(channels.Information(), false);
  if (warnings_.Joinable()) ChannelEnd(channels.Warnings(), false);
  information_.Join();
  warnings_.Join();
}

}  // namespace vk
