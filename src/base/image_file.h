// Decoding image files (BMP, PNG, JPEG …) into 8-bit RGB pixels, top row first, and writing
// PNG files (icons, help-page figures, pictures of tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3 bytes, rows top to bottom

    bool empty() const { return width <= 0 || height <= 0; }
    // Colour of pixel (x, y) packed as 0xRRGGBB.
    std::uint32_t rgb(int x, int y) const {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
};

// Returns an empty image when the file cannot be read or decoded.
RgbImage loadRgbImage(const std::string& path);
// The same from bytes in memory.
RgbImage decodeRgbImage(const std::uint8_t* data, std::size_t size);

// Writes 8-bit pixels (3 channels RGB or 4 RGBA, rows top to bottom) as a PNG file, whole or
// not at all; false when it could not be written.
bool writePngFile(const std::string& path, int width, int height, int channels,
                  const std::uint8_t* pixels);

// The bytes of an uncompressed 24-bit BMP file of the image (rows bottom-up, padded to 4 bytes).
std::string encodeBmp(const RgbImage& image);
// A width × height image of one colour (0xRRGGBB).
RgbImage filledRgbImage(int width, int height, std::uint32_t rgb);

}  // namespace rv
