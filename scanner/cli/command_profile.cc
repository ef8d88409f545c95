#include "scanner/cli/command_profile.h"

#include "platform/env.h"
#include "scanner/file_exists.h"
#include "settings/keyed_text_file.h"

namespace vk {

namespace {

// LoadProfile, except that the write-back is not part of the result: the command only
// needs the values, and a failed write-back leaves the old file whole.
bool ReadCommandProfile(const std::string& path, Profile* profile) {
  KeyedTextFile file;
  if (!file.Open(ReplaceExtension(path, kProfileExtension), kProfileSection)) return false;
  ReadProfileKeys(file, *profile);
  (void)file.Close();
  return true;
}

}  // namespace

bool ChooseCommandProfile(const std::optional<std::string>& name, Profile* profile) {
  *profile = DefaultProfile();
  if (!name) {
    const std::string default_profile = Env::Get().ProgramDirectory() + "DEFAULT.PRF";
    return !NamedFileExists(default_profile) || ReadCommandProfile(default_profile, profile);
  }
  return NamedFileExists(ReplaceExtension(*name, kProfileExtension)) &&
         ReadCommandProfile(*name, profile);
}

}  // namespace vk
