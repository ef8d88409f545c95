#include "platform/file_exists.h"

#include "platform/case_map.h"
#include "platform/env.h"

namespace vk {

bool FileExists(std::string_view name) {
  int error = 0;
  auto search = Env::Get().FindFirst(name, kAttrSearchAll, &error);
  // A name that could not be looked at may be there: it is never taken for missing.
  if (!search) return !AbsenceCertain(error);
  FoundEntry entry;
  if (!search->Next(&entry)) return search->Error() != 0;
  return (entry.attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0;
}

bool NamedFileExists(std::string_view name) {
  if (HasWildcards(name)) {
    const PathInfo info = Env::Get().Stat(name);
    return info.is_file || (info.error != 0 && !AbsenceCertain(info.error));
  }
  return FileExists(name);
}

}  // namespace vk
