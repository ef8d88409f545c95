#include "resources/pictures/pictures.h"

#include <string>

#include "resources/help/embedded_file.h"

namespace vk {

// The PNG files beside this source, compiled in by the build.
std::span<const EmbeddedFile> PictureFiles();

std::span<const unsigned char> PictureData(int bitmap_id) {
  const EmbeddedFile* file = FindEmbeddedFile(PictureFiles(), std::to_string(bitmap_id) + ".png");
  if (!file) return {};
  return {file->data, file->size};
}

}  // namespace vk
