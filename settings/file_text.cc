/*
 * Reads a file in blocks of 16384 bytes, replacing the caller's text, and returns the first error
 * met, that of closing included.
 */
#include "settings/file_text.h"

#include <memory>

#include "platform/env.h"

namespace vk {

int ReadFileText(std::string_view path, std::string* text) {
  text->clear();
  std::unique_ptr<ReadableFile> file;
  if (int e = Env::Get().OpenForRead(path, &file)) return e;
  char block[16384];
  for (;;) {
    size_t got = 0;
    if (int e = file->Read(block, sizeof block, &got)) return e;
    text->append(block, got);
    // A short block marks the end; a file of exactly 16384 bytes needs a second read, which gets
    // 0.
    if (got < sizeof block) break;
  }
  return file->Close();
}

}  // namespace vk
