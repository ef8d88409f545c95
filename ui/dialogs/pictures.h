// The program's bitmaps as pixmaps, each decoded on first use and kept for the rest of
// the run: the product picture (bitmap 1000) and the 20 animation frames (2000-2019).
// Main thread only.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vk::ui {

const QPixmap& ProductPicture();
// Frame index 0-19 (taken modulo 20); a null pixmap when it cannot be decoded.
const QPixmap& AnimationFrame(int index);
QIcon AnimationIcon(int index);

}  // namespace vk::ui
