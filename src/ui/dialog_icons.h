// The dialog-box icon strip: ten 64 by 64 cells in one 640 by 64 image, painted in code.
// Cells: 0 left chevron, 1 right chevron, 2 check mark, 3 cross, 4 bin, 5–7 empty, 8 a dark
// rounded square (every dialog button's shadow), 9 a dark square. Depends on ui/pixel_canvas.h.
#pragma once

#include "kit/kit.h"

namespace rv {

inline constexpr int kDialogIconCell = 64;
inline constexpr int kDialogIconCount = 10;

enum DialogIcon : int {
    kDialogIconPrev = 0,
    kDialogIconNext = 1,
    kDialogIconYes = 2,
    kDialogIconNo = 3,
    kDialogIconBin = 4,
    kDialogIconShadow = 8,
    kDialogIconDarkSquare = 9,
};

// The strip at 640 by 64 pixels.
RgbaImage paintDialogIconStrip();

}  // namespace rv
