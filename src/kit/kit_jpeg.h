// Writing JPEG images of the kit's frames with TurboJPEG, whole or not at all.
// Depends on libturbojpeg (private) and rv_base's atomic file writing.
#pragma once

#include <cstdint>
#include <string>

namespace rv {

enum class RowOrder { TopDown, BottomUp };

// Compresses RGBA pixels (4 bytes a pixel, `pitch` bytes a row; with BottomUp the first row in
// memory is the bottom of the picture, as OpenGL reads it back) at the quality (clamped to
// 1 … 100, 4:2:0 subsampling) and writes the file through a temporary. False on any failure.
bool writeJpeg(const std::string& path, const std::uint8_t* rgba, int width, int height, int pitch,
               RowOrder order, int quality);

}  // namespace rv
