// The screen of a virtual X server started with -fbdir: Xvfb keeps its framebuffer in a file in
// the XWD format, so a test can see the window exactly as the server shows it.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/image_file.h"

namespace rv::test {

// The rectangle (x, y, w, h) of screen 0 as RGB, or nothing when the file cannot be read.
inline std::optional<RgbImage> readXvfbScreen(const std::string& path, int x, int y, int w, int h) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> head(100);
    if (!in.read(reinterpret_cast<char*>(head.data()), 100)) return std::nullopt;
    auto field = [&](int i) {
        const std::uint8_t* p = &head[i * 4];
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
               (std::uint32_t(p[2]) << 8) | p[3];
    };
    const std::uint32_t headerSize = field(0), width = field(4), height = field(5);
    const std::uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const std::uint32_t colours = field(19);
    if (bitsPerPixel != 32 || x < 0 || y < 0 || x + w > int(width) || y + h > int(height))
        return std::nullopt;
    const std::streamoff image = std::streamoff(headerSize) + std::streamoff(colours) * 12;
    RgbImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h * 3);
    std::vector<std::uint8_t> row(std::size_t(w) * 4);
    for (int r = 0; r < h; ++r) {
        in.seekg(image + std::streamoff(y + r) * bytesPerLine + std::streamoff(x) * 4);
        if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size())))
            return std::nullopt;
        for (int c = 0; c < w; ++c) {
            const std::uint8_t* p = &row[std::size_t(c) * 4];
            std::uint8_t* q = &out.pixels[(std::size_t(r) * w + c) * 3];
            // Least significant byte first: blue, green, red, unused.
            if (byteOrder == 0) q[0] = p[2], q[1] = p[1], q[2] = p[0];
            else q[0] = p[1], q[1] = p[2], q[2] = p[3];
        }
    }
    return out;
}

}  // namespace rv::test
