// varkolen-cli check NAME [--update]: what the Information dialog would show for one
// file, and with --update what pressing its first button does.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/console_relay.h"
#include "cli/json_lines.h"
#include "engine/reader.h"
#include "platform/env.h"
#include "platform/stop_signals.h"
#include "scanner/channels.h"
#include "scanner/check/single_file_check.h"
#include "scanner/failure_output.h"
#include "scanner/scan_events.h"
#include "settings/national.h"

namespace vk {

namespace {

constexpr int kExitUnchanged = 0;
constexpr int kExitDiffers = 1;
// Another Information dialog (or check) holds the file, or no slot is free.
constexpr int kExitBusy = 3;

constexpr std::string_view kUsage = "usage: varkolen-cli check [--json] NAME [--update]\n";
constexpr std::string_view kHelp =
    "usage: varkolen-cli check [--json] NAME [--update]\n"
    "Prints what the Information dialog shows for the file NAME (C:\\DIR\\FILE.EXE or a\n"
    "host path) against its drive's database.\n"
    "  --update  then store its values, as button 1 of the dialog does\n"
    "  --json    instead one JSON object on standard output\n";
constexpr CliOption kOptions[] = {{"update", false}, {"json", false}};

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
  // The rows beneath, saved then current, as the dialog draws them.
  for (const bool saved : {true, false}) {
    if (view.attribute_rows.empty()) break;
    out += saved ? "Saved Attributes\n" : "Current Attributes\n";
    for (const CheckView::AttributeRow& row : view.attribute_rows) {
      const std::string& text = saved ? row.saved : row.current;
      out.append(row.label);
      if (!text.empty()) out += " " + text;
      if (row.red) out += " [red]";
      out += "\n";
    }
  }
  out += "Button 1: ";
  out += view.button1 == Button1::kRemoved ? "removed, ~Ok centred" : view.button1_text;
  out += "\n";
  return out;
}

// With --json: the file that could not be read and the other warnings lines of the
// check, gathered for its one object.
class CheckJson final : public ScanEvents {
 public:
  void ScanStarted(char) override {}
  void Added(const FileEntry&, bool) override {}
  void Changed(const FileEntry&, bool, bool, bool, bool, std::string_view) override {}
  void Missing(const FileEntry&, bool) override {}
  void DriveEnded(char, int32_t) override {}
  void Terminated(char) override {}
  void NotAccessible(std::string_view, int error_number, std::string_view line) override {
    told_.Add(line);
    error_number_.store(std::abs(error_number), std::memory_order_relaxed);
  }
  // The warnings relay's thread; read after the relays ended.
  void WarningsLine(std::string_view line) {
    if (!told_.Take(line)) warnings_.emplace_back(line);
  }

  std::string Object(const CheckView& view, std::optional<bool> updated, int status) const {
    std::string o = "{\"event\":\"check\"" + JsonNameFields(view.display_name);
    auto flag = [&o](const char* key, bool value) {
      o += std::string(",\"") + key + "\":" + (value ? "true" : "false");
    };
    flag("in_database", view.in_database);
    flag("readable", view.readable);
    flag("checksum", view.crc_red || view.md5_red);
    flag("size", view.size_red);
    flag("date", view.date_red);
    o += ",\"attributes\":[";
    for (size_t i = 0; i < view.attribute_rows.size(); ++i) {
      const CheckView::AttributeRow& row = view.attribute_rows[i];
      std::string_view label = row.label;
      label.remove_suffix(1);  // the colon
      o += std::string(i ? "," : "") + "{\"field\":" + JsonString(label) +
           ",\"saved\":" + JsonString(row.saved) + ",\"current\":" + JsonString(row.current) +
           ",\"differs\":" + (row.red ? "true" : "false") + "}";
    }
    o += "]";
    o += ",\"saved\":" + (view.saved_values ? JsonValues(*view.saved_values) : "null");
    o += ",\"current\":" + (view.current_values ? JsonValues(*view.current_values) : "null");
    if (const int e = error_number_.load(std::memory_order_relaxed); e != 0 && !view.readable)
      o += ",\"errno\":" + std::to_string(e);
    if (updated) flag("updated", *updated);
    o += ",\"warnings\":[";
    for (size_t i = 0; i < warnings_.size(); ++i) o += (i ? "," : "") + JsonString(warnings_[i]);
    return o + "],\"status\":" + std::to_string(status) + "}\n";
  }

 private:
  ToldLines told_;
  std::atomic<int> error_number_{0};
  std::vector<std::string> warnings_;
};

}  // namespace

int RunCheckCommand(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv, kOptions);
  if (auto status = AnswerCommandLine(line, "check", kUsage, kHelp)) return *status;
  if (line.operands.size() != 1) return UsageError("check", "", kUsage);
  const bool update = line.Has("update");
  const bool json = line.Has("json");

  const ResolvedName resolved = ResolveCheckName(line.operands[0]);
  if (resolved.status != NameStatus::kOk) return Fail(resolved.message, kExitUsage);

  ReadNationalSettings();
  // Ctrl+C ends the check at once, whatever it waits for (the lock of a drive being
  // scanned), but never in the middle of saving the database.
  StopSignalWatcher watcher({}, 0);
  Channels channels;
  ChecksumReader reader;
  ChannelFailureOutput failures(channels, nullptr);
  reader.SetFailureOutput(&failures);
  std::optional<CheckJson> gathered;
  ConsoleRelays::LineTaker warnings_taker;
  if (json) {
    gathered.emplace();
    failures.SetEvents(&*gathered);
    warnings_taker = [&gathered](std::string_view warning) { gathered->WarningsLine(warning); };
  }
  // The reader's warning lines go to standard error (with --json into the object).
  std::optional<ConsoleRelays> relays(std::in_place, channels, warnings_taker);
  if (!relays->started()) return Fail("the output relays could not be started.", kExitUsage);
  const CheckIo io{reader, channels};

  std::unique_ptr<CheckRequest> request;
  switch (CheckRequest::Begin(resolved.name, &request, io)) {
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
  const int status = view.Unchanged() ? kExitUnchanged : kExitDiffers;
  if (json) {
    std::optional<bool> updated;
    if (update) updated = view.button1 != Button1::kRemoved && request->Update();
    relays.reset();  // every warning is in by now
    PrintToStandardOutput(gathered->Object(view, updated, status));
    return status;
  }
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
  return status;
}

}  // namespace vk
