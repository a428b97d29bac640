// The screens and views the real-window test runs the cycle with, and the check of a presented
// run frame that goes with that view.
#pragma once

#include <memory>

#include "app/desktop.h"
#include "base/image_file.h"

namespace rv::test {

std::unique_ptr<CycleScreens> makeScreensForTests(Kit& kit);
std::unique_ptr<CycleViews> makeViewsForTests(Kit& kit);
// Sampled pixels of a run frame below the menu bar.
void checkRunPicture(const RgbImage& shot, int menuBarHeight);

}  // namespace rv::test
