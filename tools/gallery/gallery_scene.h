// The widget gallery: every widget of the interface in its states, the built-in images and the
// logo on one screen, drawn with explicit looks (hovered, pressed, latched …) so that one frame
// shows them all. Rendered off-screen by rvx-gallery and by the gui tests. Depends on rv_ui and
// rv_app.
#pragma once

#include <string>

#include "kit/kit.h"

namespace rv {

inline constexpr int kGalleryWidth = 1600;
inline constexpr int kGalleryHeight = 1120;

// Draws the gallery into the kit's back buffer (which should be kGalleryWidth x kGalleryHeight).
void drawGallery(Kit& kit);

// Renders the gallery off-screen and saves it as a PNG (a path ending in ".png") or a JPEG. False
// with a reason when the off-screen renderer is unavailable or the file cannot be written.
bool renderGallery(const std::string& path, std::string* error = nullptr);

}  // namespace rv
