#include "cli/command_profile.h"

#include "platform/env.h"
#include "platform/file_exists.h"
#include "settings/keyed_text_file.h"

namespace vk {

namespace {

// LoadProfile without its write-back: the command only needs the values, and the
// write-back would drop what follows a Ctrl-Z and cut long lines on every cron run.
bool ReadCommandProfile(const std::string& path, Profile* profile) {
  KeyedTextFile file;
  if (!file.Read(ReplaceExtension(path, kProfileExtension), kProfileSection)) return false;
  ReadProfileKeys(file, *profile);
  return true;
}

}  // namespace

std::string CommandProfileFileName(const std::optional<std::string>& name) {
  return name ? ReplaceExtension(*name, kProfileExtension)
              : Env::Get().ProgramDirectory() + "DEFAULT.PRF";
}

bool ChooseCommandProfile(const std::optional<std::string>& name, Profile* profile) {
  *profile = DefaultProfile();
  const std::string file_name = CommandProfileFileName(name);
  if (!name) return !NamedFileExists(file_name) || ReadCommandProfile(file_name, profile);
  return NamedFileExists(file_name) && ReadCommandProfile(file_name, profile);
}

}  // namespace vk
