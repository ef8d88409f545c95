#include "cli/console_relay.h"

#include <memory>
#include <string>

#include "platform/env.h"
#include "scanner/channels.h"

namespace vk {

namespace {

constexpr size_t kRelayStack = 32768;

void RelayToStandardOutput() {
  std::unique_ptr<WritableFile> out = Env::Get().StandardOutput();
  ChannelLineReader reader;
  reader.Run(
      Channels::Process().Information(),
      [&out](std::string_view line) {
        (void)out->Write(line);
        (void)out->Write("\n");
      },
      [&out] { (void)out->Flush(); });
  (void)out->Close();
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

}  // namespace

ConsoleRelays::ConsoleRelays() {
  started_ = information_.Start(&RelayToStandardOutput, kRelayStack) &&
             warnings_.Start(&RelayToStandardError, kRelayStack);
}

ConsoleRelays::~ConsoleRelays() {
  Channels& channels = Channels::Process();
  // Every writer has ended: the end bytes go in without the lock.
  if (information_.Joinable()) ChannelEnd(channels.Information(), false);
  if (warnings_.Joinable()) ChannelEnd(channels.Warnings(), false);
  information_.Join();
  warnings_.Join();
}

}  // namespace vk
