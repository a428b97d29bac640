// BMP header checks and the pixel decoder.
#include "base/bmp_file.h"

#include <bit>
#include <cstdio>
#include <string_view>

namespace rv {

namespace {

// The size of the file header; the info header follows directly, so its own size field sits at
// offset 14 and decodeBmp needs 18 bytes before it can read it.
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;

// Assembling the value byte by byte gives the little-endian reading whatever the host's byte
// order, and needs no alignment of p. The caller must have checked that the bytes exist.
std::uint32_t le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::string format(const char* fmt, auto... args) {
    // snprintf cuts a longer message at 255 characters and still terminates it, so the buffer
    // cannot overflow.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// What a file without the BMP signature looks like, for the message.
std::string notBmp(const std::uint8_t* d, std::size_t n) {
    // The length is compared first, so a file shorter than the signature is never read past its
    // end.
    auto starts = [&](std::string_view s) {
        return n >= s.size() && std::string_view(reinterpret_cast<const char*>(d), s.size()) == s;
    };
    const char* kind = nullptr;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        kind = "a JPEG image";
    else if (starts("\x89PNG"))
        kind = "a PNG image";
    else if (starts("GIF8"))
        kind = "a GIF image";
    else if (n >= 2 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7')
        kind = "a PNM (PBM/PGM/PPM) image";
    else if (starts("II*") || starts("MM\0*"))
        kind = "a TIFF image";
    std::string text = "not a BMP file (it does not start with \"BM\"";
    if (kind) text += std::string("; it looks like ") + kind;
    return text + "); save the bitmap in the BMP format";
}

// A colour channel held under `mask`: its shift and width, so that a value can be scaled to
// 8 bits. False for a mask whose bits are not contiguous.
struct Channel {
    // With bits = 0 the channel is absent and decodes to 0, which also keeps value() from dividing
    // by zero.
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    std::uint8_t value(std::uint32_t pixel) const {
        if (bits == 0) return 0;
        // Scales the field to 0 … 255, rounding to nearest by adding half the divisor. With 5 bits
        // top is 31: 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
        const std::uint64_t v = (pixel & mask) >> shift;
        const std::uint64_t top = (std::uint64_t(1) << bits) - 1;
        return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
};

// A run of ones shifted down to bit 0 must equal 2^bits − 1. 0x7C00 has shift 10 and 5 bits, and
// 0x7C00 >> 10 = 31 passes; 0x0500 has shift 8 and 2 bits, and 5 is not 3, so it is refused. The
// 64-bit one keeps the shift defined for a full 32-bit mask. A zero mask is accepted as an absent
// channel.
bool makeChannel(std::uint32_t mask, Channel& c) {
    c.mask = mask;
    if (mask == 0) return true;
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
    return (mask >> c.shift) == ((std::uint64_t(1) << c.bits) - 1);
}

}  // namespace

// The checks run in the order in which the fields become readable: each length test precedes the
// reads it covers, and the size of the whole pixel area is known to fit before the output is
// allocated. The pixel loop then needs no bounds test on the file, only one on palette indices.
BmpDecodeResult decodeBmp(const std::uint8_t* d, std::size_t n, const BmpLimits& limits) {
    BmpDecodeResult r;
    // Resets the image as well, because a bad palette index is found only after pixels have been
    // written; a refused file thus yields no partial picture.
    auto fail = [&](std::string why) {
        r.error = std::move(why);
        r.image = RgbImage{};
        return r;
    };
    if (n == 0) return fail("the file is empty");
    if (n < 2 || d[0] != 'B' || d[1] != 'M') return fail(notBmp(d, n));
    if (n < kFileHeaderBytes + 4)
        return fail(format("truncated: %zu bytes, shorter than the BMP file header", n));

    const std::uint32_t offset = le32(d + 10);
    const std::uint32_t headerSize = le32(d + 14);
    const bool core = headerSize == kCoreHeaderBytes;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 &&
        headerSize != 108 && headerSize != 124)
        return fail(format("unknown BMP header size %u", headerSize));
    // Added in 64 bits, like the later offsets, so that sums of header fields cannot wrap around
    // and pass a length check.
    const std::uint64_t headerEnd = kFileHeaderBytes + std::uint64_t(headerSize);
    if (n < headerEnd)
        return fail(format("truncated: the %u-byte BMP header needs %llu bytes, the file has %zu",
                           headerSize, static_cast<unsigned long long>(headerEnd), n));

    const std::uint8_t* h = d + kFileHeaderBytes;
    std::int64_t width, height;
    std::uint32_t planes, bpp, compression = 0, colorsUsed = 0;
    // The 12-byte header stores unsigned 16-bit sides, so such a file is always bottom-up; it has
    // no compression or colour count field, and both stay 0.
    if (core) {
        width = le16(h + 4);
        height = le16(h + 6);
        planes = le16(h + 8);
        bpp = le16(h + 10);
    } else {
        // The sides are signed here: a negative height marks rows stored top to bottom.
        width = static_cast<std::int32_t>(le32(h + 4));
        height = static_cast<std::int32_t>(le32(h + 8));
        planes = le16(h + 12);
        bpp = le16(h + 14);
        compression = le32(h + 16);
        colorsUsed = le32(h + 32);
    }
    const bool topDown = height < 0;
    // Negated in 64 bits, since a height of −2147483648 has no positive counterpart in 32 bits.
    const std::int64_t rows = topDown ? -height : height;
    if (width <= 0 || rows <= 0)
        return fail(format("invalid BMP dimensions %lld x %lld", static_cast<long long>(width),
                           static_cast<long long>(height)));
    if (planes != 1)
        return fail(format("invalid BMP header: %u colour planes (must be 1)", planes));
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fail(format("unsupported bit depth %u (BMP files have 1, 4, 8, 16, 24 or 32)", bpp));

    // Compression: 0 none, 3 bit fields (16 and 32 bits), 6 bit fields with alpha.
    if (compression == 1 || compression == 2)
        return fail("run-length compressed BMP (RLE) is not supported; save it uncompressed");
    if (compression == 4 || compression == 5)
        return fail("a BMP holding JPEG or PNG data is not supported; save it uncompressed");
    if (compression != 0 && compression != 3 && compression != 6)
        return fail(format("unknown BMP compression %u", compression));
    const bool bitFields = compression == 3 || compression == 6;
    if (bitFields && bpp != 16 && bpp != 32)
        return fail(format("bit-field BMP with %u bits per pixel (must be 16 or 32)", bpp));

    // The limits are applied to the declared size before the masks, the palette or the rows are
    // looked at, so an oversized image is reported as such even when the file is also truncated.
    if (width > limits.maxSide || rows > limits.maxSide)
        return fail(
            format("%lld x %lld pixels is too large: a boundary bitmap may have at most "
                   "%d pixels a side",
                   static_cast<long long>(width), static_cast<long long>(rows), limits.maxSide));
    // Both sides are at most 2^31 here, so the products below stay far within 64 bits.
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(rows);
    if (pixels > limits.maxPixels)
        return fail(
            format("%lld x %lld pixels is too large: at most %llu pixels are accepted "
                   "for this grid",
                   static_cast<long long>(width), static_cast<long long>(rows),
                   static_cast<unsigned long long>(limits.maxPixels)));

    // Channel masks: inside the larger headers, after the 40-byte one.
    Channel red, green, blue;
    // Tracks the end of everything that precedes the pixels: the header, then separate masks, then
    // the palette. A 40-byte header with 256 colours ends at 14 + 40 + 1024 = 1078, the smallest
    // pixel offset accepted for it.
    std::uint64_t tableEnd = headerEnd;
    if (bitFields) {
        const std::uint8_t* m = h + 40;
        // The 40-byte header has no room for masks, so they follow it: three of 4 bytes, or four
        // with alpha. The alpha mask is skipped over but not used. In longer headers the masks lie
        // at h + 40, already covered by the header length check.
        if (headerSize == 40) {
            const std::uint64_t maskEnd = headerEnd + (compression == 6 ? 16 : 12);
            if (n < maskEnd) return fail("truncated: the bit-field masks are missing");
            m = d + headerEnd;
            tableEnd = maskEnd;
        }
        if (!makeChannel(le32(m), red) || !makeChannel(le32(m + 4), green) ||
            !makeChannel(le32(m + 8), blue))
            return fail("invalid BMP bit-field masks (their bits are not contiguous)");
        if (bpp == 16 && ((red.mask | green.mask | blue.mask) >> 16) != 0)
            return fail("invalid BMP bit-field masks (beyond the 16 bits of a pixel)");
    } else if (bpp == 16) {
        // Without masks a 16-bit pixel holds 5 bits per channel; the top bit is ignored.
        makeChannel(0x7C00, red);
        makeChannel(0x03E0, green);
        makeChannel(0x001F, blue);
    } else if (bpp >= 24) {
        // The bytes are stored blue, green, red, so the little-endian value reads 0xRRGGBB. For 32
        // bits the fourth byte falls outside the masks.
        makeChannel(0xFF0000, red);
        makeChannel(0x00FF00, green);
        makeChannel(0x0000FF, blue);
    }

    // Palette of 1, 4 and 8 bits per pixel.
    std::uint32_t paletteSize = 0;
    // Palette entries are blue, green, red, with a fourth unused byte except under the 12-byte
    // header.
    const std::uint32_t entryBytes = core ? 3 : 4;
    if (bpp <= 8) {
        const std::uint32_t full = 1u << bpp;
        if (colorsUsed > full)
            return fail(
                format("invalid BMP palette: %u colours for %u bits per pixel", colorsUsed, bpp));
        // A colour count of 0 stands for the full palette, 2^bpp entries.
        paletteSize = colorsUsed == 0 ? full : colorsUsed;
        const std::uint64_t paletteEnd = tableEnd + std::uint64_t(paletteSize) * entryBytes;
        if (n < paletteEnd) return fail("truncated: the colour palette is incomplete");
        tableEnd = paletteEnd;
    }
    if (offset < tableEnd)
        return fail(
            format("invalid BMP header: the pixel data offset %u lies inside the header "
                   "or the palette",
                   offset));

    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, 16 bytes.
    const std::uint64_t rowBytes = (std::uint64_t(width) * bpp + 31) / 32 * 4;
    const std::uint64_t needed = std::uint64_t(offset) + rowBytes * std::uint64_t(rows);
    // This bounds the allocation below by the real file size: at 1 bit per pixel, the densest
    // case, a byte of the file becomes at most 24 bytes of output.
    if (needed > n)
        return fail(
            format("truncated: %lld x %lld pixels at %u bits need %llu bytes, the file has %zu",
                   static_cast<long long>(width), static_cast<long long>(rows), bpp,
                   static_cast<unsigned long long>(needed), n));

    // Steps back from tableEnd to the first entry. Above 8 bits per pixel the palette is empty and
    // this pointer is not read.
    const std::uint8_t* palette = d + (tableEnd - std::uint64_t(paletteSize) * entryBytes);
    RgbImage& image = r.image;
    image.pixels.resize(pixels * 3);
    for (std::int64_t y = 0; y < rows; ++y) {
        // The output is top row first. In a bottom-up file of 3 rows, y = 0 reads file row 2.
        const std::int64_t fileRow = topDown ? y : rows - 1 - y;
        const std::uint8_t* src = d + offset + std::uint64_t(fileRow) * rowBytes;
        std::uint8_t* out = image.pixels.data() + std::uint64_t(y) * std::uint64_t(width) * 3;
        for (std::int64_t x = 0; x < width; ++x, out += 3) {
            if (bpp <= 8) {
                // The leftmost pixel is in the highest bits of a byte. At 4 bits, x = 3 starts at
                // bit 12: byte 1, shift 8 − 4 − 4 = 0, the low half.
                const std::uint64_t bit = std::uint64_t(x) * bpp;
                const std::uint32_t index =
                    (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A palette may be shorter than the depth allows: with 10 colours at 4 bits, index
                // 12 would read beyond it.
                if (index >= paletteSize)
                    return fail(format("pixel (%lld, %lld) uses colour %u of a palette of %u",
                                       static_cast<long long>(x), static_cast<long long>(y), index,
                                       paletteSize));
                const std::uint8_t* e = palette + index * entryBytes;
                out[0] = e[2];
                out[1] = e[1];
                out[2] = e[0];
                continue;
            }
            const std::uint8_t* p = src + x * (bpp / 8);
            const std::uint32_t v = bpp == 16   ? le16(p)
                                    : bpp == 24 ? std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                                      (std::uint32_t(p[2]) << 16)
                                                : le32(p);
            out[0] = red.value(v);
            out[1] = green.value(v);
            out[2] = blue.value(v);
        }
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(rows);
    return r;
}

std::string encodeBmp24(const RgbImage& image) {
    const std::uint64_t rowBytes = (std::uint64_t(image.width) * 3 + 3) / 4 * 4;
    const std::uint64_t dataSize = rowBytes * std::uint64_t(image.height);
    std::string out(54 + dataSize, '\0');
    // Writes the low `bytes` bytes of v in little-endian order, on any host.
    auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) out[at + b] = static_cast<char>(v >> (8 * b));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 54 + dataSize, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(image.width), 4);
    put(22, static_cast<std::uint32_t>(image.height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, dataSize, 4);
    for (int y = 0; y < image.height; ++y) {
        // The top image row goes last in the file. The padding at the end of each row keeps the
        // zeros the string was filled with.
        char* row = &out[54 + std::uint64_t(image.height - 1 - y) * rowBytes];
        const std::uint8_t* p = image.pixels.data() + std::uint64_t(y) * image.width * 3;
        for (int x = 0; x < image.width; ++x) {
            row[3 * x] = static_cast<char>(p[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(p[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(p[3 * x]);
        }
    }
    return out;
}

}  // namespace rv
