#include "ui/window_placement.h"

#include <algorithm>

namespace vk::ui {

namespace {

qint64 Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

}  // namespace

QRect FitOntoScreens(const QRect& client, const QList<QRect>& available, const QMargins& frame) {
  if (available.isEmpty()) return client;
  const QRect outer = client.marginsAdded(frame);
  const QRect* best = &available.front();
  qint64 best_overlap = 0;
  for (const QRect& area : available) {
    const qint64 overlap = Area(outer & area);
    if (overlap > best_overlap) {
      best = &area;
      best_overlap = overlap;
    }
  }
  const QRect& area = *best;
  const int width = std::min(outer.width(), area.width());
  const int height = std::min(outer.height(), area.height());
  const int x = std::clamp(outer.x(), area.left(), area.left() + area.width() - width);
  const int y = std::clamp(outer.y(), area.top(), area.top() + area.height() - height);
  return QRect(x, y, width, height).marginsRemoved(frame);
}

}  // namespace vk::ui
