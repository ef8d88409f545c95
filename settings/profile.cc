#include "settings/profile.h"

#include <algorithm>
#include <map>

#include "platform/case_map.h"
#include "platform/env.h"
#include "resources/strings/strings.h"
#include "settings/keyed_text_file.h"

namespace vk {
namespace {

constexpr std::string_view kExtensionKey = "Extension[";
constexpr std::string_view kExcludeKey = "Exclude[";
constexpr std::string_view kNumExtensions = "NumExtensions";
constexpr std::string_view kNumExcludes = "NumExcludes";

std::string IndexedKey(std::string_view prefix, size_t i) {
  return std::string(prefix) + std::to_string(i) + "]";
}
std::string ExtensionKey(size_t i) { return IndexedKey(kExtensionKey, i); }

// The index of a key spelled as IndexedKey spells it with this prefix ("Extension[12]"
// -> 12); -1 for any other key. Whatever follows the "]" (such as "=EXE") is not
// looked at.
int64_t KeyIndex(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return -1;
  key.remove_prefix(prefix.size());
  const size_t close = key.find(']');
  if (close == std::string_view::npos || close == 0 || close > 10) return -1;
  const std::string_view digits = key.substr(0, close);
  if (digits.size() > 1 && digits[0] == '0') return -1;
  int64_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    index = index * 10 + (c - '0');
  }
  return index;
}

// The values of the keys prefix0] .. prefix<count-1>] that the file holds, by index.
// Reading them one by one would take as long as the count says; walking the keys that
// are there gives the same values. The first line of a key in sorted order is its
// value, as ReadString would give it.
std::map<int64_t, std::string_view> IndexedValues(const KeyedTextFile& file,
                                                  std::string_view key_prefix, int64_t count) {
  std::map<int64_t, std::string_view> values;
  const std::string head = file.SectionHeader();
  const std::string prefix = head + std::string(key_prefix);
  const auto& lines = file.Lines();
  for (auto it = lines.lower_bound(prefix); it != lines.end() && it->starts_with(prefix); ++it) {
    const std::string_view key_and_value = std::string_view(*it).substr(head.size());
    const int64_t index = KeyIndex(key_and_value, key_prefix);
    if (index < 0 || index >= count) continue;
    const size_t close = key_and_value.find(']');
    if (close + 1 >= key_and_value.size() || key_and_value[close + 1] != '=') continue;
    values.emplace(index, key_and_value.substr(close + 2));  // the first one stays
  }
  return values;
}

// Removes the keys prefix0] .. prefix<n-1>] for the count n that the file holds now.
void RemoveIndexedKeys(KeyedTextFile& file, std::string_view count_key, std::string_view prefix) {
  const int64_t old_count = ReadNumber(file.ReadString(count_key));
  file.RemoveKeysIf([old_count, prefix](std::string_view key) {
    const int64_t index = KeyIndex(key, prefix);
    return index >= 0 && index < old_count && key.size() == IndexedKey(prefix, index).size();
  });
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct ReadResult {
  int32_t value = 0;
  bool whole = false;  // digits were read and nothing but blanks is left after them
};

ReadResult Read(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  size_t used = 0;  // characters of text read as the number
  if (!text.empty() && text.front() == '$') {
    for (char c : text.substr(1)) {
      const int d = HexDigit(c);
      if (d < 0 || value * 16 + static_cast<uint64_t>(d) > 0xFFFFFFFFu) break;
      value = value * 16 + static_cast<uint64_t>(d);
      ++used;
    }
    if (used > 0) ++used;  // the "$"
  } else {
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    for (char c : text) {
      if (c < '0' || c > '9' || value * 10 + static_cast<uint64_t>(c - '0') > limit) break;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      ++used;
    }
  }
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative) bits = 0u - bits;
  return {static_cast<int32_t>(bits), used > 0 && used == text.size()};
}

}  // namespace

int32_t ReadNumber(std::string_view text) { return Read(text).value; }

bool IsWholeNumber(std::string_view text) { return Read(text).whole; }

