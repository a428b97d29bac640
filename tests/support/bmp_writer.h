// Uncompressed 24-bit BMP files for tests and benchmarks that paint their own boundary bitmaps.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace rv::test {

// The bytes of a width × height BMP; pixel(x, y) gives 0xRRGGBB with y = 0 the top row.
inline std::string encodeBmp(int width, int height,
                             const std::function<std::uint32_t(int, int)>& pixel) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t dataSize = static_cast<std::uint32_t>(rowBytes) * height;
    std::string out(54 + dataSize, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) out[at + b] = static_cast<char>(v >> (8 * b));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 54 + dataSize, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, dataSize, 4);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up, pixels as B, G, R.
        char* row = &out[54 + static_cast<std::size_t>(height - 1 - y) * rowBytes];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = pixel(x, y);
            row[3 * x] = static_cast<char>(c);
            row[3 * x + 1] = static_cast<char>(c >> 8);
            row[3 * x + 2] = static_cast<char>(c >> 16);
        }
    }
    return out;
}

inline void writeBmp(const std::string& path, int width, int height,
                     const std::function<std::uint32_t(int, int)>& pixel) {
    const std::string bytes = encodeBmp(width, height, pixel);
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rv::test
