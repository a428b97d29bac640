// Parts of the kit shared by every back end: pixel buffers, input helpers, current kit.
#include "kit/kit.h"

#include <algorithm>

#include "kit/kit_utf8.h"

namespace rv {

// A negative size counts as zero, so the buffer stays empty; width and height keep the raw values,
// and the bounds checks in at and set then reject every coordinate.
RgbaImage::RgbaImage(int w, int h, Color fill) : width(w), height(h) {
    pixels.resize(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = fill.r;
        pixels[i + 1] = fill.g;
        pixels[i + 2] = fill.b;
        pixels[i + 3] = fill.a;
    }
}

Color RgbaImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return rgba(0, 0, 0, 0);
    // Rows are packed top to bottom, four bytes a pixel: in an image 10 wide, pixel (3, 2) starts
    // at byte (2 * 10 + 3) * 4 = 92.
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void RgbaImage::set(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

bool Kit::anyKeyDown() const {
    for (bool down : input().keys) {
        if (down) return true;
    }
    return false;
}

// Returns a count of characters, not bytes. With two characters 10 wide, x = 4 gives 0, x = 5
// gives 1, and an x beyond the text gives 2.
int Kit::caretIndexAt(std::string_view text, FontHandle f, int x) {
    int index = 0;
    int left = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        utf8::next(text, i);
        const int right = left + textWidth(text.substr(start, i - start), f);
        // Past the middle of this character: the caret goes after it.
        if (x < (left + right + 1) / 2) return index;
        left = right;
        ++index;
    }
    return index;
}

namespace {
// Borrowed pointer, null until setCurrentKit is called; nothing here deletes it.
Kit* gCurrentKit = nullptr;
}

Kit* currentKit() {
    return gCurrentKit;
}
void setCurrentKit(Kit* kit) {
    gCurrentKit = kit;
}

}  // namespace rv
