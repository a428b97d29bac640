/*
 * Converts between image files and RgbImage, whose rows are tightly packed and run top to bottom.
 * Both loaders let stb decode to three channels and share one step that copies its buffer and
 * frees it. PNG output is encoded completely in memory and then handed to the atomic file writer,
 * so a failed encoding does not touch the target. The BMP encoder builds its bytes by hand.
 */
#include "base/image_file.h"

#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "base/files.h"

namespace rv {

namespace {

// Takes ownership of stb's buffer and releases it after copying. Null, which stb returns when
// decoding fails, gives an empty image.
RgbImage fromStb(unsigned char* data, int w, int h) {
    RgbImage image;
    if (!data) return image;
    image.width = w;
    image.height = h;
    image.pixels.assign(data, data + static_cast<std::size_t>(w) * h * 3);
    stbi_image_free(data);
    return image;
}

}  // namespace

RgbImage loadRgbImage(const std::string& path) {
    int w = 0, h = 0, channels = 0;
    // The last argument forces 3 channels per pixel whatever the file holds; `channels` receives
    // the file's own count and is not used.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    return fromStb(data, w, h);
}

RgbImage decodeRgbImage(const std::uint8_t* bytes, std::size_t size) {
    int w = 0, h = 0, channels = 0;
    unsigned char* data = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 3);
    return fromStb(data, w, h);
}

bool writePngFile(const std::string& path, int width, int height, int channels,
                  const std::uint8_t* pixels) {
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || !pixels) return false;
    std::string bytes;
    // Captures nothing, so that it converts to the plain function pointer stb expects; the string
    // arrives through the context pointer. stb may call it several times, so it appends.
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &bytes, width, height, channels, pixels,
                                width * channels))
        return false;
    return writeFileAtomic(path, bytes);
}

std::string encodeBmp(const RgbImage& image) {
    const int w = image.width, h = image.height;
    // Rounds a row up to a multiple of 4 bytes: 2 pixels are 6 bytes, (6 + 3) / 4 * 4 = 8.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(w) * 3 + 3) / 4 * 4;
    const std::uint32_t dataSize = rowBytes * static_cast<std::uint32_t>(h);
    std::string out(54 + dataSize, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) out[at + b] = static_cast<char>(v >> (8 * b));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, 54 + dataSize, 4);      // file size
    put(10, 54, 4);                // pixel data offset
    put(14, 40, 4);                // info header size
    put(18, static_cast<std::uint32_t>(w), 4);
    put(22, static_cast<std::uint32_t>(h), 4);
    put(26, 1, 2);                 // planes
    put(28, 24, 2);                // bits per pixel
    put(34, dataSize, 4);
    put(38, 2835, 4);              // 72 dpi
    put(42, 2835, 4);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, and each pixel below as blue, green, red.
        char* row = &out[54 + static_cast<std::size_t>(h - 1 - y) * rowBytes];
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            row[3 * x] = static_cast<char>(p[2]);
            row[3 * x + 1] = static_cast<char>(p[1]);
            row[3 * x + 2] = static_cast<char>(p[0]);
        }
    }
    return out;
}

RgbImage filledRgbImage(int width, int height, std::uint32_t rgb) {
    RgbImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
        // The casts keep the low 8 bits: 0x112233 gives the bytes 0x11, 0x22, 0x33, and bits above
        // the 24 are ignored.
        img.pixels[i] = static_cast<std::uint8_t>(rgb >> 16);
        img.pixels[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
        img.pixels[i + 2] = static_cast<std::uint8_t>(rgb);
    }
    return img;
}

}  // namespace rv
