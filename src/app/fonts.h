// The interface fonts: fifteen fonts whose faces, sizes and stroke thicknesses follow from the
// one user font size F and the window language, created and deleted as a set. Depends on
// kit/kit.h and app/ui_text.h (sizes derived from F).
#pragma once

#include <array>
#include <string_view>

#include "kit/kit.h"

namespace rv {

enum class FontId : int {
    Text, TextBold, Caption, Title, Medium, Large,
    Status, Mono, Version, MonoSmall, Axes, MonoLarge, MonoPlain, MonoSmallBold,
    Logo,
    Count
};
inline constexpr int kFontCount = static_cast<int>(FontId::Count);

// Which face a font uses: the text face (language dependent) or a fixed face name.
enum class FontFace { TextFace, Mono, MonoBold, SerifBold };

struct FontRow {
    FontId id;
    FontFace face;
    int thickness;
};

// The table in FontId order; sizes come from fontSizeFor.
extern const std::array<FontRow, kFontCount> kFontTable;

// Pixel size of a font for the font size F (integer arithmetic, truncating).
int fontSizeFor(FontId id, int f);
// The face name asked of the kit.
std::string_view faceName(FontFace face, std::string_view textFace);

// "Consolas" in English; in Japanese the first installed of "Meiryo UI", "Yu Gothic UI" and
// "Meiryo", and "Consolas" when none is (the kit then falls back per character for Japanese).
std::string_view chooseTextFace(const Kit& kit, bool uiJapanese);

struct AppFonts {
    std::array<FontHandle, kFontCount> handles{};
    int f = 0;  // the font size they were made for
    FontHandle operator[](FontId id) const { return handles[static_cast<int>(id)]; }
    int size(FontId id) const { return fontSizeFor(id, f); }
};

// Deletes the old set and creates it anew for F and the language; sets the kit's default font to
// the text face at size F, thickness 4.
void createFonts(Kit& kit, AppFonts& fonts, int fontSize, bool uiJapanese);
void deleteFonts(Kit& kit, AppFonts& fonts);

}  // namespace rv
