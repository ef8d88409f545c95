/*
 * Turns a failed read into one line and passes it first to the events receiver, then to the
 * warnings channel, then to the report. Receiver and report switch are atomics loaded anew for
 * each failure.
 */
#include "scanner/failure_output.h"

#include <string>

#include "scanner/channels.h"
#include "scanner/report.h"
#include "scanner/scan_events.h"
#include "scanner/scan_lines.h"

namespace vk {

ChannelFailureOutput::ChannelFailureOutput(Channels& channels, Report* report)
    : channels_(channels), report_(report) {}

void WriteWarningLine(Channels& channels, std::string_view line, Report* report) {
  ChannelWrite(channels.Warnings(), kChannelWaitMs, {line, kLineEndPiece});
  if (report) report->Write(kChannelWaitMs, {line, kLineEndPiece});
}

void ChannelFailureOutput::ReadFailed(std::string_view name, int error_number) {
  const std::string line = error_number == kChangedWhileRead ? ChangedWhileReadLine(name)
                                                             : AccessErrorLine(name, error_number);
  // Acquire pairs with the release store in SetEvents: a receiver seen here is seen fully set up.
  if (ScanEvents* events = events_.load(std::memory_order_acquire))
    events->NotAccessible(name, error_number, line);
  const bool to_report = live_create_report_.load(std::memory_order_relaxed);
  WriteWarningLine(channels_, line, to_report ? report_ : nullptr);
}

}  // namespace vk
