// The views of the desktop cycle: the scene of the views library (camera, quantities, colour
// scale, planes, marks, status line and readouts, the preview messages and the termination
// question) behind CycleViews. Depends on the desktop driver and view/scene.h.
#pragma once

#include <memory>

#include "app/desktop.h"

namespace rv {

std::unique_ptr<CycleViews> makeSceneViews();

}  // namespace rv
