#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command_profile.h"
#include "cli/commands.h"
#include "cli/console_relay.h"
#include "cli/json_lines.h"
#include "engine/reader.h"
#include "platform/env.h"
#include "platform/stop_signals.h"
#include "platform/sync.h"
#include "platform/window_poster.h"
#include "scanner/failure_output.h"
#include "scanner/scan.h"
#include "scanner/scan_events.h"
#include "scanner/scan_job.h"
#include "settings/national.h"
#include "settings/profile.h"

namespace vk {

namespace {

constexpr std::string_view kUsage = "usage: varkolen-cli scan [--json] [--accept] [PROFILE]\n";
constexpr std::string_view kHelp =
    "usage: varkolen-cli scan [--json] [--accept] [PROFILE]\n"
    "Scans as Start Scan of the windowed program does: with PROFILE (its extension is\n"
    "always .PRF), else DEFAULT.PRF of the program directory, else the built-in defaults.\n"
    "Information lines go to standard output, warnings to standard error.\n"
    "The exit status is the sum of 1 (a new file), 2 (a file gone), 4 (a file changed),\n"
    "8 (not everything could be checked) and 16 (nothing was scanned); 0 is a clean scan.\n"
    "  --json    instead one JSON object a line on standard output for every event\n"
    "  --accept  save every difference found (changed values, new files, entries of\n"
    "            vanished files removed): after a review of the last scan's news\n";
constexpr CliOption kOptions[] = {{"json", false}, {"accept", false}};

int Fail(std::string_view text) {
  Env::Get().WriteConsole("varkolen-cli scan: " + std::string(text) + "\n");
  return kStatusNothingScanned;
}

}  // namespace

int RunScanCommand(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv, kOptions);
  // A mistake in the command scans nothing, and says so in the status's own bit.
  if (auto status = AnswerCommandLine(line, "scan", kUsage, kHelp))
    return *status == kExitUsage ? kStatusNothingScanned : *status;
  const bool json = line.Has("json");
  const bool accept = line.Has("accept");
  if (line.operands.size() > 1) {
    (void)UsageError("scan", "", kUsage);
    return kStatusNothingScanned;
  }
  ReadNationalSettings();
  Profile profile;
  const std::optional<std::string> name =
      line.operands.empty() ? std::nullopt : std::optional<std::string>(line.operands[0]);
  if (!ChooseCommandProfile(name, &profile))
    return Fail("the profile " + CommandProfileFileName(name) + " can not be loaded.");

  // A profile that says something else than it was read as is not scanned: a number
  // read as 0 may have switched off what was meant to be checked.
  if (!profile.BadValues.empty())
    return Fail("the profile " + CommandProfileFileName(name) +
                " can not be read as written: " + ProfileBadValueText(profile.BadValues.front()));

  // A scan of nothing would pass for a clean one: a profile without drives, or "All
  // Drives" when no drive answers, is a mistake to be told.
  if (TakeScanSnapshot(profile).drives.empty())
    return Fail("the profile " + CommandProfileFileName(name) + " gives no drive to scan.");

  // The report's lines would break the JSON lines they would be mixed into.
  if (json && (profile.ScanOptions & kCreateReport) && profile.LogFileName.empty())
    return Fail(
        "--json can not share standard output with the report; give the profile a LogFileName.");

  // Made before the relays and the job, ended after them: every thread that writes or
  // reads the channels has ended by then.
  Channels channels;
  ChecksumReader reader;
  std::optional<JsonLineWriter> json_out;
  std::optional<JsonScanEvents> events;
  ConsoleRelays::LineTaker warnings_taker;
  if (json) {
    json_out.emplace();
    events.emplace(*json_out);
    warnings_taker = [&events](std::string_view warning) { events->WarningsLine(warning); };
  }
  int status = 0;
  int output_error = 0;
  Elapsed elapsed;
  {
    ConsoleRelays relays(channels, warnings_taker);
    if (!relays.started()) return Fail("the output relays could not be started.");
    // The console stands in for the main window: it only waits for the scan to finish.
    WaitingPoster poster;
    ScanJob job(channels, reader);
    ScanContext& context = job.context();
    context.SetLiveCreateReport(profile.ScanOptions & kCreateReport);
    if (events) context.SetEvents(&*events);
    // A scan that waits for a drive another scan holds says so where a person or cron's
    // mail sees it, whatever standard output is used for.
    context.SetDriveWaitOutput([](std::string_view wait_line) {
      Env::Get().WriteConsole("varkolen-cli scan: " + std::string(wait_line) + "\n");
    });
    job.SetAccept(accept);
    job.SetEndsProcess(true);
    // Stopped, the scan ends by itself at once; if it waits for something that never
    // comes (a pipe nobody reads, a hung file system), the watcher ends it.
    StopSignalWatcher watcher(
        [&job] { job.RequestStop(); }, kStopGraceMs,
        [&job, accept](int) { return ScanStatus(job.counters(), accept) | kStatusIncomplete; });
    if (!job.Start(profile, poster)) return Fail("the scan could not be started.");
    poster.WaitForScan();
    elapsed = job.Finish();
    // A difference is news even from a scan that did not finish; a scan that did not
    // check all it promises must not pass for a clean one.
    status = ScanStatus(job.counters(), accept);
    relays.Finish();
    output_error = relays.OutputError();
    if (events) {
      // After the relays: every warning has been told by now.
      const uint32_t units = reader.BlockCounter().load(std::memory_order_relaxed);
      events->ScanEnded(elapsed.total_seconds, uint64_t{units} * 512, job.counters(), status);
      output_error = json_out->Finish();
    }
  }
  // Lines that did not reach standard output leave the news untold: not a clean scan.
  if (output_error != 0) {
    Env::Get().WriteConsole("varkolen-cli scan: standard output could not be written: " +
                            std::string(std::strerror(output_error)) + ".\n");
    status |= kStatusIncomplete;
  }
  return status;
}

}  // namespace vk
