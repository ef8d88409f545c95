#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/stop_signals.h"
#include "platform/sync.h"
#include "cli/command_profile.h"
#include "cli/commands.h"
#include "cli/console_relay.h"
#include "scanner/failure_output.h"
#include "scanner/poster.h"
#include "scanner/scan.h"
#include "scanner/scan_job.h"
#include "settings/national.h"
#include "settings/profile.h"

namespace vk {

namespace {


constexpr std::string_view kUsage = "usage: varkolen-cli scan [PROFILE]\n";
constexpr std::string_view kHelp =
    "usage: varkolen-cli scan [PROFILE]\n"
    "Scans as Start Scan of the windowed program does: with PROFILE (its extension is\n"
    "always .PRF), else DEFAULT.PRF of the program directory, else the built-in defaults.\n"
    "Information lines go to standard output, warnings to standard error.\n";

int Fail(std::string_view text) {
  Env::Get().WriteConsole("varkolen-cli scan: " + std::string(text) + "\n");
  return kExitUsage;
}

}  // namespace

int RunScanCommand(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv, {});
  if (auto status = AnswerCommandLine(line, "scan", kUsage, kHelp)) return *status;
  if (line.operands.size() > 1) return UsageError("scan", "", kUsage);
  ReadNationalSettings();
  Profile profile;
  const std::optional<std::string> name =
      line.operands.empty() ? std::nullopt : std::optional<std::string>(line.operands[0]);
  if (!ChooseCommandProfile(name, &profile))
    return Fail("the profile " + CommandProfileFileName(name) + " can not be loaded.");

  // A scan of nothing would pass for a clean one: a profile without drives, or "All
  // Drives" when no drive answers, is a mistake to be told.
  if (TakeScanSnapshot(profile).drives.empty())
    return Fail("the profile " + CommandProfileFileName(name) + " gives no drive to scan.");

  SetLiveCreateReport(profile.ScanOptions & kCreateReport);
  InstallChannelFailureOutput();
  int status = 0;
  {
    ConsoleRelays relays;
    if (!relays.started()) return Fail("the output relays could not be started.");
    // Stopped, the scan ends by itself at once; if it waits for something that never
    // comes (a pipe nobody reads, a hung file system), the watcher ends it.
    StopSignalWatcher watcher([] { StopEvent().Post(); }, kStopGraceMs, [](int) {
      return ScanOutcome(ScanCounters::Process()) == kScanDifferences ? kScanDifferences
                                                                      : kScanIncomplete;
    });
    // The console stands in for the main window: it only waits for the scan to finish.
    WaitingPoster poster;
    ScanJob job;
    if (!job.Start(profile, poster)) return Fail("the scan could not be started.");
    poster.WaitForScan();
    job.Finish();
    // A difference is news even from a scan that did not finish; a scan that did not
    // check all it promises must not pass for a clean one.
    status = ScanOutcome(ScanCounters::Process());
  }
  return status;
}

}  // namespace vk
