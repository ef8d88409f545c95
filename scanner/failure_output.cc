#include "scanner/failure_output.h"

#include <atomic>
#include <string>

#include "scanner/channels.h"
#include "scanner/report.h"
#include "scanner/scan_events.h"
#include "scanner/scan_lines.h"

namespace vk {

namespace {

std::atomic<bool> g_live_create_report{false};

}  // namespace

void SetLiveCreateReport(bool on) { g_live_create_report.store(on, std::memory_order_relaxed); }
bool LiveCreateReport() { return g_live_create_report.load(std::memory_order_relaxed); }

void WriteWarningLine(std::string_view line, bool to_report) {
  ChannelWrite(Channels::Process().Warnings(), kChannelWaitMs, {line, kLineEndPiece});
  if (to_report) ReportWrite(kChannelWaitMs, {line, kLineEndPiece});
}

void ChannelFailureOutput::ReadFailed(std::string_view name, int error_number) {
  const std::string line = error_number == kChangedWhileRead ? ChangedWhileReadLine(name)
                                                             : AccessErrorLine(name, error_number);
  if (ScanEvents* events = InstalledScanEvents()) events->NotAccessible(name, error_number, line);
  WriteWarningLine(line, LiveCreateReport());
}

void InstallChannelFailureOutput() {
  static ChannelFailureOutput output;
  ChecksumReader::Process().SetFailureOutput(&output);
}

}  // namespace vk
