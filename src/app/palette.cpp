// Per-cycle colours.
#include "app/palette.h"

namespace rv {

// Returns the default cycle colours and builds the text-input colours from palette entries: black
// on white, selected text white on blue.
CycleColors cycleColors() { return CycleColors{}; }

TextInputColors textInputColorsFromPalette() {
    TextInputColors c;
    c.text = kPalette[0];
    c.background = kPalette[1];
    c.caret = kPalette[0];
    c.selectionBackground = kPalette[17];
    c.selectionText = kPalette[1];
    c.frame = kPalette[5];
    return c;
}

}  // namespace rv
