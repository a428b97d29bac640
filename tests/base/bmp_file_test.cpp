// The strict BMP decoder: every layout a paint program writes decodes to the same pixels, and
// each kind of damaged or foreign file is refused with its reason before any pixel is allocated.
#include "base/bmp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rv {
namespace {

// A BMP with any header size, bit depth, compression and palette: rows bottom-up unless
// topDown, pixel(x, y) giving the stored value (palette index or packed pixel).
struct BmpLayout {
    // The cases below fill this struct by position, so a field that is moved or inserted shifts
    // their values.
    int width = 3, height = 2;
    // A size of 12 selects the core header with its 16-bit dimensions. Other sizes use the 40-byte
    // field layout, and anything larger has room for the masks inside the header.
    int headerSize = 40;
    int bpp = 24;
    // Zero means plain rows and 3 means bit fields. The value is only written into the header; the
    // rows are built the same way for each.
    std::uint32_t compression = 0;
    bool topDown = false;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    std::vector<std::uint32_t> masks;    // after a 40-byte header when compression is 3
    std::function<std::uint32_t(int, int)> pixel;
};

// Builds the file front to back: zeroed headers, masks, palette, then rows. The pixel offset and
// the file size are patched in once the string has grown to the matching length. Header fields
// that aren't set stay zero.
std::string build(const BmpLayout& b) {
    std::string out(14 + b.headerSize, '\0');
    // Writes the value least significant byte first, over bytes that already exist; it doesn't
    // extend the string.
    auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
        for (int n = 0; n < bytes; ++n) out[at + n] = static_cast<char>(v >> (8 * n));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(14, b.headerSize, 4);
    if (b.headerSize == 12) {
        put(18, b.width, 2);
        put(20, b.height, 2);
        put(22, 1, 2);
        put(24, b.bpp, 2);
    } else {
        put(18, static_cast<std::uint32_t>(b.width), 4);
        // A negative height marks rows stored top-down; the cast keeps its two's complement bits.
        put(22, static_cast<std::uint32_t>(b.topDown ? -b.height : b.height), 4);
        put(26, 1, 2);
        put(28, b.bpp, 2);
        put(30, b.compression, 4);
        put(46, b.palette.size(), 4);
        // Larger headers hold the masks from byte 54, which is the 14-byte file header plus 40, so
        // the third one lands at 62.
        for (std::size_t m = 0; m < b.masks.size() && b.headerSize > 40; ++m)
            put(54 + 4 * m, b.masks[m], 4);
    }
    // A 40-byte header has no room for masks, so they follow it and must come before the palette.
    if (b.headerSize == 40)
        for (std::uint32_t m : b.masks) out.append(reinterpret_cast<const char*>(&m), 4);
    // Entries are stored blue, green, red. The core header uses three bytes for each, the others
    // add a zero byte.
    for (std::uint32_t c : b.palette) {
        const char e[4] = {char(c), char(c >> 8), char(c >> 16), 0};
        out.append(e, b.headerSize == 12 ? 3 : 4);
    }
    // Everything before the pixels has been appended by now, so the current length is the pixel
    // offset. This must stay ahead of the row loop.
    put(10, out.size(), 4);
    // Rows are padded to a multiple of four bytes. Seven pixels of 24 bits are 168 bits, and (168
    // + 31) / 32 * 4 gives 24 bytes, of which 21 hold pixels.
    const std::size_t rowBytes = (static_cast<std::size_t>(b.width) * b.bpp + 31) / 32 * 4;
    for (int r = 0; r < b.height; ++r) {
        // With five rows stored bottom-up, the first row in the file is picture row 4.
        const int y = b.topDown ? r : b.height - 1 - r;
        std::string row(rowBytes, '\0');
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t v = b.pixel(x, y);
            if (b.bpp < 8) {
                const int bit = x * b.bpp;
                // The leftmost pixel takes the highest bits. At 4 bits, x = 0 is shifted by 4 and
                // x = 1 by 0; the OR keeps the pixels already placed in the same byte.
                row[bit / 8] = static_cast<char>(row[bit / 8] | (v << (8 - b.bpp - bit % 8)));
            } else {
                for (int n = 0; n < b.bpp / 8; ++n)
                    row[x * (b.bpp / 8) + n] = static_cast<char>(v >> (8 * n));
            }
        }
        out += row;
    }
    put(2, out.size(), 4);
    return out;
}

