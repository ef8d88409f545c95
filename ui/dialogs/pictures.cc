#include "ui/dialogs/pictures.h"

#include <array>

#include "resources/pictures/pictures.h"

namespace vk::ui {
namespace {

QPixmap Decode(int bitmap_id) {
  QPixmap pixmap;
  const auto data = PictureData(bitmap_id);
  if (!data.empty()) pixmap.loadFromData(data.data(), static_cast<uint>(data.size()), "PNG");
  return pixmap;
}

}  // namespace

const QPixmap& ProductPicture() {
  static const QPixmap picture = Decode(kProductPictureId);
  return picture;
}

const QPixmap& AnimationFrame(int index) {
  // Each frame is decoded the first time it is shown; one that fails is tried again.
  static std::array<QPixmap, kAnimationFrameCount> frames;
  const int i = ((index % kAnimationFrameCount) + kAnimationFrameCount) % kAnimationFrameCount;
  if (frames[i].isNull()) frames[i] = Decode(kFirstAnimationFrameId + i);
  return frames[i];
}

QIcon AnimationIcon(int index) { return QIcon(AnimationFrame(index)); }

}  // namespace vk::ui
