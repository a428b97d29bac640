// The per-frame keyboard and mouse reader of a run: turns the kit's input snapshot into the
// context's pointer flags (orbit, pan, zoom, clicks, userInteracting) and acts on the display
// keys (quantities, toggles of VizSettings, cross-sections, ESC/ENTER/Q of the termination
// question, the arrows of the analysis mode). A held key acts once. Depends on kit/kit.h and
// app/app_context.h.
#pragma once

#include "app/app_context.h"
#include "kit/kit.h"

namespace rv {

// What the reader keeps between frames (one object per run).
struct InputState {
    bool debounce = false;  // a key acted and is still down
    bool leftPressed = false, rightPressed = false;
    int leftPressX = 0, leftPressY = 0, rightPressX = 0, rightPressY = 0;
    bool started = false;  // the previous mouse position is known
};

// Reads this frame's input into ctx.input and acts on the keys; 1 to continue, -1 when the run
// is to end (termination confirmed, or Q while the question is shown).
int readInput(const Kit& kit, AppContext& ctx, InputState& state);

}  // namespace rv
