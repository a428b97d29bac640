// Fonts of the OpenGL back ends: faces found with fontconfig (with the program's face names
// mapped to installed faces), glyphs rasterized by FreeType, per-character fallback through
// fontconfig's sorted list. Free of GL; the renderer packs the glyph images into its atlas.
// Depends on FreeType and fontconfig (private to this file's implementation).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"

namespace rv {

// The installed family and weight a requested face maps to.
struct FaceRequest {
    std::string family;
    bool bold = false;
};
FaceRequest mapFace(std::string_view face, int thickness);

// A rasterized glyph: coverage bytes, and the offset of its top-left from the pen position on
// the baseline (left to the right, top upwards).
struct GlyphImage {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    std::vector<std::uint8_t> coverage;
};

// One glyph of a font: which of the font's faces draws it, the glyph index and the advance in
// whole pixels.
struct GlyphRef {
    int face = -1;
    unsigned index = 0;
    int advance = 0;
};

class FontEngine {
public:
    FontEngine();
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // A font for the request; -1 when no face can be loaded at all.
    int open(const FontSpec& request);
    void close(int font);
    bool valid(int font) const;
    const FontSpec& request(int font) const;
    // Pixels from the top of a text line to the baseline.
    int ascent(int font) const;
    GlyphRef glyph(int font, char32_t cp);
    // The glyph's image; with edge > 0 the coverage grown by that many pixels all round
    // (the outline drawn behind the glyph in the edge colour).
    GlyphImage render(int font, const GlyphRef& glyph, int edge);
    // Sum of the advances of the text.
    int textWidth(int font, std::string_view utf8Text);
    bool faceInstalled(std::string_view face) const;
    // File and family name of the font's first face (for messages and tests).
    std::string primaryFile(int font) const;
    std::string primaryFamily(int font) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rv
