// The program's bitmaps as PNG bytes compiled into the program: the product picture
// 1000 of the About box and the 20 frames 2000-2019 of the minimized animation.
#pragma once

#include <span>

namespace vk {

inline constexpr int kProductPictureId = 1000;
inline constexpr int kFirstAnimationFrameId = 2000;
inline constexpr int kAnimationFrameCount = 20;

// The PNG bytes of a bitmap; empty when there is no bitmap of that id.
std::span<const unsigned char> PictureData(int bitmap_id);

}  // namespace vk
