// The scan profile: drives, extensions, options and report file, kept in .PRF files
// (section [Varkolen] of a keyed text file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/scan_options.h"

namespace vk {

class KeyedTextFile;

// ProgramOptions bits; the ScanOptions bits are in settings/scan_options.h.
inline constexpr uint32_t kAppendReport = 0x02;   // append to an existing report
inline constexpr uint32_t kExecuteAtLoad = 0x04;  // start a scan when loaded at start
inline constexpr uint32_t kCloseAtEnd = 0x08;     // close the program when a scan ends
inline constexpr uint32_t kRunMinimized = 0x10;   // minimize when loaded at start

inline constexpr std::string_view kProfileExtension = ".PRF";
inline constexpr std::string_view kProfileSection = "Varkolen";

// A key whose value is there but is not a whole number, as the file holds it.
struct ProfileBadValue {
  std::string key;
  std::string value;
};

struct Profile {
  std::string ScanDrives;                  // drive letters, in the dialog's order
  std::vector<std::string> ExtensionList;  // without the dot, upper case, sorted, unique
  // Patterns on drive-form names ("C:\var\log\*"): as given, case kept, in their
  // order, unique, none empty.
  std::vector<std::string> ExcludeList;
  uint32_t ScanOptions = 0;
  uint32_t ProgramOptions = 0;
  std::string LogFileName;
  // The key file of the databases' seals (HMAC-SHA-256); "" for unkeyed seals.
  std::string SealKeyFile;
  // Each file's SHA-256 beside its MD5, in the attribute file (Sha256=1).
  bool Sha256 = false;
  // Files of installed packages checked against the digests their packages list
  // (PackageCheck=1); a change a package explains saved at once (AcceptPackageUpdates=1).
  bool PackageCheck = false;
  bool AcceptPackageUpdates = false;
  // What the last read found where a number belongs (NumExtensions, NumExcludes,
  // ScanOptions, ProgramOptions) and could not read as one; those fields hold what
  // ReadNumber made of the text. Never written to a file.
  std::vector<ProfileBadValue> BadValues;
};

// The built-in defaults: every available drive, every file (no extension list: the
// OS/2 program's ADD COM DLL EXE IFS SYS mark almost nothing on this host), MD5 on,
// append report on, no report file, nothing excluded.
Profile DefaultProfile();

// Reads the profile from path (its extension replaced by .PRF; a missing file is
// created empty and loads as an empty profile) and writes the file back sorted.
// False after an input/output failure; fields read before it keep their new values.
[[nodiscard]] bool LoadProfile(Profile& profile, std::string_view path);
// Writes the profile into path (extension replaced by .PRF), keeping the file's
// other sections and keys. False after an input/output failure.
[[nodiscard]] bool SaveProfile(const Profile& profile, std::string_view path);

// The key work of LoadProfile / SaveProfile on an open file (tests, fuzzing).
void ReadProfileKeys(const KeyedTextFile& file, Profile& profile);
void WriteProfileKeys(const Profile& profile, KeyedTextFile& file);

// path with its extension replaced by ext (given with its dot, e.g. ".PRF"): the
// directory part ends at the last "\", "/" or ":", the extension starts at the last
// "." of the name after it. PROFILE, PROFILE.TXT and PROFILE.PRF give PROFILE.PRF;
// an extension that is ext in other case stays as it is (profile.prf).
std::string ReplaceExtension(std::string_view path, std::string_view ext);

// The letters of the drives C..Z that answer a file-system query, ascending.
std::string AvailableDrives();

// A number in a value: blanks around it dropped, an optional sign, then decimal
// digits or "$" and hexadecimal digits, read as far as they form a valid 32-bit
// number; the rest is ignored. No number gives 0.
int32_t ReadNumber(std::string_view text);
// True when ReadNumber reads the whole text (blanks around it aside): "16", " $1F ",
// "-1"; not "sixteen", "16x", "$", "2147483648" or an empty text.
bool IsWholeNumber(std::string_view text);

// The warnings text for a bad value: "The profile value ScanOptions=sixteen is not a
// number." Control characters of the key or value are shown as "?", so a profile can
// not start a line of its own in a list or a report.
std::string ProfileBadValueText(const ProfileBadValue& bad);

// Inserts an extension (upper-cased) at its sorted place; false when it was there or
// is empty.
bool AddToExtensionList(std::vector<std::string>& list, std::string_view extension);
// Appends a pattern as it is; false when it is empty or listed already.
bool AddToExcludeList(std::vector<std::string>& list, std::string_view pattern);

}  // namespace vk
