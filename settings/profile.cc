/*
 * Converts a Profile to and from the keys of one section in a keyed text file. LoadProfile and
 * SaveProfile settle the file name with ReplaceExtension, open the file, leave the keys to
 * ReadProfileKeys or WriteProfileKeys, and return the result of Close. Extensions are stored as
 * numbered keys next to a count, and both directions use ExtensionIndex to recognise them. In
 * memory the list stays sorted and upper case, which AddToExtensionList relies on for its binary
 * search.
 */
#include "settings/profile.h"

#include <algorithm>
#include <set>

#include "platform/case_map.h"
#include "platform/env.h"
#include "settings/keyed_text_file.h"

namespace vk {
namespace {

constexpr std::string_view kExtensionKey = "Extension[";

std::string ExtensionKey(size_t i) { return std::string(kExtensionKey) + std::to_string(i) + "]"; }

// The index of a key spelled as ExtensionKey spells it ("Extension[12]" -> 12);
// -1 for any other key. Whatever follows the "]" (such as "=EXE") is not looked at.
int64_t ExtensionIndex(std::string_view key) {
  if (!key.starts_with(kExtensionKey)) return -1;
  key.remove_prefix(kExtensionKey.size());
  const size_t close = key.find(']');
  // At most ten digits are accepted, so the index cannot overflow 64 bits.
  if (close == std::string_view::npos || close == 0 || close > 10) return -1;
  const std::string_view digits = key.substr(0, close);
  // A leading zero is refused because ExtensionKey does not write one: "Extension[07]" is not
  // another name for "Extension[7]".
  if (digits.size() > 1 && digits[0] == '0') return -1;
  int64_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    index = index * 10 + (c - '0');
  }
  return index;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// "$FF" gives 255 and "12abc" gives 12. A digit that would pass the limit ends the number, so
// "2147483648" gives 214748364, not a wrapped value. Hexadecimal may use all 32 bits, so
// "$FFFFFFFF" gives -1.
int32_t ReadNumber(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  if (!text.empty() && text.front() == '$') {
    for (char c : text.substr(1)) {
      const int d = HexDigit(c);
      if (d < 0 || value * 16 + static_cast<uint64_t>(d) > 0xFFFFFFFFu) break;
      value = value * 16 + static_cast<uint64_t>(d);
    }
  } else {
    // The negative range reaches one further, so that -2147483648 can be read.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    for (char c : text) {
      if (c < '0' || c > '9' || value * 10 + static_cast<uint64_t>(c - '0') > limit) break;
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  const size_t name_start = NameStart(path);
  size_t name_end = path.rfind('.');
  // A dot in a directory name is not an extension: for "C:\A.B\NAME" the last dot lies before the
  // name, and ext is appended to the whole path.
  if (name_end == std::string_view::npos || name_end < name_start) name_end = path.size();
  // Names are case-sensitive here: night.prf is the profile the user chose, not a
  // night.PRF beside it.
  const std::string_view current = path.substr(name_end);
  if (current.size() == ext.size() && FixedUpperCase(current) == FixedUpperCase(ext)) {
    return std::string(path);
  }
  return std::string(path.substr(0, name_end)) + std::string(ext);
}

bool AddToExtensionList(std::vector<std::string>& list, std::string_view extension) {
  std::string upper = FixedUpperCase(extension);
  if (upper.empty()) return false;
  // The list must already be sorted and in upper case, or a duplicate could be missed.
  auto it = std::lower_bound(list.begin(), list.end(), upper);
  if (it != list.end() && *it == upper) return false;
  list.insert(it, std::move(upper));
  return true;
}

std::string AvailableDrives() {
  std::string drives;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (Env::Get().DriveAnswers(letter)) drives += letter;
  }
  return drives;
}

Profile DefaultProfile() {
  Profile p;
  p.ScanDrives = AvailableDrives();
  p.ExtensionList = {"ADD", "COM", "DLL", "EXE", "IFS", "SYS"};
  p.ScanOptions = kUseMd5;
  p.ProgramOptions = kAppendReport;
  return p;
}

void ReadProfileKeys(const KeyedTextFile& file, Profile& profile) {
  profile.ExtensionList.clear();
  profile.ScanDrives = file.ReadString("ScanDrives");
  const int64_t count = ReadNumber(file.ReadString("NumExtensions"));
  // Reading Extension[count-1] .. Extension[0] one by one would take as long as the
  // count says; walking the keys that are there gives the same list. The first
  // line of a key in sorted order is its value, as ReadString would give it.
  const std::string prefix = file.SectionHeader() + std::string(kExtensionKey);
  std::set<int64_t> seen;
  const auto& lines = file.Lines();
  for (auto it = lines.lower_bound(prefix); it != lines.end() && it->starts_with(prefix); ++it) {
    const std::string_view key_and_value = std::string_view(*it).substr(file.SectionHeader().size());
    const int64_t index = ExtensionIndex(key_and_value);
    if (index < 0 || index >= count) continue;
    const size_t close = key_and_value.find(']');
    // ExtensionIndex ignores what follows the bracket, so the "=" is checked here, before the
    // index is marked as seen. In "Extension[12]=EXE" the bracket is at 12 and the value starts at
    // 14.
    if (close + 1 >= key_and_value.size() || key_and_value[close + 1] != '=') continue;
    if (!seen.insert(index).second) continue;
    AddToExtensionList(profile.ExtensionList, key_and_value.substr(close + 2));
  }
  profile.ScanOptions = static_cast<uint32_t>(ReadNumber(file.ReadString("ScanOptions")));
  profile.ProgramOptions = static_cast<uint32_t>(ReadNumber(file.ReadString("ProgramOptions")));
  profile.LogFileName = file.ReadString("LogFileName");
}

void WriteProfileKeys(const Profile& profile, KeyedTextFile& file) {
  file.WriteString("ScanDrives", profile.ScanDrives);
  // The old count has to be read before NumExtensions is overwritten. Going from six extensions to
  // two removes Extension[0] to Extension[5] and writes back the first two; keys at or beyond the
  // old count are not removed.
  const int64_t old_count = ReadNumber(file.ReadString("NumExtensions"));
  file.RemoveKeysIf([old_count](std::string_view key) {
    const int64_t index = ExtensionIndex(key);
    // The length test spares keys with further text after the bracket.
    return index >= 0 && index < old_count && key.size() == ExtensionKey(index).size();
  });
  file.WriteString("NumExtensions", std::to_string(profile.ExtensionList.size()));
  for (size_t i = 0; i < profile.ExtensionList.size(); ++i) {
    file.WriteString(ExtensionKey(i), profile.ExtensionList[i]);
  }
  // Written as signed because ReadNumber limits decimal digits to the signed range: 0x80000000
  // goes out as -2147483648 and comes back with the same bits.
  file.WriteString("ScanOptions", std::to_string(static_cast<int32_t>(profile.ScanOptions)));
  file.WriteString("ProgramOptions", std::to_string(static_cast<int32_t>(profile.ProgramOptions)));
  file.WriteString("LogFileName", profile.LogFileName);
  file.WriteString("Version", "1.0");
}

bool LoadProfile(Profile& profile, std::string_view path) {
  const std::string name = ReplaceExtension(path, kProfileExtension);
  // Cleared before opening, so a failed open leaves an empty extension list while the other fields
  // keep their old values.
  profile.ExtensionList.clear();
  KeyedTextFile file;
  if (!file.Open(name, kProfileSection)) return false;
  ReadProfileKeys(file, profile);
  return file.Close();
}

bool SaveProfile(const Profile& profile, std::string_view path) {
  const std::string name = ReplaceExtension(path, kProfileExtension);
  KeyedTextFile file;
  if (!file.Open(name, kProfileSection)) return false;
  WriteProfileKeys(profile, file);
  return file.Close();
}

}  // namespace vk