BmpDecodeResult decode(const std::string& bytes, const BmpLimits& limits = {}) {
    return decodeBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), limits);
}

// The test picture: 0xRRGGBB of pixel (x, y).
std::uint32_t picture(int x, int y) {
    // Each channel is 00 or FF, so packing to 5 or 6 bits loses nothing: FF becomes 31 or 63 and
    // has to decode back to FF. Pure red and pure blue reveal swapped channels.
    static const std::uint32_t colours[] = {0xFFFFFF, 0x000000, 0x0000FF,
                                            0xFF0000, 0x00FF00, 0xFF00FF};
    return colours[(x + 3 * y) % 6];
}

// A failed ASSERT leaves only this helper, so the calling test goes on to its next layout. The
// size is checked first because the loops read pixels by the expected dimensions.
void expectPicture(const BmpDecodeResult& r, int w, int h, const char* what) {
    ASSERT_TRUE(r.ok()) << what << ": " << r.error;
    ASSERT_EQ(r.image.width, w) << what;
    ASSERT_EQ(r.image.height, h) << what;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(r.image.rgb(x, y), picture(x, y)) << what << " " << x << "," << y;
}

TEST(BmpDecode, EveryUncompressedAndBitFieldLayoutGivesTheSamePixels) {
    // The order must match the colours in picture(), since index() uses the same formula to choose
    // an entry.
    const std::vector<std::uint32_t> palette = {0xFFFFFF, 0x000000, 0x0000FF,
                                                0xFF0000, 0x00FF00, 0xFF00FF};
    auto index = [](int x, int y) { return static_cast<std::uint32_t>((x + 3 * y) % 6); };
    auto packed24 = [](int x, int y) { return picture(x, y); };
    auto packed565 = [](int x, int y) {
        const std::uint32_t c = picture(x, y);
        // Keeps the top 5, 6 and 5 bits of red, green and blue. Pure red, 0xFF0000, becomes 31 <<
        // 11 = 0xF800.
        return ((c >> 19 & 31) << 11) | ((c >> 10 & 63) << 5) | (c >> 3 & 31);
    };
    auto packed555 = [](int x, int y) {
        const std::uint32_t c = picture(x, y);
        return ((c >> 19 & 31) << 10) | ((c >> 11 & 31) << 5) | (c >> 3 & 31);
    };
    struct Case {
        const char* what;
        BmpLayout layout;
    };
    // A width of 7 makes the 24-, 16-, 8- and 4-bit rows end off a four-byte boundary, so the
    // decoder has to skip padding.
    std::vector<Case> cases = {
        {"24 bits", {7, 5, 40, 24, 0, false, {}, {}, packed24}},
        {"24 bits top-down", {7, 5, 40, 24, 0, true, {}, {}, packed24}},
        {"32 bits", {7, 5, 40, 32, 0, false, {}, {}, packed24}},
        {"32 bits, bit fields after the header",
         {7, 5, 40, 32, 3, false, {}, {0xFF0000, 0xFF00, 0xFF}, packed24}},
        {"32 bits, bit fields in a V5 header",
         {7, 5, 124, 32, 3, false, {}, {0xFF0000, 0xFF00, 0xFF}, packed24}},
        {"16 bits 5-5-5", {7, 5, 40, 16, 0, false, {}, {}, packed555}},
        {"16 bits 5-6-5 bit fields",
         {7, 5, 40, 16, 3, false, {}, {0xF800, 0x07E0, 0x001F}, packed565}},
        {"8-bit palette", {7, 5, 40, 8, 0, false, palette, {}, index}},
        {"4-bit palette", {7, 5, 40, 4, 0, false, palette, {}, index}},
        {"8-bit palette, core header", {7, 5, 12, 8, 0, false, {}, {}, index}},
    };
    // The core header has no colour count: its palette is always full.
    cases.back().layout.palette = palette;
    // The added entries are black and never used by index(). As back() picks the case, the core
    // header layout must remain last in the list.
    cases.back().layout.palette.resize(256);
    for (const Case& c : cases) expectPicture(decode(build(c.layout)), 7, 5, c.what);

    // Nine one-bit pixels spill into a second byte, and pixel (8, 2) is read from there: (8 + 2) %
    // 2 = 0, the black entry.
    BmpLayout mono{9, 3, 40, 1, 0, false, {0x000000, 0xFFFFFF}, {}, [](int x, int y) {
                     return std::uint32_t((x + y) % 2);
                 }};
    const BmpDecodeResult r = decode(build(mono));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.image.rgb(0, 0), 0x000000u);
    EXPECT_EQ(r.image.rgb(1, 0), 0xFFFFFFu);
    EXPECT_EQ(r.image.rgb(8, 2), 0x000000u);
}

