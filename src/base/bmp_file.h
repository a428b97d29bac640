// Strict decoding of Windows BMP files into 8-bit RGB pixels. The bytes are untrusted: the
// signature and the whole header are checked (dimensions, bit depth, compression, palette, the
// declared sizes in 64-bit arithmetic) and the file must hold every pixel row before anything
// is allocated. Uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel and bit-field 16 and 32 bits
// are decoded; run-length and embedded JPEG/PNG data are refused. Depends on image_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/image_file.h"

namespace rv {

// Largest image accepted: pixels a side and pixels in all.
struct BmpLimits {
    int maxSide = 16384;
    std::uint64_t maxPixels = std::uint64_t(16384) * 16384;
};

struct BmpDecodeResult {
    RgbImage image;     // empty when the bytes were refused
    std::string error;  // why they were refused ("" on success), a phrase without a file name
    bool ok() const { return error.empty(); }
};

BmpDecodeResult decodeBmp(const std::uint8_t* data, std::size_t size, const BmpLimits& limits = {});

// The bytes of an uncompressed 24-bit BMP (bottom-up rows, 54-byte header) of the image.
std::string encodeBmp24(const RgbImage& image);

}  // namespace rv
