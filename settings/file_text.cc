/*
 * Passes whole-file reads to Env, returning its error number unchanged.
 */
#include "settings/file_text.h"

#include "platform/env.h"

namespace vk {

int ReadFileText(std::string_view path, std::string* text) {
  return Env::Get().ReadNamedFile(path, text);
}

}  // namespace vk
