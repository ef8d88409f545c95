// varkolen-cli check NAME [--update]: what the Information dialog would show for one
// file, and with --update what pressing its first button does.
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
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

void Print(std::string_view text) {
  std::unique_ptr<WritableFile> out = Env::Get().StandardOutput();
  (void)out->Write(text);
  (void)out->Close();
}

}  // namespace

int RunCheckCommand(int argc, char** argv) {
  constexpr std::string_view kUsage = "usage: varkolen-cli check NAME [--update]";
  bool update = false;
  std::string name;
  bool have_name = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--update") {
      update = true;
    } else if (arg.starts_with("--") || have_name) {
      return Fail(kUsage, kExitUsage);
    } else {
      name = arg;
      have_name = true;
    }
  }
  if (!have_name) return Fail(kUsage, kExitUsage);

  const ResolvedName resolved = ResolveCheckName(name);
  if (resolved.status != NameStatus::kOk) return Fail(resolved.message, kExitUsage);

  ReadNationalSettings();
  InstallChannelFailureOutput();
  ConsoleRelays relays;  // the reader's warning lines go to standard error

  std::unique_ptr<CheckRequest> request;
  switch (CheckRequest::Begin(resolved.name, &request)) {
    case CheckStart::kStarted:
      break;
    case CheckStart::kAlreadyOpen:
      return Fail(resolved.name + " is already being shown in an Information dialog.", kExitBusy);
    case CheckStart::kNoSlot:
      return Fail("no more Information dialogs can be open.", kExitBusy);
    case CheckStart::kGuardFailed:
      return Fail("the guard of " + resolved.name + " could not be made in the runtime directory.",
                  kExitBusy);
  }

  const CheckView view = request->Display();
  Print(ViewText(view));
  if (update) {
    if (view.button1 == Button1::kRemoved) {
      Print("Nothing to update: button 1 is removed.\n");
    } else if (request->Update()) {
      Print("Database updated.\n");
    } else {
      // The warnings line on standard error gives the reason.
      Print("Database not updated.\n");
    }
  }
  return view.Unchanged() ? kExitUnchanged : kExitDiffers;
}

}  // namespace vk
