// The views rvx runs until the scene of the views library takes their place: the shown
// quantity of the middle XY plane as a colour map over the domain (walls grey), the preview
// messages and the step in the message bar. Depends on the desktop driver's CycleViews.
#pragma once

#include <memory>
#include <vector>

#include "app/desktop.h"

namespace rv {

std::unique_ptr<CycleViews> makeBasicViews();

// Blue (0) through cyan, green and yellow to red (1).
Color colourScale(double t);

}  // namespace rv
