#include "cli/console_relay.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/journal_stream.h"
#include "resources/strings/strings.h"
#include "scanner/channels.h"

namespace vk {

namespace {

constexpr size_t kRelayStack = 32768;

// The kernel-style priorities the journal takes from a line's start.
constexpr std::string_view kWarningPriority = "<4>";  // a changed, new or vanished file
constexpr std::string_view kErrorPriority = "<3>";    // what could not be checked
constexpr std::string_view kInfoPriority = "<6>";

bool StripSuffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

// The name of a change line ("C:\X checksum changed, size changed! New values saved."),
// or empty for any other line. Read from the end, so a name that holds the same words
// is still taken whole.
std::string_view ChangedName(std::string_view line) {
  (void)StripSuffix(line, LoadText(kTextValuesSaved));
  if (!StripSuffix(line, "!")) return {};
  // The pieces in the reverse of their order in a line, each after a comma but the first.
  constexpr int kPieces[] = {kTextCapabilitiesChanged, kTextTypeChanged,    kTextGroupChanged,
                             kTextOwnerChanged,        kTextModeChanged,    kTextDateChanged,
                             kTextSizeChanged,         kTextChecksumChanged};
  bool changed = false;
  for (int piece : kPieces) {
    if (!StripSuffix(line, LoadText(piece))) continue;
    changed = true;
    if (!StripSuffix(line, ",")) break;
  }
  return changed ? line : std::string_view();
}

// The name of a new or vanished file's line, or empty. A new file's marks in brackets
// (" (set-user-id)") are not part of its name.
std::string_view NewsName(std::string_view line) {
  for (int text : {kTextNewNotAdded, kTextNotFound, kTextMissing}) {
    if (!StripSuffix(line, LoadText(text))) continue;
    if (text == kTextNewNotAdded && line.ends_with(')')) {
      for (int mark : {kTextSetUserId, kTextSetGroupId, kTextCapabilities}) {
        const std::string marked = " (" + LoadText(mark);
        if (const size_t at = line.rfind(marked); at != std::string_view::npos) {
          line = line.substr(0, at);
          break;
        }
      }
    }
    return line;
  }
  return {};
}

// The name of a line about a file that is not what its package lists, or empty.
std::string_view MismatchName(std::string_view line) {
  const size_t at = line.rfind(LoadText(kTextPackageMismatch));
  return at == std::string_view::npos ? std::string_view() : line.substr(0, at);
}

// What the journal is given for a line: its priority, the line and, for a file's news,
// where the host keeps that file, so that the journal's warnings are the news whole.
std::string JournalLine(std::string_view priority, std::string_view line, std::string_view name) {
  std::string text(priority);
  text += line;
  if (!name.empty()) {
    text += " (";
    text += Env::Get().HostPath(name);
    text += ')';
  }
  return text;
}

// Lines that could not be written are lost, but not silently: the first error is kept
// for the command's status. The channel is read to its end all the same, so the scan
// goes on and saves its databases.
void RelayToStandardOutput(Channel& channel, std::atomic<int>& error, bool journal) {
  std::unique_ptr<WritableFile> out = Env::Get().StandardOutput();
  const auto keep = [&error](int e) {
    int none = 0;
    if (e != 0) error.compare_exchange_strong(none, e, std::memory_order_relaxed);
  };
  ChannelLineReader reader;
  reader.Run(
      channel,
      [&out, &error, &keep, journal](std::string_view line) {
        if (error.load(std::memory_order_relaxed) != 0) return;
        if (journal) {
          std::string_view name = ChangedName(line);
          if (name.empty()) name = NewsName(line);
          keep(
              out->Write(JournalLine(name.empty() ? kInfoPriority : kWarningPriority, line, name)));
        } else {
          keep(out->Write(line));
        }
        keep(out->Write("\n"));
      },
      [&out, &keep] { keep(out->Flush()); });
  keep(out->Close());
}

// A change line is written on both channels; where both streams go to the journal, it
// is given to it once, from standard output.
void RelayToStandardError(Channel& channel, JournalStreams journal) {
  ChannelLineReader reader;
  std::string block;
  reader.Run(
      channel,
      [&block, journal](std::string_view line) {
        if (journal.error) {
          const std::string_view changed = ChangedName(line);
          if (!changed.empty() && journal.output) return;
          const std::string_view news = changed.empty() ? MismatchName(line) : changed;
          block += news.empty() ? JournalLine(kErrorPriority, line, {})
                                : JournalLine(kWarningPriority, line, news);
        } else {
          block += line;
        }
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

ConsoleRelays::ConsoleRelays(Channels& channels, LineTaker warnings_taker)
    : channels_(channels), warnings_taker_(std::move(warnings_taker)) {
  Channel* information = &channels.Information();
  Channel* warnings = &channels.Warnings();
  if (!warnings_taker_) {
    const JournalStreams journal = StandardStreamsInJournal();
    started_ = information_.Start(
                   [this, information, journal] {
                     RelayToStandardOutput(*information, output_error_, journal.output);
                   },
                   kRelayStack) &&
               warnings_.Start([warnings, journal] { RelayToStandardError(*warnings, journal); },
                               kRelayStack);
    return;
  }
  started_ = information_.Start([information] { Drain(*information, {}); }, kRelayStack) &&
             warnings_.Start([this, warnings] { Drain(*warnings, warnings_taker_); }, kRelayStack);
}

void ConsoleRelays::Finish() {
  Channels& channels = channels_;
  // Every writer has ended: the end bytes go in without the lock.
  if (information_.Joinable()) ChannelEnd(channels.Information(), false);
  if (warnings_.Joinable()) ChannelEnd(channels.Warnings(), false);
  information_.Join();
  warnings_.Join();
}

}  // namespace vk
