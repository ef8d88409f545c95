// Where a stored frame goes on the screens there are now: the screens may have changed
// since the frame was stored (a monitor unplugged, a lower resolution).
#pragma once

#include <QList>
#include <QRect>

namespace vk::ui {

// The frame as stored when at least half of it lies on one of the available screen
// areas. Otherwise it is moved onto the area it overlaps most (the first area when it
// overlaps none) as little as it takes, keeping its size where that fits, else shrunk
// to the area. No areas: the frame as stored.
QRect FitOntoScreens(const QRect& frame, const QList<QRect>& available);

}  // namespace vk::ui
