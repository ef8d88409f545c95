// The export: the saved values of chosen drives and extensions written into one file,
// as an aligned list, as comma-delimited text with or without quotes, or as a dBase
// table. Reads only the drive databases (without their locks) and, for "Accessable
// Files Only", whether each file still exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

class WindowPoster;

enum ExportFormatId : int {
  kExportList = 1,
  kExportCommaDelimited = 2,
  kExportCommaNoQuotes = 3,
  kExportDbase = 4,
};

// What the Export dialog chose. The defaults are the dialog's initial state: all four
// values, "Accessable Files Only", format List.
struct ExportSettings {
  std::string ExportFileName;    // output file; for dBase ".DBF" is added when it has no "."
  std::string ExportDrives;      // drive letters, exported in this order
  bool ExportAllDrives = false;  // the main window puts AvailableDrives into ExportDrives
  // Extension keys (".EXE"), sorted; absent: every entry passes.
  std::optional<std::vector<std::string>> ExportExtensions;
  bool ExportSize = true;
  bool ExportDate = true;
  bool ExportCrc = true;
  bool ExportMd5 = true;
  bool AccessibleOnly = true;
  int ExportFormat = kExportList;  // ExportFormatId
};

// The process's record: filled by the dialog, read by the export thread. Not to be
// changed while an export runs (the window disables its Export command meanwhile).
ExportSettings& ProcessExportSettings();

// Keys for ExportExtensions from extensions without their dot ("exe" -> ".EXE"):
// upper-cased with FixedUpperCase, sorted, without duplicates or empty ones.
std::vector<std::string> ExportExtensionKeys(const std::vector<std::string>& extensions);

// The entry filter, the scan's extension rule: the part of the name after its last
// full stop, upper-cased with FixedUpperCase, must be one of the keys (compared
// upper-cased too); a name without a full stop never matches. Every name passes
// without keys.
bool PassesExportFilter(std::string_view name, const std::optional<std::vector<std::string>>& keys);

// Runs the export on the calling thread: 0 when it succeeded, otherwise the host error
// number or the dBase writer's status that stopped it. What was written before an
// error stays in the output file, which is closed.
// *entries (when given) gets the number of entries written.
[[nodiscard]] int RunExport(const ExportSettings& settings, size_t* entries = nullptr);

// The export thread's work: regular priority raised by 4, RunExport, the extension
// keys destroyed (marked absent), then the export-finished message with the result.
// *entries (when given) is set before the message is posted.
void ExportThread(ExportSettings& settings, WindowPoster& poster, size_t* entries = nullptr);

}  // namespace vk
