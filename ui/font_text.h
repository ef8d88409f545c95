// Fonts as the system stores them: "size.Face", such as "9.WarpSans Bold". The face
// name is kept as it was stored; where the face is not installed, Qt substitutes a
// close sans-serif face.
#pragma once

#include <QFont>
#include <optional>
#include <string>
#include <string_view>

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

// `font` where Qt draws it in a fixed-pitch face; else the same size and style in the
// first installed family that Qt reports as fixed-pitch: a substitute of the system's
// monospaced faces, the host's fixed font, or any other. `font` itself only where the
// machine has no fixed-pitch face.
QFont FixedPitchFont(const QFont& font);

// The font a font dialog starts at for `font`: the face that is actually drawn where the
// named one is not installed, so the dialog offers the size and style in use. A style
// the face lacks gives way to the face's nearest: the same slant and nearest weight, or
// where the face has no style of that slant, the nearest weight of the other.
QFont FontDialogStart(const QFont& font);

}  // namespace vk::ui
