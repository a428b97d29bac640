#include "base/image_file.h"

#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "base/files.h"

namespace rv {

namespace {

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
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &bytes, width, height, channels, pixels,
                                width * channels))
        return false;
    return writeFileAtomic(path, bytes);
}

}  // namespace rv
