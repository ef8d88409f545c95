// A file compiled into the program as bytes (help pages, pictures).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vk {

struct EmbeddedFile {
  const char* name;  // file name without directory
  const unsigned char* data;
  std::size_t size;
};

inline const EmbeddedFile* FindEmbeddedFile(std::span<const EmbeddedFile> files,
                                            std::string_view name) {
  for (const EmbeddedFile& file : files) {
    if (name == file.name) return &file;
  }
  return nullptr;
}

}  // namespace vk
