#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/stop_signals.h"
#include "platform/sync.h"
#include "scanner/cli/commands.h"
#include "scanner/cli/console_relay.h"
#include "scanner/failure_output.h"
#include "scanner/file_exists.h"
#include "scanner/poster.h"
#include "scanner/scan.h"
#include "scanner/scan_job.h"
#include "settings/national.h"
#include "settings/profile.h"

namespace vk {

namespace {

// The console stands in for the main window: it only waits for the scan to finish.
class FinishedPoster final : public WindowPoster {
 public:
  void PostScanFinished() override { finished_.Post(); }
  void PostExportFinished(int) override {}
  void WaitForScan() { finished_.Wait(); }

 private:
  EventSem finished_;
};

int Fail(std::string_view text) {
  Env::Get().WriteConsole("varkolen-cli scan: " + std::string(text) + "\n");
  return kExitUsage;
}

// The profile of the command line, else DEFAULT.PRF of the program directory when it
// exists, else the built-in defaults. False when a named profile cannot be loaded.
bool ChooseProfile(int argc, char** argv, Profile* profile) {
  *profile = DefaultProfile();
  if (argc < 2) {
    const std::string default_profile = Env::Get().ProgramDirectory() + "DEFAULT.PRF";
    if (FileExists(default_profile)) return LoadProfile(*profile, default_profile);
    return true;
  }
  // Loading creates a missing profile file; a mistyped name should not leave one behind.
  if (!FileExists(ReplaceExtension(argv[1], kProfileExtension))) return false;
  return LoadProfile(*profile, argv[1]);
}

}  // namespace

int RunScanCommand(int argc, char** argv) {
  if (argc > 2) return Fail("usage: varkolen-cli scan [PROFILE]");
  ReadNationalSettings();
  Profile profile;
  if (!ChooseProfile(argc, argv, &profile))
    return Fail("the profile " + std::string(argc > 1 ? argv[1] : "DEFAULT.PRF") +
                " can not be loaded.");

  SetLiveCreateReport(profile.ScanOptions & kCreateReport);
  InstallChannelFailureOutput();
  int status = 0;
  {
    ConsoleRelays relays;
    StopSignalWatcher watcher([] { StopEvent().Post(); });
    FinishedPoster poster;
    ScanJob job;
    if (!job.Start(profile, poster)) return Fail("the scan could not be started.");
    poster.WaitForScan();
    job.Finish();
    status = ScanCounters::Process().ChangedFiles.load(std::memory_order_relaxed) > 0 ? 1 : 0;
  }
  return status;
}

}  // namespace vk
