// Feeds arbitrary bytes to the profile reader as a .PRF file, then checks that the
// profile it yields is well formed and survives being written and read back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/keyed_text_file.h"
#include "settings/profile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const vk::Profile& a, const vk::Profile& b) {
  return a.ScanDrives == b.ScanDrives && a.ExtensionList == b.ExtensionList &&
         a.ExcludeList == b.ExcludeList && a.ScanOptions == b.ScanOptions &&
         a.ProgramOptions == b.ProgramOptions && a.LogFileName == b.LogFileName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vk::KeyedTextFile file;
  file.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  file.SelectSection(vk::kProfileSection);
  for (const std::string& line : file.Lines()) Check(line.size() <= vk::kMaxLineLength);

  vk::Profile profile;
  vk::ReadProfileKeys(file, profile);
  Check(std::is_sorted(profile.ExtensionList.begin(), profile.ExtensionList.end()));
  Check(std::adjacent_find(profile.ExtensionList.begin(), profile.ExtensionList.end()) ==
        profile.ExtensionList.end());
  for (const std::string& ext : profile.ExtensionList) Check(!ext.empty());
  const auto& excludes = profile.ExcludeList;
  for (auto it = excludes.begin(); it != excludes.end(); ++it) {
    Check(!it->empty() && std::find(it + 1, excludes.end(), *it) == excludes.end());
  }

  vk::WriteProfileKeys(profile, file);
  vk::Profile again;
  vk::ReadProfileKeys(file, again);
  Check(Same(profile, again));
  Check(again.BadValues.empty());  // every number written is one

  // A written file read back gives the same profile, unless a section header holds
  // a "]" before its end: the writer splits headers at the first "]", so such a
  // header's lines can change section. The program never writes one.
  bool plain_headers = true;
  for (const std::string& line : file.Lines()) {
    const size_t close = line.find(']');
    if (close + 1 < line.size() && line[close + 1] == '[') plain_headers = false;
  }
  if (plain_headers) {
    vk::KeyedTextFile reread;
    reread.Parse(file.Text());
    reread.SelectSection(vk::kProfileSection);
    vk::Profile third;
    vk::ReadProfileKeys(reread, third);
    Check(Same(profile, third));
  }
  return 0;
}
