// FreeType glyphs and fontconfig face lookup for the OpenGL back ends.
#include "kit/kit_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <unordered_map>

#include "kit/kit_utf8.h"

namespace rv {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The cast to unsigned char matters because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Turns a requested face name and stroke thickness into a fontconfig family plus a bold flag.
// Names are compared without case, and one that is not in the table passes through with its own
// spelling.
FaceRequest mapFace(std::string_view face, int thickness) {
    FaceRequest r;
    std::string name(face);
    // The leading space is part of the suffix: "Consolas Bold" loses five characters and becomes
    // "Consolas", while a face named just "Bold" is left whole.
    if (endsWith(lower(name), " bold")) {
        name.resize(name.size() - 5);
        r.bold = true;
    }
    if (thickness >= 6) r.bold = true;
    const std::string key = lower(name);
    if (key == "consolas" || key.empty()) {
        r.family = "DejaVu Sans Mono";
    } else if (key == "times new roman") {
        r.family = "DejaVu Serif";
    } else if (key == "meiryo ui" || key == "yu gothic ui" || key == "meiryo" ||
               key == "ms gothic" || key == "ms ui gothic") {
        r.family = "Noto Sans CJK JP";
    } else {
        r.family = name;
    }
    return r;
}

namespace {

// One candidate font file for a Font. The file is opened only when a character needs it, so a long
// fallback list costs little until it is used.
struct FaceSlot {
    std::string file;
    int index = 0;
    FT_Face face = nullptr;
    // Set on the first load attempt, whether or not it worked. A null face with tried set means
    // the file failed and is not opened again.
    bool tried = false;
    bool synthBold = false;
    FcCharSet* charset = nullptr;  // owned by the font set
};

// Holds raw FreeType and fontconfig handles but has no destructor, so Impl::release must run
// before a Font is dropped.
struct Font {
    FontSpec request;
    bool bold = false;
    // Em size in pixels that load applies to each face. It is derived from the requested line
    // height and usually differs from it.
    int pixelEm = 16;
    int ascent = 12;
    // Owns the patterns that the charset pointers in faces point into, so it has to live as long
    // as those slots.
    FcFontSet* sorted = nullptr;
    std::vector<FaceSlot> faces;  // faces[0] the best match, then fallbacks in fontconfig order
    std::unordered_map<char32_t, GlyphRef> glyphs;
};

}  // namespace

struct FontEngine::Impl {
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::map<int, Font> fonts;
    int nextId = 1;

    // Order matters: faces go before the FreeType library that made them, and font sets before the
    // fontconfig configuration.
    ~Impl() {
        for (auto& [id, f] : fonts) release(f);
        if (library) FT_Done_FreeType(library);
        if (config) FcConfigDestroy(config);
    }

    // Frees the handles and empties faces, since the charset pointers die with the font set. A
    // second call does nothing, and the entry in fonts is left for the caller to erase.
    void release(Font& f) {
        for (FaceSlot& s : f.faces) {
            if (s.face) FT_Done_Face(s.face);
        }
        if (f.sorted) FcFontSetDestroy(f.sorted);
        f.faces.clear();
        f.sorted = nullptr;
    }

