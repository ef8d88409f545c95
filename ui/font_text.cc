#include "ui/font_text.h"

#include <charconv>
#include <cstdlib>

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>

namespace vk::ui {

namespace {

bool CutSuffix(std::string& face, std::string_view suffix) {
  if (face.size() > suffix.size() &&
      std::string_view(face).substr(face.size() - suffix.size()) == suffix) {
    face.resize(face.size() - suffix.size());
    return true;
  }
  return false;
}

}  // namespace

void InstallFontSubstitutes() {
  const QStringList sans = {"DejaVu Sans", "Noto Sans", "Liberation Sans", "FreeSans",
                            "Sans Serif"};
  for (const char* face : {"WarpSans", "Helv", "Helvetica", "System Proportional"})
    QFont::insertSubstitutions(QString::fromLatin1(face), sans);
  const QStringList mono = {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono",
                            "Monospace"};
  for (const char* face : {"System Monospaced", "System VIO", "Courier"})
    QFont::insertSubstitutions(QString::fromLatin1(face), mono);
}

std::optional<QFont> FontFromText(std::string_view text) {
  if (auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size()) return std::nullopt;
  int size = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + dot, size);
  if (ec != std::errc() || end != text.data() + dot || size <= 0 || size > 400) return std::nullopt;

  std::string face(text.substr(dot + 1));
  bool italic = CutSuffix(face, " Italic");
  bool bold = CutSuffix(face, " Bold");
  if (!italic) italic = CutSuffix(face, " Italic");

  QFont font(QString::fromLocal8Bit(face.data(), static_cast<qsizetype>(face.size())), size);
  font.setStyleHint(QFont::SansSerif);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

std::string FontText(const QFont& font) {
  int size = font.pointSize();
  if (size <= 0) size = (font.pixelSize() * 3 + 2) / 4;  // 96 dpi: 4 pixels are 3 points
  if (size <= 0) size = 9;
  std::string text = std::to_string(size) + "." + font.family().toLocal8Bit().toStdString();
  if (font.bold()) text += " Bold";
  if (font.italic()) text += " Italic";
  return text;
}

QFont FontDialogStart(const QFont& font) {
  const QString family = QFontInfo(font).family();
  QFont start = font;
  start.setFamilies({family});
  // The dialog finds styles by name, and faces name their regular style differently
  // ("Book", "Regular"): name the face's own style of this slant and nearest weight.
  int best = -1;
  for (const QString& style : QFontDatabase::styles(family)) {
    const QFont face = QFontDatabase::font(family, style, font.pointSize());
    if ((face.style() != QFont::StyleNormal) != font.italic()) continue;  // italic or oblique
    const int distance = std::abs(face.weight() - font.weight());
    if (best < 0 || distance < best) {
      best = distance;
      start.setStyleName(style);
    }
  }
  return start;
}

}  // namespace vk::ui
