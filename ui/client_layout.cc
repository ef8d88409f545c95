#include "ui/client_layout.h"

#include <algorithm>

namespace vk::ui {

namespace {

// x, y from the bottom, width, height -> widget rectangle; a negative extent is empty.
QRect FromBottom(int client_h, int x, int y, int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  return QRect(x, client_h - (y + h), w, h);
}

constexpr int kFieldHeight = 20;

}  // namespace

QRect WarningsListRect(int w, int h) { return FromBottom(h, 10, h / 2 + 10, w - 20, h / 2 - 40); }

QRect InformationListRect(int w, int h) { return FromBottom(h, 10, 10, w - 20, h / 2 - 30); }

TitleRects TitleFieldRects(const QRect& warnings_list, const QRect& information_list) {
  // The field's bottom lies 2 pixels above the list's top edge.
  auto above = [](const QRect& list, int x, int w) {
    return QRect(x, list.y() - 2 - kFieldHeight, std::max(w, 0), kFieldHeight);
  };
  const int info_half = (information_list.width() - 20) / 2;
  return TitleRects{
      above(warnings_list, 10, warnings_list.width() - 20),
      above(information_list, 10, info_half),
      above(information_list, info_half + 10, info_half),
  };
}

}  // namespace vk::ui