    // Opens the slot's file once and returns the same result from then on, null on failure. The
    // face is sized with the current pixelEm, so a later change to pixelEm does not reach faces
    // already loaded.
    FT_Face load(Font& f, FaceSlot& slot) {
        if (slot.tried) return slot.face;
        slot.tried = true;
        if (FT_New_Face(library, slot.file.c_str(), slot.index, &slot.face) != 0) {
            slot.face = nullptr;
            return nullptr;
        }
        FT_Set_Pixel_Sizes(slot.face, 0, static_cast<FT_UInt>(f.pixelEm));
        // Bold was asked for but the face is not: embolden its outlines.
        slot.synthBold = f.bold && !(slot.face->style_flags & FT_STYLE_FLAG_BOLD);
        return slot.face;
    }
};

FontEngine::FontEngine() : impl_(std::make_unique<Impl>()) {
    FT_Init_FreeType(&impl_->library);
    impl_->config = FcInitLoadConfigAndFonts();
}

FontEngine::~FontEngine() = default;

// Asks fontconfig for a ranked list of faces, opens the first that loads and scales it to the
// requested line height. Returns a new id, or -1 when the libraries did not start or no face can
// be opened.
int FontEngine::open(const FontSpec& request) {
    if (!impl_->library || !impl_->config) return -1;
    const FaceRequest req = mapFace(request.face, request.thickness);
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(req.family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, req.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Han characters fall back to the Japanese forms.
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pat, FC_LANG, langs);
    // The pattern holds its own copy of the language set, so this one can be freed at once.
    FcLangSetDestroy(langs);
    // Both substitutions have to come before the sort: the first applies the configured aliases
    // and rules, the second fills in the properties still unset.
    FcConfigSubstitute(impl_->config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    // FcTrue trims the list, dropping faces that add no characters beyond those ranked ahead of
    // them.
    FcFontSet* set = FcFontSort(impl_->config, pat, FcTrue, nullptr, &result);
    FcPatternDestroy(pat);
    if (!set || set->nfont == 0) {
        if (set) FcFontSetDestroy(set);
        return -1;
    }
    Font f;
    f.request = request;
    f.bold = req.bold;
    f.sorted = set;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        // An entry without a file name cannot be opened by FreeType, so it gets no slot. Indexes
        // into faces may therefore differ from indexes into the font set.
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        FaceSlot slot;
        slot.file = reinterpret_cast<const char*>(file);
        slot.index = index;
        FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &slot.charset);
        f.faces.push_back(slot);
    }
    // Scale the first loadable face so that its ascender + descender make the line height.
    const int size = std::max(1, request.size);
    FT_Face primary = nullptr;
    for (FaceSlot& slot : f.faces) {
        f.pixelEm = size;
        if ((primary = impl_->load(f, slot)) != nullptr) {
            const double span = double(primary->ascender) - double(primary->descender);
            if (span > 0) {
                // With size 16, 2048 units per em, ascender 1901 and descender -483, the span is
                // 2384. The em becomes 16 * 2048 / 2384 = 13.7, rounded to 14, and the ascent 1901
                // * 14 / 2048, rounded to 13.
                f.pixelEm = std::max(1, int(std::lround(size * primary->units_per_EM / span)));
                // load has already sized this face with the plain request, so the corrected em
                // must be applied again. Fallback faces load later and pick it up from pixelEm.
                FT_Set_Pixel_Sizes(primary, 0, static_cast<FT_UInt>(f.pixelEm));
                f.ascent =
                    int(std::lround(double(primary->ascender) * f.pixelEm / primary->units_per_EM));
            } else {
                // Without usable metrics the em stays at the requested size and the baseline is
                // put four fifths down: 16 for a size of 20.
                f.ascent = size * 4 / 5;
            }
            // Faces before the primary that failed to load stay marked as tried.
            break;
        }
    }
    if (!primary) {
        impl_->release(f);
        return -1;
    }
    // Ids start at 1 and are not handed out again after close, so a stale id finds nothing instead
    // of another font.
    const int id = impl_->nextId++;
    // Moving passes the handles to the map entry; the local Font then goes out of scope without
    // freeing anything.
    impl_->fonts.emplace(id, std::move(f));
    return id;
}

void FontEngine::close(int font) {
    auto it = impl_->fonts.find(font);
    if (it == impl_->fonts.end()) return;
    impl_->release(it->second);
    impl_->fonts.erase(it);
}

bool FontEngine::valid(int font) const {
    return impl_->fonts.count(font) != 0;
}

// Unlike the other lookups, this one throws std::out_of_range for an unknown id, so check valid
// first.
const FontSpec& FontEngine::request(int font) const {
    return impl_->fonts.at(font).request;
}

int FontEngine::ascent(int font) const {
    auto it = impl_->fonts.find(font);
    return it == impl_->fonts.end() ? 0 : it->second.ascent;
}

// Finds the first face in fallback order that has the character and caches the answer, so each
// character is searched once per font. An unknown font gives a default GlyphRef.
GlyphRef FontEngine::glyph(int font, char32_t cp) {
    auto it = impl_->fonts.find(font);
    if (it == impl_->fonts.end()) return {};
    Font& f = it->second;
    auto cached = f.glyphs.find(cp);
    if (cached != f.glyphs.end()) return cached->second;
    GlyphRef ref;
    auto tryFace = [&](int i) {
        FaceSlot& slot = f.faces[i];
        if (slot.tried && !slot.face) return false;
        // The charset from fontconfig lets a face be ruled out without opening its file. Once a
        // face is loaded, its own character map decides.
        if (!slot.tried && slot.charset && !FcCharSetHasChar(slot.charset, cp)) return false;
        FT_Face face = impl_->load(f, slot);
        if (!face) return false;
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        // Index 0 is the missing-glyph box, so the search moves on to the next face.
        if (index == 0) return false;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
        if (slot.synthBold) FT_GlyphSlot_Embolden(face->glyph);
        ref.face = i;
        ref.index = index;
        // Advances come in 1/64 pixel; adding 32 rounds to the nearest whole pixel, so 672 (10.5
        // pixels) becomes 11.
        ref.advance = int((face->glyph->advance.x + 32) >> 6);
        return true;
    };
    bool found = false;
    for (int i = 0; i < int(f.faces.size()) && !found; ++i) found = tryFace(i);
    if (!found) {
        // Nothing draws it: the first face's missing-glyph box.
        for (int i = 0; i < int(f.faces.size()); ++i) {
            FaceSlot& slot = f.faces[i];
            // Only faces already open are considered; open guarantees that there is at least one.
            if (slot.face && FT_Load_Glyph(slot.face, 0, FT_LOAD_DEFAULT) == 0) {
                ref.face = i;
                ref.index = 0;
                ref.advance = int((slot.face->glyph->advance.x + 32) >> 6);
                break;
            }
        }
    }
    f.glyphs.emplace(cp, ref);
    return ref;
}

