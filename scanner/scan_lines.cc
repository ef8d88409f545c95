/*
 * Builds the lines a drive scan reports, from loaded texts and the values of the moment: drive
 * letter, path, counts, digests, error numbers. Lines about a drive mostly get their letter
 * through WithDrive, while lines about a file begin with the path as ShownName gives it and append
 * a text. Where a line has to fit kMaxLineShown, PathAndText shortens the path first. The builders
 * keep no state here and need no order of calls, since each one works from its arguments alone.
 */
#include "scanner/scan_lines.h"

#include <utility>

#include "database/file_entry.h"
#include "platform/case_map.h"
#include "resources/strings/strings.h"
#include "scanner/channels.h"
#include "scanner/scan.h"

namespace vk {

namespace {

// A text with its first "%" replaced by the drive letter.
std::string WithDrive(int text, char drive) { return LoadTextWith(text, std::string(1, drive)); }

// A path and the text that says what is wrong with it, for a line that goes through a
// channel: a reader hands on only kMaxLineShown characters, so a long path is cut
// (marked by "...") to leave room for the text instead of pushing it out of the line.
std::string PathAndText(std::string path, std::string_view text) {
  constexpr std::string_view kCut = "...";
  // The sum is compared before anything is cut, so a line that fits exactly keeps its whole path.
  if (path.size() + text.size() > kMaxLineShown) {
    // Room for the dots is taken from the path too, so a cut line comes out at exactly
    // kMaxLineShown. If that limit were 100, an 80-character path with 30 characters of text would
    // keep 67, and 67 + 3 + 30 = 100.
    path.resize(kMaxLineShown - text.size() - kCut.size());
    path += kCut;
  }
  path += text;
  return path;
}

}  // namespace

std::string ScanStartedLine(char drive, std::string_view now_text) {
  std::string s = WithDrive(kTextScanStarted, drive);
  s += ", ";
  s += now_text;
  s += '.';
  return s;
}

std::string DriveClosingLine(char drive, int32_t files) {
  // The count stands between two separately loaded texts, so a blank is added only before it; the
  // second text has to bring its own.
  return WithDrive(kTextDriveEnds, drive) + " " + std::to_string(files) +
         LoadText(kTextFilesProcessed);
}

std::string TerminatedLine() { return LoadText(kTextTerminated); }

std::string AddedLine(std::string_view path) { return ShownName(path) + LoadText(kTextAdded); }

std::string MissingLine(std::string_view path) { return ShownName(path) + LoadText(kTextMissing); }

std::string NewNotAddedLine(std::string_view path) {
  return ShownName(path) + LoadText(kTextNewNotAdded);
}

std::string ChangedOutsideLine(char drive) { return WithDrive(kTextChangedOutside, drive); }

std::string ChangedOutsideAcceptedLine(char drive) {
  return WithDrive(kTextChangedOutsideAccepted, drive);
}

std::string DatabaseDigestLine(char drive, std::string_view loaded, std::string_view saved) {
  // The letter takes the first "%" of the text, so the drive's mark has to stand before "%1" and
  // "%2" or one of those would be used up.
  std::string line = WithDrive(kTextDatabaseDigests, drive);
  const auto put = [&line](std::string_view mark, std::string_view digest) {
    // A text without the mark is left as it is, and an empty digest shows as "-" so that its place
    // in the line stays visible.
    if (const size_t at = line.find(mark); at != std::string::npos)
      line.replace(at, mark.size(), digest.empty() ? std::string_view("-") : digest);
  };
  put("%1", loaded);
  put("%2", saved);
  return line;
}

std::string SealKeyUnusableLine(std::string_view key_file) {
  return LoadTextWith(kTextSealKeyUnusable, ShownName(key_file));
}

std::string ChangedWhileReadLine(std::string_view path) {
  return ShownName(path) + LoadText(kTextChangedWhileRead);
}

std::string NotFoundLine(std::string_view path) {
  return ShownName(path) + LoadText(kTextNotFound);
}

std::string NothingSelectedLine(char drive) { return WithDrive(kTextNothingSelected, drive); }

std::string AccessErrorLine(std::string_view path, int error_number) {
  return ShownName(path) + LoadText(kTextAccessError) + std::to_string(error_number);
}

std::string TooLongLine(std::string_view path) {
  return PathAndText(ShownName(path), LoadText(kTextNameTooLong));
}

std::string WaitingForDriveLine(char drive) { return WithDrive(kTextWaitingForDrive, drive); }

std::string StoppedWaitingLine(char drive) { return WithDrive(kTextStoppedWaiting, drive); }

std::string DatabaseFullLine(char drive) { return WithDrive(kTextDatabaseFull, drive); }

std::string DatabaseNotSavedLine(char drive) { return WithDrive(kTextDatabaseNotSaved, drive); }

std::string DatabaseUnreadableLine(char drive) { return WithDrive(kTextDatabaseUnreadable, drive); }

std::string AttributesBaselineLine(char drive) { return WithDrive(kTextAttributesBaseline, drive); }

std::string PackageLine(std::string_view path, int text, std::string_view package,
                        std::string_view version) {
  // Package and version pass through ShownName just as the path does, so all three are shown by
  // the same rule; `text` selects only the wording between them.
  return ShownName(path) + LoadText(text) + ShownName(package) + " " + ShownName(version) + ".";
}

std::string ChangedByPackagesLine(char drive, int32_t files) {
  std::string line = LoadText(kTextChangedByPackages);
  // The text must hold both marks: replace throws std::out_of_range when find gives npos. The
  // number put in first is digits only, so it can't be mistaken for "%2".
  line.replace(line.find("%1"), 2, std::to_string(files));
  line.replace(line.find("%2"), 2, std::string(1, drive));
  return line;
}

std::string AttributesUnreadableLine(char drive) {
  return WithDrive(kTextAttributesUnreadable, drive);
}

std::vector<std::string_view> ChangePieces(bool checksum, bool size, bool date,
                                           uint32_t attributes) {
  std::vector<std::string_view> pieces;
  if (checksum) pieces.push_back(LoadText(kTextChecksumChanged));
  if (size) pieces.push_back(LoadText(kTextSizeChanged));
  if (date) pieces.push_back(LoadText(kTextDateChanged));
  // The order of this table is the order of the attribute pieces in the line. Each bit is tested
  // by itself, so kModeChanged | kGroupChanged gives the mode piece, then the group piece, and a
  // mask of 0 gives none.
  const std::pair<uint32_t, int> kinds[] = {{kModeChanged, kTextModeChanged},
                                            {kOwnerChanged, kTextOwnerChanged},
                                            {kGroupChanged, kTextGroupChanged},
                                            {kTypeChanged, kTextTypeChanged},
                                            {kCapabilitiesChanged, kTextCapabilitiesChanged}};
  for (const auto& [bit, text] : kinds)
    if (attributes & bit) pieces.push_back(LoadText(text));
  return pieces;
}

std::string NewFileMarks(const FileAttributes* attributes) {
  // Null means that no attributes are at hand, and gives the same empty text as a file without
  // marks.
  if (!attributes) return {};
  std::string marks;
  const auto add = [&marks](int text) {
    // The still empty string tells the first mark from later ones: the first opens the bracket,
    // the others follow a comma. The closing bracket is added only if something was opened.
    marks += marks.empty() ? " (" : ", ";
    marks += LoadText(text);
  };
  if (attributes->mode & kSetUserId) add(kTextSetUserId);
  if (attributes->mode & kSetGroupId) add(kTextSetGroupId);
  if (!attributes->capability.empty()) add(kTextCapabilities);
  if (!marks.empty()) marks += ')';
  return marks;
}

std::string DriveUnavailableLine(char drive) { return WithDrive(kTextDriveUnavailable, drive); }

std::string ReportOpenFailureLine() { return LoadText(kTextReportOpenFailed); }

std::string ReportWriteFailureLine() { return LoadText(kTextReportWriteFailed); }

std::string SearchErrorLine(std::string_view path, int error_number) {
  // The error number is joined to the text before the call, so a long path is cut to make room for
  // both and the number is never lost.
  return PathAndText(ShownName(path), LoadText(kTextSearchError) + std::to_string(error_number));
}

std::string LockFailedLine(std::string_view lock_file, int error_number) {
  return PathAndText(ShownName(lock_file),
                     LoadText(kTextLockFailed) + std::to_string(error_number));
}

std::string TimeLine(const Elapsed& elapsed, uint32_t block_counter) {
  std::string s = LoadText(kTextTime) + std::to_string(elapsed.hours) + "h " +
                  std::to_string(elapsed.minutes) + "m " + std::to_string(elapsed.seconds) + "s";
  // The test keeps the divisor below from being 0; a scan of less than a second shows its time
  // without a rate.
  if (elapsed.total_seconds > 0) {
    // Two blocks count as one KB. For 191488 blocks in 187 seconds the divisor is 374 and the rate
    // 512.
    const uint32_t rate = block_counter / (2u * static_cast<uint32_t>(elapsed.total_seconds));
    s += ", " + std::to_string(rate) + "KB/s";
  }
  return s;
}

std::string CountText(int32_t files_this_scan) {
  return std::to_string(files_this_scan) + LoadText(kTextFiles);
}

char SpinnerChar(int frame) {
  static constexpr char kFrames[] = {'|', '/', '-', '\\'};
  // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
  // again to keep the index within 0 to 3: frame -1 gives -1, then 3, the backslash; frame 5 gives
  // 1.
  return kFrames[((frame % 4) + 4) % 4];
}

}  // namespace vk
