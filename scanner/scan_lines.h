// The texts of a scan: the lines that the scan, the reader and the main window write
// into the channels, and the texts of the status field. Each builder returns the text
// of a line without its line end; the writer adds kLineEnd.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_attributes.h"

namespace vk {

struct Elapsed;

// "Scan started for drive C:, <now>."
std::string ScanStartedLine(char drive, std::string_view now_text);
// "Scan for drive C: ends. 1234 files processed."
std::string DriveClosingLine(char drive, int32_t files);
// "Execution terminated!"
std::string TerminatedLine();
// "Waiting for drive E:, which another scan is using..."
std::string WaitingForDriveLine(char drive);
// A stop that came while the scan waited for that drive.
std::string StoppedWaitingLine(char drive);
// Every line that names a file shows it as ShownName does (platform/case_map.h).
// path + " added to database."
std::string AddedLine(std::string_view path);
// path + " not found. File removed from database."
std::string MissingLine(std::string_view path);
// path + " is new; not added to database." (news that waits to be accepted)
std::string NewNotAddedLine(std::string_view path);
// A database that does not match its seal: not scanned, not saved.
std::string ChangedOutsideLine(char drive);
// The same database taken as it is by an accepting scan.
std::string ChangedOutsideAcceptedLine(char drive);
// "Database of drive C: SHA-256 <loaded> as loaded, <saved> as saved." ("-" for none).
std::string DatabaseDigestLine(char drive, std::string_view loaded, std::string_view saved);
// A seal key file that can not be used: no drive is scanned.
std::string SealKeyUnusableLine(std::string_view key_file);
// path + " changed while it was read." (neither version was read whole)
std::string ChangedWhileReadLine(std::string_view path);
// path + " not found." (the entry stays in the database)
std::string NotFoundLine(std::string_view path);
// A drive whose files the extension list all leaves out.
std::string NothingSelectedLine(char drive);
// path + " can not be accessed. Error code: " + number
std::string AccessErrorLine(std::string_view path, int error_number);
// A path longer than the host lets a path be (kMaxNameLength): the path, then
// " is longer than 4096 characters and can not be checked."
// A path too long for the line is cut and ends in "...", so that the whole line, its
// text included, fits the kMaxLineShown characters a channel reader shows.
std::string TooLongLine(std::string_view path);
// The drive's entry list cannot grow (its size limit, or no memory left).
std::string DatabaseFullLine(char drive);
// Warnings line when a drive's database file cannot be written at the end of its scan.
std::string DatabaseNotSavedLine(char drive);
// Warnings line when a drive's database file is there but cannot be read whole.
std::string DatabaseUnreadableLine(char drive);
std::string AttributesBaselineLine(char drive);
// "C:\BIN\LS changed by package coreutils 9.1-1." and its kin (text 90, 91 or 92).
std::string PackageLine(std::string_view path, int text, std::string_view package,
                        std::string_view version);
std::string ChangedByPackagesLine(char drive, int32_t files);
std::string AttributesUnreadableLine(char drive);
// The pieces that differ in a change line, each with its leading blank, in the line's
// order: checksum, size, date, then the attribute pieces of `attributes`
// (kModeChanged...).
std::vector<std::string_view> ChangePieces(bool checksum, bool size, bool date,
                                           uint32_t attributes);
// What a new file's line tells of it besides that it is new: " (set-user-id,
// capabilities)" for a file with such marks, "" for any other.
std::string NewFileMarks(const FileAttributes* attributes);
// Warnings line when a drive's root is not there (or not a directory) at its scan.
std::string DriveUnavailableLine(char drive);
// A directory the walk could not list: path + " can not be searched. Error code: " + number
std::string SearchErrorLine(std::string_view path, int error_number);
// A drive lock file that can not be used: its name, text 35, the error number.
std::string LockFailedLine(std::string_view lock_file, int error_number);
// "The report file could not be written completely!"
std::string ReportWriteFailureLine();
// "The report file could not be opened!"
std::string ReportOpenFailureLine();
// "Time: 0h 3m 7s, 512KB/s" (the rate only when more than 0 seconds elapsed; the
// rate is block_counter / (2 * seconds), rounded down).
std::string TimeLine(const Elapsed& elapsed, uint32_t block_counter);

// The status field while files are being counted: "1234 files".
std::string CountText(int32_t files_this_scan);
// The status field before the first file: "|", "/", "-", "\" by frame mod 4.
char SpinnerChar(int frame);

}  // namespace vk
