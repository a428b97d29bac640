// The screens before the run, each with a short script of input that ends with ESC (or the
// frame to be shown): rendered to PNG by rvx-screens and run in a real window by the window
// smoke test. Depends on the case and boundary screens.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "case/shared_screen.h"
#include "kit/kit_scripted.h"

namespace rv {

struct ScreenShot {
    std::string name;
    int width = 864, height = 448;
    std::vector<InputFrame> frames;
    std::function<void(ScreenEnv&)> run;
    bool japanese = false;  // interface texts and fonts in Japanese
};

std::vector<ScreenShot> screenShots();

// Runs the shot's screen on the kit (whose input plays the shot's frames), with the interface
// fonts and images made on it; the screen's last frame stays in the back buffer.
void runScreenShot(Kit& kit, const ScreenShot& shot);

// The kit's whole drawing area as a PNG file.
bool writePng(Kit& kit, const std::string& path);

}  // namespace rv
