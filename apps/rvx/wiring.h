// The screens and views the desktop cycle runs, made for the program's kit.
#pragma once

#include <memory>

#include "app/desktop.h"

namespace rv {

std::unique_ptr<CycleScreens> makeCycleScreens(Kit& kit);
std::unique_ptr<CycleViews> makeCycleViews(Kit& kit);

}  // namespace rv
