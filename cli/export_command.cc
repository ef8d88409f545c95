// varkolen-cli export OUTPUT [options]: the export as the Export dialog and the Export
// command run it, with the dialog's initial state as the defaults.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_profile.h"
#include "cli/commands.h"
#include "export/dbf.h"
#include "export/export.h"
#include "platform/case_map.h"
#include "platform/env.h"
#include "platform/split_text.h"
#include "platform/sync.h"
#include "platform/window_poster.h"
#include "resources/strings/strings.h"
#include "settings/national.h"
#include "settings/profile.h"

namespace vk {

namespace {

// Stack size handed to the export thread. When that thread cannot start, RunExport runs on the
// caller's stack instead and this value plays no part.
constexpr size_t kExportStack = 65536;

constexpr std::string_view kUsage =
    "usage: varkolen-cli export OUTPUT [--profile P] [--format list|csv|csv-noquotes|dbase]\n"
    "       [--drives LETTERS | --all-drives] [--ext EXE,DLL] [--fields size,date,crc,md5]\n"
    "       [--all-files]\n";
constexpr std::string_view kHelp =
    "usage: varkolen-cli export OUTPUT [OPTIONS]\n"
    "Writes the saved values of the drive databases into OUTPUT, as the Export dialog does.\n"
    "  --profile P       drives and extensions of profile P (default DEFAULT.PRF)\n"
    "  --format F        list, csv, csv-noquotes or dbase (default list)\n"
    "  --drives LETTERS  these drives, in this order\n"
    "  --all-drives      every available drive\n"
    "  --ext EXE,DLL     only these extensions (\"\" for every extension)\n"
    "  --fields LIST     of size,date,crc,md5 (default all four)\n"
    "  --all-files       also files that no longer exist\n";
// True marks an option that takes a value. ParseOptions passes silently over a name it has no
// branch for, so a new option needs an entry here and a branch there.
constexpr CliOption kOptions[] = {
    {"profile", true}, {"format", true}, {"drives", true},     {"all-drives", false},
    {"ext", true},     {"fields", true}, {"all-files", false},
};

int Usage(std::string_view error) { return UsageError("export", error, kUsage); }

// An optional without a value means the option was not given, and RunExportCommand then turns to
// the profile. That differs from an extension list that is present but empty, which stands for
// every extension.
struct Options {
  std::string output;
  std::optional<std::string> profile;
  int format = kExportList;
  std::optional<std::string> drives;
  bool all_drives = false;
  std::optional<std::vector<std::string>> extensions;  // without dots
  bool size = true, date = true, crc = true, md5 = true;
  bool all_files = false;
};

// Fills *options from the options read; an error text for a usage error ("" for the
// usage alone).
std::optional<std::string> ParseOptions(const CommandLine& line, Options* o) {
  if (line.operands.size() > 1) return "more than one output file was given.";
  if (line.operands.empty()) return "";
  if (line.operands[0].empty()) return "the output file name is empty.";
  o->output = line.operands[0];
  // Each option simply overwrites its field, so when one is repeated, the last one handled counts.
  for (const auto& [name, value] : line.options) {
    const std::string key = "--" + name;
    if (key == "--profile") {
      o->profile = value;
    } else if (key == "--format") {
      if (value == "list")
        o->format = kExportList;
      else if (value == "csv")
        o->format = kExportCommaDelimited;
      else if (value == "csv-noquotes")
        o->format = kExportCommaNoQuotes;
      else if (value == "dbase")
        o->format = kExportDbase;
      else
        return "unknown format " + value + ".";
    } else if (key == "--drives") {
      // Keeps the order given and drops repeated letters, whatever their case: "dcD" becomes "DC".
      // One character outside A to Z refuses the whole option.
      std::string letters;
      for (char c : value) {
        const char up = FixedUpperCase(c);
        if (up < 'A' || up > 'Z') return "--drives takes drive letters, such as CD.";
        if (letters.find(up) == std::string::npos) letters += up;
      }
      o->drives = letters;
    } else if (key == "--all-drives") {
      o->all_drives = true;
    } else if (key == "--ext") {
      std::vector<std::string> list;
      // One leading dot is dropped before the length is tested, and the rest is stored in upper
      // case: ".exe" becomes "EXE", while "." (nothing left) and "html" (four characters) are
      // refused.
      for (const std::string_view piece : SplitList(value, ',')) {
        std::string item(piece);
        if (item.front() == '.') item.erase(0, 1);
        if (item.empty() || item.size() > 3) return "an extension has one to three characters.";
        list.push_back(FixedUpperCase(item));
      }
      o->extensions = list;
    } else if (key == "--fields") {
      // The option replaces the default of all four fields, so it starts from none: "crc" alone
      // leaves the size, date and MD5 out. The names are matched exactly, in lower case.
      o->size = o->date = o->crc = o->md5 = false;
      for (const std::string_view item : SplitList(value, ',')) {
        if (item == "size")
          o->size = true;
        else if (item == "date")
          o->date = true;
        else if (item == "crc")
          o->crc = true;
        else if (item == "md5")
          o->md5 = true;
        else
          return "unknown field " + std::string(item) + "; the fields are size, date, crc, md5.";
      }
    } else if (key == "--all-files") {
      o->all_files = true;
    }
  }
  // Tested after the loop, so the two options are refused together in whichever order they come.
  if (o->drives && o->all_drives) return "--drives and --all-drives exclude each other.";
  return std::nullopt;
}

// The result is either one of the table codes or the host's error number. The table codes are
// compared first; of the remaining values only a positive one is passed to strerror.
std::string ErrorText(int result) {
  switch (result) {
    case kDbfUnknownField:
      return "no such field in the table";
    case kDbfNoCurrentRecord:
      return "no current record";
    case kDbfBadLayout:
      return "the table can not be laid out";
    case kDbfNotOpen:
      return "the table is not open";
    default:
      return result > 0 ? std::strerror(result) : "unknown error";
  }
}

}  // namespace

// Command line and profile are checked before the export begins, and a problem with either ends in
// the usage status. An export that ran and failed returns 1, a finished one 0.
int RunExportCommand(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv, kOptions);
  if (auto status = AnswerCommandLine(line, "export", kUsage, kHelp)) return *status;
  Options options;
  if (auto error = ParseOptions(line, &options)) return Usage(*error);
  Profile profile;
  if (!ChooseCommandProfile(options.profile, &profile)) {
    return Usage("the profile " + CommandProfileFileName(options.profile) + " can not be loaded.");
  }
  ReadNationalSettings();

