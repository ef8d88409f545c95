// varkolen-cli check NAME [--update]: what the Information dialog would show for one
// file, and with --update what pressing its first button does.
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/stop_signals.h"
#include "scanner/check/single_file_check.h"
#include "cli/commands.h"
#include "cli/console_relay.h"
#include "scanner/failure_output.h"
#include "settings/national.h"

namespace vk {

namespace {

constexpr int kExitUnchanged = 0;
constexpr int kExitDiffers = 1;
// Another Information dialog (or check) holds the file, or no slot is free.
constexpr int kExitBusy = 3;

constexpr std::string_view kUsage = "usage: varkolen-cli check NAME [--update]\n";
constexpr std::string_view kHelp =
    "usage: varkolen-cli check NAME [--update]\n"
    "Prints what the Information dialog shows for the file NAME (C:\\DIR\\FILE.EXE or a\n"
    "host path) against its drive's database.\n"
    "  --update  then store its values, as button 1 of the dialog does\n";
constexpr CliOption kOptions[] = {{"update", false}};

int Fail(std::string_view text, int status) {
  Env::Get().WriteConsole("varkolen-cli check: " + std::string(text) + "\n");
  return status;
}

std::string ViewText(const CheckView& view) {
  std::string out;
  for (const InfoField& field : InfoFields(view)) {
    if (field.id == kInfoSavedSizeField) out += "Saved Values\n";
    if (field.id == kInfoCurrentSizeField) out += "Current Values\n";
    out.append(field.label);
    if (!field.text->empty()) out += " " + *field.text;
    if (field.red) out += " [red]";
    out += "\n";
  }
  out += "Button 1: ";
  out += view.button1 == Button1::kRemoved ? "removed, ~Ok centred" : view.button1_text;
  out += "\n";
  return out;
}

}  // namespace

int RunCheckCommand(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv, kOptions);
  if (auto status = AnswerCommandLine(line, "check", kUsage, kHelp)) return *status;
  if (line.operands.size() != 1) return UsageError("check", "", kUsage);
  const bool update = line.Has("update");

  const ResolvedName resolved = ResolveCheckName(line.operands[0]);
  if (resolved.status != NameStatus::kOk) return Fail(resolved.message, kExitUsage);

  ReadNationalSettings();
  // Ctrl+C ends the check at once, whatever it waits for (the lock of a drive being
  // scanned), but never in the middle of saving the database.
  StopSignalWatcher watcher({}, 0);
  InstallChannelFailureOutput();
  ConsoleRelays relays;  // the reader's warning lines go to standard error
  if (!relays.started()) return Fail("the output relays could not be started.", kExitUsage);

  std::unique_ptr<CheckRequest> request;
  switch (CheckRequest::Begin(resolved.name, &request)) {
    case CheckStart::kStarted:
      break;
    case CheckStart::kAlreadyOpen:
      return Fail(resolved.name + " is already being shown in an Information dialog.", kExitBusy);
    case CheckStart::kNoSlot:
      return Fail("no more Information dialogs can be open.", kExitBusy);
    case CheckStart::kGuardFailed:
      // Not "being shown": 3 tells a script only that, so the check that could not run
      // at all says so like a name that can not be checked.
      return Fail("the guard of " + resolved.name + " could not be made in the runtime directory.",
                  kExitUsage);
  }

  const CheckView view = request->Display();
  PrintToStandardOutput(ViewText(view));
  if (update) {
    if (view.button1 == Button1::kRemoved) {
      PrintToStandardOutput("Nothing to update: button 1 is removed.\n");
    } else if (request->Update()) {
      PrintToStandardOutput("Database updated.\n");
    } else {
      // The warnings line on standard error gives the reason.
      PrintToStandardOutput("Database not updated.\n");
    }
  }
  return view.Unchanged() ? kExitUnchanged : kExitDiffers;
}

}  // namespace vk
