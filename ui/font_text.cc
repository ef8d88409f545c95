#include "ui/font_text.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>
#include <charconv>
#include <cstdlib>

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

// The host's faces that stand in for the system's own, in order of preference.
QStringList SansSubstitutes() {
  return {"DejaVu Sans", "Noto Sans", "Liberation Sans", "FreeSans", "Sans Serif"};
}
QStringList MonoSubstitutes() {
  return {"DejaVu Sans Mono", "Noto Mono", "Noto Sans Mono", "Liberation Mono", "Monospace"};
}

// An installed family Qt reports as fixed-pitch, drawn in `font`'s size and style.
std::optional<QFont> InFixedFamily(const QFont& font, const QString& family) {
  if (family.isEmpty() || !QFontDatabase::hasFamily(family) || !QFontDatabase::isFixedPitch(family))
    return std::nullopt;
  QFont fixed = font;
  fixed.setFamilies({family});
  if (!QFontInfo(fixed).fixedPitch()) return std::nullopt;
  return fixed;
}

}  // namespace

void InstallFontSubstitutes() {
  for (const char* face : {"WarpSans", "Helv", "Helvetica", "System Proportional"})
    QFont::insertSubstitutions(QString::fromLatin1(face), SansSubstitutes());
  for (const char* face : {"System Monospaced", "System VIO", "Courier"})
    QFont::insertSubstitutions(QString::fromLatin1(face), MonoSubstitutes());
}

QFont FixedPitchFont(const QFont& font) {
  if (QFontInfo(font).fixedPitch()) return font;
  // Fontconfig's "monospace" may be a face that fontconfig itself does not mark as
  // monospaced and so Qt does not count as fixed-pitch (Noto Sans Mono, where the Noto
  // fonts are installed): ask the font database for one that is.
  QStringList families = MonoSubstitutes();
  families << QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  for (const QString& family : families)
    if (std::optional<QFont> fixed = InFixedFamily(font, family)) return *fixed;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isPrivateFamily(family)) continue;
    if (std::optional<QFont> fixed = InFixedFamily(font, family)) return *fixed;
  }
  return font;  // the machine has no fixed-pitch face at all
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
  // Where the face has no style of this slant (DejaVu Sans without its oblique faces),
  // the nearest weight of the other slant stands in, so the dialog still lists it.
  constexpr int kOtherSlant = 10000;  // more than any difference of weight
  int best = -1;
  for (const QString& style : QFontDatabase::styles(family)) {
    const QFont face = QFontDatabase::font(family, style, font.pointSize());
    const bool slanted = face.style() != QFont::StyleNormal;  // italic or oblique
    const int distance =
        std::abs(face.weight() - font.weight()) + (slanted != font.italic() ? kOtherSlant : 0);
    if (best < 0 || distance < best) {
      best = distance;
      start.setStyleName(style);
      start.setItalic(slanted);
      start.setWeight(face.weight());
    }
  }
  return start;
}

}  // namespace vk::ui
