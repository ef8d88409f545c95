#include "platform/file_exists.h"

#include "platform/case_map.h"
#include "platform/env.h"

namespace vk {

bool FileExists(std::string_view name) {
  auto search = Env::Get().FindFirst(name, kAttrSearchAll);
  FoundEntry entry;
  if (!search || !search->Next(&entry)) return false;
  return (entry.attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0;
}

bool NamedFileExists(std::string_view name) {
  if (HasWildcards(name)) return Env::Get().Stat(name).is_file;
  return FileExists(name);
}

}  // namespace vk
