// The font table and its creation.
#include "app/fonts.h"

#include "app/ui_text.h"

namespace rv {

// Each id needs exactly one row: createFonts stores a handle under row.id, so a missing row would
// leave that handle 0 and a repeated one would overwrite a handle that is then never deleted.
const std::array<FontRow, kFontCount> kFontTable = {{
    {FontId::Text, FontFace::TextFace, 4},
    {FontId::TextBold, FontFace::TextFace, 6},
    {FontId::Caption, FontFace::TextFace, 5},
    {FontId::Title, FontFace::TextFace, 5},
    {FontId::Medium, FontFace::TextFace, 6},
    {FontId::Large, FontFace::TextFace, 10},
    {FontId::Status, FontFace::Mono, 6},
    {FontId::Mono, FontFace::Mono, 5},
    {FontId::Version, FontFace::Mono, 5},
    {FontId::MonoSmall, FontFace::Mono, 5},
    {FontId::Axes, FontFace::Mono, 6},
    {FontId::MonoLarge, FontFace::MonoBold, 10},
    {FontId::MonoPlain, FontFace::Mono, 4},
    {FontId::MonoSmallBold, FontFace::MonoBold, 4},
    {FontId::Logo, FontFace::SerifBold, 16},
}};

int fontSizeFor(FontId id, int f) {
    const UiSizes s = uiSizes(f);
    switch (id) {
    case FontId::Text:
    case FontId::TextBold:
    case FontId::Status:
    case FontId::Mono:
    case FontId::MonoPlain:
        return s.textFont;
    case FontId::Caption:
    case FontId::MonoSmall:
        return s.captionFont;
    case FontId::Title:
    case FontId::Version:
        return s.titleFont;
    case FontId::Medium:
    case FontId::Axes:
        return s.mediumFont;
    case FontId::Large:
    case FontId::MonoLarge:
        return s.largeFont;
    case FontId::MonoSmallBold:
        return s.monoSmallBoldFont;
    case FontId::Logo:
        return s.logoFont;
    // Count is no font; it is listed so that the switch names each enumerator, and it ends at the
    // fallback size f below.
    case FontId::Count:
        break;
    }
    return f;
}

std::string_view faceName(FontFace face, std::string_view textFace) {
    switch (face) {
    case FontFace::TextFace:
        return textFace;
    case FontFace::Mono:
        return "Consolas";
    case FontFace::MonoBold:
        return "Consolas Bold";
    case FontFace::SerifBold:
        return "Times New Roman Bold";
    }
    return "Consolas";
}

std::string_view chooseTextFace(const Kit& kit, bool uiJapanese) {
    if (!uiJapanese) return "Consolas";
    // The views point at string literals, so the returned face name stays valid after the loop.
    for (std::string_view face : {"Meiryo UI", "Yu Gothic UI", "Meiryo"}) {
        if (kit.fontFaceInstalled(face)) return face;
    }
    return "Consolas";
}

// Setting each handle to 0 after deletion makes a second call harmless, and lets createFonts call
// this on a set that was never filled.
void deleteFonts(Kit& kit, AppFonts& fonts) {
    for (FontHandle& h : fonts.handles) {
        if (h != 0) kit.deleteFont(h);
        h = 0;
    }
}

void createFonts(Kit& kit, AppFonts& fonts, int fontSize, bool uiJapanese) {
    deleteFonts(kit, fonts);
    // AppFonts::size computes from f, so it has to change together with the handles or text would
    // be laid out for the wrong size.
    fonts.f = fontSize;
    const std::string_view textFace = chooseTextFace(kit, uiJapanese);
    for (const FontRow& row : kFontTable) {
        FontSpec request;
        request.face = std::string(faceName(row.face, textFace));
        request.size = fontSizeFor(row.id, fontSize);
        request.thickness = row.thickness;
        fonts.handles[static_cast<int>(row.id)] = kit.createFont(request);
    }
    // Text drawn without an explicit font should match FontId::Text in face and thickness, so a
    // change to that table row belongs here too.
    FontSpec def;
    def.face = std::string(textFace);
    def.size = fontSize;
    def.thickness = 4;
    kit.setDefaultFont(def);
}

}  // namespace rv
