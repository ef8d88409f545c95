// Where the client's five children go. The rules count y upwards from the client's
// bottom edge; the rectangles here are in widget coordinates (y from the top).
#pragma once

#include <QRect>

namespace vk::ui {

// The two lists on a client of width w and height h.
QRect WarningsListRect(int w, int h);
QRect InformationListRect(int w, int h);

struct TitleRects {
  QRect warnings_title;
  QRect information_title;
  QRect status;
};
// The three fields, from the lists' real geometry as read back after placing them:
// each sits 2 pixels above its list's top edge.
TitleRects TitleFieldRects(const QRect& warnings_list, const QRect& information_list);

}  // namespace vk::ui
