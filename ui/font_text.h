// Fonts as the system stores them: "size.Face", such as "9.WarpSans Bold". The face
// name is kept as it was stored; where the face is not installed, Qt substitutes a
// close sans-serif face.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QFont>

namespace vk::ui {

inline constexpr std::string_view kWindowFontText = "9.WarpSans Bold";

// Registers sans-serif substitutes for the system's own faces (once, before fonts are
// made).
void InstallFontSubstitutes();

// The font of a "size.Face" text (a trailing zero byte is ignored); nothing when the
// text has no point size or no face.
std::optional<QFont> FontFromText(std::string_view text);
// "size.Face" of a font, without a terminating zero. Bold and italic fonts carry
// " Bold" / " Italic" after the family.
std::string FontText(const QFont& font);

// The font a font dialog starts at for `font`: the face that is actually drawn where the
// named one is not installed, so the dialog offers the size and style in use.
QFont FontDialogStart(const QFont& font);

}  // namespace vk::ui