  ExportSettings settings;
  settings.ExportFileName = options.output;
  const std::string available = AvailableDrives();
  settings.ExportAllDrives = options.all_drives;
  if (options.all_drives) {
    settings.ExportDrives = available;
  } else if (options.drives) {
    // Drives named on the command line are taken in the order given, and the profile's selection
    // is not consulted.
    settings.ExportDrives = *options.drives;
  } else {
    // The dialog's drive list: the available drives, those of the profile selected.
    for (char letter : available) {
      // The order is that of the available drives, not the profile's: with "CDE" available and
      // "EC" in the profile, the result is "CE". A profile drive that is not available is left
      // out.
      if (profile.ScanDrives.find(letter) != std::string::npos) settings.ExportDrives += letter;
    }
  }
  // The option's list replaces the profile's and is not merged with it. An empty list leaves
  // ExportExtensions as it was constructed.
  const std::vector<std::string>& extensions =
      options.extensions ? *options.extensions : profile.ExtensionList;
  if (!extensions.empty()) settings.ExportExtensions = ExportExtensionKeys(extensions);
  settings.ExportSize = options.size;
  settings.ExportDate = options.date;
  settings.ExportCrc = options.crc;
  settings.ExportMd5 = options.md5;
  settings.AccessibleOnly = !options.all_files;
  settings.ExportFormat = options.format;

  // The thread's function holds settings and poster by reference, so both are declared outside the
  // block in which the thread lives and outlast it.
  WaitingPoster poster;
  int result;
  {
    Thread thread;
    // Without a thread the export runs right here and returns its result directly. With one, the
    // result comes through the poster, and WaitForExport holds this function until it is there.
    if (!thread.Start([&] { ExportThread(settings, poster); }, kExportStack)) {
      result = RunExport(settings);
    } else {
      result = poster.WaitForExport();
    }
  }
  if (result != 0) {
    Env::Get().WriteConsole(LoadText(kTextExportFailed) + "\nvarkolen-cli export: error " +
                            std::to_string(result) + " (" + ErrorText(result) + ")\n");
    return 1;
  }
  PrintToStandardOutput(LoadText(kTextExportDone) + "\n");
  return 0;
}

}  // namespace vk