std::string ProfileBadValueText(const ProfileBadValue& bad) {
  // One pass from left to right: a "%1" or "%2" inside the key or value stays text.
  const std::string& pattern = LoadText(kTextProfileBadValue);
  std::string text;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
      text += ShownName(pattern[i + 1] == '1' ? bad.key : bad.value);
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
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

bool AddToExcludeList(std::vector<std::string>& list, std::string_view pattern) {
  if (pattern.empty() || std::find(list.begin(), list.end(), pattern) != list.end()) return false;
  list.emplace_back(pattern);
  return true;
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
  p.ScanOptions = kUseMd5;
  p.ProgramOptions = kAppendReport;
  return p;
}

void ReadProfileKeys(const KeyedTextFile& file, Profile& profile) {
  profile.ExtensionList.clear();
  profile.ExcludeList.clear();
  profile.BadValues.clear();
  // A number as ReadNumber reads it; a text that is not a whole number is kept in
  // BadValues, so the scan can refuse what the user did not mean.
  const auto number = [&](std::string_view key) {
    const std::string text = file.ReadString(key);
    const auto read = Read(text);
    if (!text.empty() && !read.whole) profile.BadValues.push_back({std::string(key), text});
    return read.value;
  };
  profile.ScanDrives = file.ReadString("ScanDrives");
  const int64_t extensions = number(kNumExtensions);
  for (const auto& [index, value] : IndexedValues(file, kExtensionKey, extensions)) {
    AddToExtensionList(profile.ExtensionList, value);
  }
  // Excludes keep the order of their keys.
  const int64_t excludes = number(kNumExcludes);
  for (const auto& [index, value] : IndexedValues(file, kExcludeKey, excludes)) {
    AddToExcludeList(profile.ExcludeList, value);
  }
  profile.ScanOptions = static_cast<uint32_t>(number("ScanOptions"));
  profile.ProgramOptions = static_cast<uint32_t>(number("ProgramOptions"));
  profile.LogFileName = file.ReadString("LogFileName");
  profile.SealKeyFile = file.ReadString("SealKeyFile");
  profile.Sha256 = number("Sha256") != 0;
  profile.PackageCheck = number("PackageCheck") != 0;
  profile.AcceptPackageUpdates = number("AcceptPackageUpdates") != 0;
}

void WriteProfileKeys(const Profile& profile, KeyedTextFile& file) {
  file.WriteString("ScanDrives", profile.ScanDrives);
  RemoveIndexedKeys(file, kNumExtensions, kExtensionKey);
  file.WriteString(kNumExtensions, std::to_string(profile.ExtensionList.size()));
  for (size_t i = 0; i < profile.ExtensionList.size(); ++i) {
    file.WriteString(ExtensionKey(i), profile.ExtensionList[i]);
  }
  RemoveIndexedKeys(file, kNumExcludes, kExcludeKey);
  file.WriteString(kNumExcludes, std::to_string(profile.ExcludeList.size()));
  for (size_t i = 0; i < profile.ExcludeList.size(); ++i) {
    file.WriteString(IndexedKey(kExcludeKey, i), profile.ExcludeList[i]);
  }
  file.WriteString("ScanOptions", std::to_string(static_cast<int32_t>(profile.ScanOptions)));
  file.WriteString("ProgramOptions", std::to_string(static_cast<int32_t>(profile.ProgramOptions)));
  file.WriteString("LogFileName", profile.LogFileName);
  file.WriteString("SealKeyFile", profile.SealKeyFile);  // an empty one is no key
  // Written where they say something: profiles without them stay as they were.
  const auto flag = [&file](std::string_view key, bool on) {
    if (on || !file.ReadString(key).empty()) file.WriteString(key, on ? "1" : "0");
  };
  flag("Sha256", profile.Sha256);
  flag("PackageCheck", profile.PackageCheck);
  flag("AcceptPackageUpdates", profile.AcceptPackageUpdates);
  file.WriteString("Version", "1.0");
}

bool LoadProfile(Profile& profile, std::string_view path) {
  const std::string name = ReplaceExtension(path, kProfileExtension);
  profile.ExtensionList.clear();
  profile.ExcludeList.clear();
  profile.BadValues.clear();
  KeyedTextFile file;
  if (!file.Open(name, kProfileSection)) return false;
  ReadProfileKeys(file, profile);
  // Close writes back the lines as they were read: a value that is not a number
  // stays in the file as the user wrote it.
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