TEST(BmpDecode, DamagedOrForeignFilesAreRefusedWithTheirReason) {
    // This valid file has 54 header bytes and three rows of 12, 90 bytes in all. Each patched case
    // changes one header field of it, so the refusal comes from that field.
    const std::string good = build({4, 3, 40, 24, 0, false, {}, {}, picture});
    auto patched = [&](std::size_t at, std::uint32_t v, int bytes = 4) {
        std::string b = good;
        for (int n = 0; n < bytes; ++n) b[at + n] = static_cast<char>(v >> (8 * n));
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    // The reason is a part of the expected message, so the decoder's wording may change around it.
    // The TGA bytes need an explicit length because they contain zeros.
    const Case cases[] = {
        {"empty", "", "empty"},
        {"random text", "not a bitmap", "not a BMP file"},
        {"JPEG", "\xFF\xD8\xFF\xE0 JFIF", "looks like a JPEG image"},
        {"PPM header only", "P6\n26000 26000\n255\n", "looks like a PNM"},
        {"TGA header only", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x90\x65\x90\x65\x18\0", 18),
         "not a BMP file"},
        {"file header only", good.substr(0, 16), "truncated"},
        {"info header cut", good.substr(0, 40), "truncated"},
        {"rows cut", good.substr(0, good.size() - 1), "truncated"},
        {"unknown header size", patched(14, 20), "header size"},
        {"zero width", patched(18, 0), "dimensions"},
        {"most negative height", patched(22, 0x80000000u), "too large"},
        {"two planes", patched(26, 2, 2), "planes"},
        {"bit depth 7", patched(28, 7, 2), "bit depth"},
        {"RLE8", patched(30, 1), "run-length"},
        {"JPEG inside", patched(30, 4), "JPEG or PNG"},
        {"compression with the top bit set", patched(30, 0x80000000u), "compression"},
        {"huge width", patched(18, 26000), "at most 16384 pixels a side"},
        {"pixel offset inside the header", patched(10, 20), "offset"},
        {"bit fields on 24 bits", patched(30, 3), "bit-field"},
    };
    for (const Case& c : cases) {
        const BmpDecodeResult r = decode(c.bytes);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_TRUE(r.image.empty()) << c.what;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    }
    // The pixel limit of the caller: 12 pixels pass a limit of 12, not one of 11.
    EXPECT_TRUE(decode(good, {16384, 12}).ok());
    EXPECT_NE(decode(good, {16384, 11}).error.find("too large"), std::string::npos);
}

TEST(BmpDecode, PaletteIndexBeyondThePaletteIsRefused) {
    // Two colours are declared, but x runs to 3, so the pixels at x = 2 and 3 name entries that
    // don't exist. The whole file must be refused.
    BmpLayout b{4,
              2,
              40,
              8,
              0,
              false,
              {0x000000, 0xFFFFFF},
              {},
              [](int x, int) { return std::uint32_t(x); }};
    const BmpDecodeResult r = decode(build(b));
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("palette"), std::string::npos) << r.error;
}

TEST(BmpDecode, EncodedImageDecodesBack) {
    RgbImage image;
    image.width = 5;
    image.height = 3;
    // The 45 byte values are all different, because 37 is odd and they wrap at 256, so a misplaced
    // byte shows up. Rows of 15 bytes also need one byte of padding.
    for (int n = 0; n < 15 * 3; ++n) image.pixels.push_back(static_cast<std::uint8_t>(n * 37));
    const BmpDecodeResult r = decode(encodeBmp24(image));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.image.pixels, image.pixels);
}

}  // namespace
}  // namespace rv
