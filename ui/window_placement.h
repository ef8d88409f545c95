// Where a stored frame goes on the screens there are now: the screens may have changed
// since the frame was stored (a monitor unplugged, a lower resolution).
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>

namespace vk::ui {

// The client rectangle to use so that the whole frame around it (the client grown by
// `frame`, the window manager's title bar and borders) lies on the available screen
// area that holds most of it (the first area when it overlaps none). The frame moves as
// little as it takes and keeps its size where that fits, else it shrinks to the area.
// No areas: the client as stored.
QRect FitOntoScreens(const QRect& client, const QList<QRect>& available,
                     const QMargins& frame = QMargins());

}  // namespace vk::ui
