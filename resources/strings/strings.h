// The program's string table: every user-visible message text, loaded by number.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// Numbers of the texts, as the table holds them.
enum TextId : int {
  kTextChecksumChanged = 1,
  kTextValuesSaved = 2,
  kTextAdded = 3,
  kTextWarningsTitle = 4,
  kTextInformationTitle = 5,
  kTextDriveEnds = 6,  // "%" stands for the drive letter
  kTextFilesProcessed = 7,
  kTextCloseDuringScan = 8,
  kTextUnsavedProfile = 9,
  kTextExportDone = 10,
  kTextExportFailed = 11,
  kTextMissing = 12,
  kTextTerminated = 13,
  kTextScanStarted = 14,  // "%" stands for the drive letter
  kTextFiles = 15,
  kTextTime = 16,
  kTextOverwriteDefault = 17,
  kTextAccessError = 18,
  kTextSizeChanged = 19,
  kTextDateChanged = 20,
  kTextReportOpenFailed = 21,
  kTextDate = 22,
  kTextSize = 23,
  kTextAddAndDismiss = 26,
  kTextReplaceFile = 27,
  kTextNameTooLong = 29,
  kTextDatabaseFull = 30,
  kTextDatabaseNotSaved = 31,
  kTextDatabaseUnreadable = 32,
  kTextDriveUnavailable = 33,
  kTextSearchError = 34,
  kTextLockFailed = 35,
  kTextReportWriteFailed = 36,
  kTextStopping = 40,  // the status field while a stop is pending
  // The start of a program with a configuration it can not use; "%" stands for a path.
  kTextDrivesFileNoEntry = 50,
  kTextDrivesFileNotRegular = 51,
  kTextDrivesFileTooLarge = 52,
  kTextDrivesFileUnreadable = 53,
  kTextRelativeHome = 54,
  kTextForeignProgramDirectory = 55,
  kTextTooFewOpenFiles = 56,   // "%" the limit
  kTextNotFound = 41,          // a vanished file whose entry stays
  kTextNothingSelected = 42,   // "%" stands for the drive letter
  kTextNewNotAdded = 43,       // a new file on a drive with a baseline, not accepted
  kTextChangedWhileRead = 44,  // a file written to while it was read, twice
  kTextChangedOutside = 45,    // "%" stands for the drive letter
  kTextChangedOutsideAccepted = 46,
  kTextDatabaseDigests = 47,      // "%" the drive letter, "%1" and "%2" the digests
  kTextSealKeyUnusable = 48,      // "%" the key file
  kTextProfileBadValue = 60,      // "%1" the profile key, "%2" its value
  kTextNoSuchSpecification = 61,  // "%" Lorvane's specification as typed
  // A scan that waits for a drive another scan holds; "%" the drive letter.
  kTextWaitingForDrive = 70,
  kTextWaiting = 71,  // the status field meanwhile
  kTextStoppedWaiting = 72,
  kTextExportEntries = 73,  // "%1" the export file, "%2" the number of entries
  kTextFileShare = 74,      // after the count: "%1" the share of a large file read (UTF-8)
  // The pieces of a change line beyond checksum, size and date, in this order.
  kTextModeChanged = 80,
  kTextOwnerChanged = 81,
  kTextGroupChanged = 82,
  kTextTypeChanged = 83,
  kTextCapabilitiesChanged = 84,
  // What a new file on a drive with a baseline is told with, in brackets after its name.
  kTextSetUserId = 85,
  kTextSetGroupId = 86,
  kTextCapabilities = 87,
  kTextAttributesBaseline = 88,    // "%" the drive letter
  kTextAttributesUnreadable = 89,  // "%" the drive letter
  // Between a file's name and its package's name and version, and the summary after a
  // drive ("%1" the count, "%2" the drive letter).
  kTextChangedByPackage = 90,
  kTextAddedByPackage = 91,
  kTextPackageMismatch = 92,
  kTextChangedByPackages = 93,
};

// The text of a number; an empty text for a number the table does not hold. The
// reference stays valid for the whole run and may be read from any thread.
const std::string& LoadText(int number);
// The text of a number with its first "%" replaced by value (the drive letter, a file's
// name, a number); as it stands when it has none.
std::string LoadTextWith(int number, std::string_view value);

}  // namespace vk