// Draws a glyph as 8-bit coverage, optionally thickened by edge pixels on every side. The GlyphRef
// must come from glyph on the same font, because its face number indexes that font's slots.
GlyphImage FontEngine::render(int font, const GlyphRef& g, int edge) {
    GlyphImage img;
    auto it = impl_->fonts.find(font);
    if (it == impl_->fonts.end() || g.face < 0) return img;
    FaceSlot& slot = it->second.faces[g.face];
    if (!slot.face) return img;
    // A face has a single glyph slot that each load overwrites, so the glyph is loaded and
    // emboldened again here.
    if (FT_Load_Glyph(slot.face, g.index, FT_LOAD_DEFAULT) != 0) return img;
    if (slot.synthBold) FT_GlyphSlot_Embolden(slot.face->glyph);
    if (FT_Render_Glyph(slot.face->glyph, FT_RENDER_MODE_NORMAL) != 0) return img;
    const FT_Bitmap& bm = slot.face->glyph->bitmap;
    const int w = int(bm.width), h = int(bm.rows);
    img.left = slot.face->glyph->bitmap_left;
    img.top = slot.face->glyph->bitmap_top;
    // A blank glyph such as a space has no bitmap; it returns with its offsets but no coverage.
    if (w == 0 || h == 0) return img;
    const int e = std::max(0, edge);
    img.width = w + 2 * e;
    img.height = h + 2 * e;
    // The margin moves the origin out by e. Left shrinks, while top grows because it is measured
    // upwards from the baseline.
    img.left -= e;
    img.top += e;
    img.coverage.assign(std::size_t(img.width) * img.height, 0);
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by pitch, not width, since FreeType may pad them.
        const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        std::copy(row, row + w, img.coverage.begin() + std::ptrdiff_t(y + e) * img.width + e);
    }
    if (e > 0) {
        // Grow the coverage by a disc of radius e: each pixel takes the largest coverage
        // within reach.
        std::vector<std::uint8_t> src = img.coverage;
        // Reads from the copy and writes to img.coverage; growing in place would spread pixels
        // that had already grown.
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) {
                std::uint8_t best = 0;
                for (int dy = -e; dy <= e && best < 255; ++dy) {
                    const int yy = y + dy;
                    if (yy < 0 || yy >= img.height) continue;
                    for (int dx = -e; dx <= e; ++dx) {
                        const int xx = x + dx;
                        // The extra e rounds out the disc: for e = 1 the limit is 2 and the
                        // diagonals count, for e = 2 it is 6, which keeps (2, 1) but drops (2, 2).
                        if (xx < 0 || xx >= img.width || dx * dx + dy * dy > e * e + e) continue;
                        best = std::max(best, src[std::size_t(yy) * img.width + xx]);
                    }
                }
                img.coverage[std::size_t(y) * img.width + x] = best;
            }
        }
    }
    return img;
}

// Sums the rounded advances without kerning. It fills the glyph cache as it goes, which is why it
// is not const.
int FontEngine::textWidth(int font, std::string_view text) {
    int w = 0;
    for (std::size_t i = 0; i < text.size();) w += glyph(font, utf8::next(text, i)).advance;
    return w;
}

bool FontEngine::faceInstalled(std::string_view face) const {
    if (!impl_->config) return false;
    // A thickness of 4 is below the bold limit, and only the family is used below anyway. The name
    // is mapped first, so asking for "Consolas" tests for DejaVu Sans Mono.
    const FaceRequest req = mapFace(face, 4);
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(req.family.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Listing returns only fonts that match the family, whereas the sort in open would offer
    // substitutes for a missing one.
    FcFontSet* list = FcFontList(impl_->config, pat, os);
    const bool found = list && list->nfont > 0;
    if (list) FcFontSetDestroy(list);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return found;
}

// The first loaded slot is the primary: open stops at the first face that loads, and those ahead
// of it have failed for good.
std::string FontEngine::primaryFile(int font) const {
    auto it = impl_->fonts.find(font);
    if (it == impl_->fonts.end()) return {};
    for (const FaceSlot& s : it->second.faces) {
        if (s.face) return s.file;
    }
    return {};
}

std::string FontEngine::primaryFamily(int font) const {
    auto it = impl_->fonts.find(font);
    if (it == impl_->fonts.end()) return {};
    for (const FaceSlot& s : it->second.faces) {
        if (s.face && s.face->family_name) return s.face->family_name;
    }
    return {};
}

}  // namespace rv
