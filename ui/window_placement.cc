/*
 * Measures the frame's overlap with each screen area, then returns it unchanged or clamped into
 * the best one.
 */
#include "ui/window_placement.h"

#include <algorithm>

namespace vk::ui {

namespace {

qint64 Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

}  // namespace

QRect FitOntoScreens(const QRect& frame, const QList<QRect>& available) {
  if (available.isEmpty()) return frame;
  const QRect* best = &available.front();
  qint64 best_overlap = 0;
  for (const QRect& area : available) {
    const qint64 overlap = Area(frame & area);
    if (overlap > best_overlap) {
      best = &area;
      best_overlap = overlap;
    }
  }
  // An empty frame passes the first test as 0 >= 0; the second sends it on to be clamped.
  if (best_overlap * 2 >= Area(frame) && Area(frame) > 0) return frame;

  const QRect& area = *best;
  const int width = std::min(frame.width(), area.width());
  const int height = std::min(frame.height(), area.height());
  // The capped width keeps clamp's bounds in order; x 1800, width 400 in an area from 0 to 1920
  // gives 1520.
  const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - width);
  const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - height);
  return QRect(x, y, width, height);
}

}  // namespace vk::ui
