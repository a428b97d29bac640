// Pointer flags and the key table of a run.
#include "app/input_reader.h"

#include "boundary/bc_colors.h"

namespace rv {

namespace {

// Turns one frame of the kit's input into pointer flags on the context and at most one key action.
// readInput runs the pointer step first, because the key table takes Shift and Ctrl from the flags
// that step has just written. It then checks whether the run is to end, and consults the table
// when a key is down and no earlier action is still latched. The InputState carries the latch, the
// press positions and the started mark between frames, so the same object has to come back on each
// call.
bool digit(const Kit& kit, int d) {
    // Adds d to the code of the zero key, so both digit ranges of Key must be consecutive; d = 7
    // tests Num0 + 7 and Keypad0 + 7.
    return kit.keyDown(static_cast<Key>(int(Key::Num0) + d)) ||
           kit.keyDown(static_cast<Key>(int(Key::Keypad0) + d));
}

void toggle(int& flag) { flag = flag ? 0 : 1; }
void toggle(bool& flag) { flag = !flag; }

// Pointer, buttons and modifiers (steps 1 to 3 of the reader).
void readPointer(const Kit& kit, AppContext& ctx, InputState& state) {
    InputFlags& in = ctx.input;
    const InputSnapshot& now = kit.input();
    // On the first call there is no earlier position, so the current one is used and the movement
    // is zero instead of a jump. This copy must come before mouseX and mouseY are overwritten
    // below.
    in.previousMouseX = state.started ? in.mouseX : now.mouseX;
    in.previousMouseY = state.started ? in.mouseY : now.mouseY;
    state.started = true;
    in.mouseX = now.mouseX;
    in.mouseY = now.mouseY;
    in.wheel = now.wheel;
    in.leftHeld = now.button(MouseButton::Left);
    in.rightHeld = now.button(MouseButton::Right);
    // Strict at both ends: column 0 and row 0 count as outside, so with a draw width of 800 the
    // accepted x values run from 1 to 799.
    in.inside = in.mouseX > 0 && in.mouseY > 0 && in.mouseX < kit.drawWidth() &&
                in.mouseY < kit.drawHeight();
    in.shiftHeld = kit.keyDown(Key::LeftShift) || kit.keyDown(Key::RightShift);
    in.ctrlHeld = kit.keyDown(Key::LeftCtrl) || kit.keyDown(Key::RightCtrl);

    ctx.userInteracting = in.shiftHeld || in.ctrlHeld || in.leftHeld || in.rightHeld;
    in.zoomAllowed = !in.shiftHeld && !in.ctrlHeld;
    in.orbit = in.leftHeld && !in.shiftHeld;
    in.pan = in.rightHeld;

    // A click: released, in the first frame up again, exactly where the press began.
    auto click = [&](bool held, bool& pressed, int& px, int& py) {
        bool clicked = false;
        if (held) {
            if (!pressed) {
                pressed = true;
                px = in.mouseX;
                py = in.mouseY;
            }
        } else if (pressed) {
            // Only the press and release positions are compared. A press at (100, 80) that wanders
            // off and is released at (100, 80) is a click; a release at (101, 80) is not.
            clicked = px == in.mouseX && py == in.mouseY;
            pressed = false;
        }
        return clicked;
    };
    in.leftClick = click(in.leftHeld, state.leftPressed, state.leftPressX, state.leftPressY);
    in.rightClick = click(in.rightHeld, state.rightPressed, state.rightPressX, state.rightPressY);
}

enum class KeyAction { None, Acted, EndRun };

// The key table, tested in order; the first key that matches acts.
KeyAction actOnKeys(const Kit& kit, AppContext& ctx) {
    VizSettings& viz = ctx.viz;
    CaseParameters& cs = ctx.caseParams;
    const bool shift = ctx.input.shiftHeld, ctrl = ctx.input.ctrlHeld;
    const bool plain = !shift && !ctrl;
    const bool thermo = cs.cmode == 1;

    // Keys 1 and 6 need cmode 1, and key 4 needs nz other than 1; otherwise they select 0, as key
    // 0 does, rather than keep the previous quantity.
    if (digit(kit, 1)) { viz.dispQuantFlag = thermo ? 1 : 0; return KeyAction::Acted; }
    if (digit(kit, 2)) { viz.dispQuantFlag = 2; return KeyAction::Acted; }
    if (digit(kit, 3)) { viz.dispQuantFlag = 3; return KeyAction::Acted; }
    if (digit(kit, 4)) { viz.dispQuantFlag = cs.nz == 1 ? 0 : 4; return KeyAction::Acted; }
    if (digit(kit, 5)) { viz.dispQuantFlag = 5; return KeyAction::Acted; }
    if (digit(kit, 6)) { viz.dispQuantFlag = thermo ? 6 : 0; return KeyAction::Acted; }
    if (digit(kit, 7)) { viz.dispQuantFlag = 7; return KeyAction::Acted; }
    if (digit(kit, 8)) { viz.dispQuantFlag = 8; return KeyAction::Acted; }
    if (digit(kit, 9)) { viz.dispQuantFlag = shift ? 10 : 9; return KeyAction::Acted; }
    if (digit(kit, 0)) { viz.dispQuantFlag = 0; return KeyAction::Acted; }

    // Letters without modifiers do nothing while Shift or Ctrl is held, but still end the test.
    auto plainToggle = [&](int& flag) {
        if (plain) toggle(flag);
        return KeyAction::Acted;
    };
    if (kit.keyDown(Key::A)) return plainToggle(viz.showOrientationAxesFlag);
    if (kit.keyDown(Key::B)) {
        if (shift) toggle(viz.showGhostSolidFlag);
        else toggle(cs.showBoundary[kBcBlue]);
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::C)) {
        if (shift) toggle(viz.nonBcObjectColorFlag);
        else toggle(viz.showQColorOnBoundaryFlag);
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::G)) return plainToggle(cs.showBoundary[kBcGreen]);
    if (kit.keyDown(Key::I)) return plainToggle(viz.showIsoSurfacesFlag);
    if (kit.keyDown(Key::K)) return plainToggle(cs.showBoundary[kBcBlack]);
    if (kit.keyDown(Key::L)) {
        // Any nonzero state goes to 0 with or without Shift, so changing from 1 to 2 takes two
        // presses: the first gives 0, then Shift+L gives 2.
        viz.showStreamlineFlag = viz.showStreamlineFlag == 0 ? (shift ? 2 : 1) : 0;
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::O)) return plainToggle(viz.showOutlineFlag);
    if (kit.keyDown(Key::P)) {
        if (shift) toggle(viz.showContourPaticlesFlag);
        else toggle(viz.showTracerParticleFlag);
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::Q)) {
        if (ctx.terminatePending) return KeyAction::EndRun;
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::R)) return plainToggle(cs.showBoundary[kBcRed]);
    if (kit.keyDown(Key::S)) return plainToggle(cs.showBoundary[kBcStl]);
    if (kit.keyDown(Key::T)) return plainToggle(viz.showCameraTargetFlag);
    if (kit.keyDown(Key::V)) {
        if (shift) toggle(viz.showCrosssectionVectorFlag);
        else if (ctrl) toggle(viz.showCorrVectorFlag);
        else toggle(viz.showVectorFlag);
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::W)) return plainToggle(cs.showBoundary[kBcNonPreset]);
    const bool x = kit.keyDown(Key::X), y = kit.keyDown(Key::Y), z = kit.keyDown(Key::Z);
    // One of these keys alone matches no pair and leaves the latch open, so the second key may
    // follow some frames later. With all three down the first test wins and XY is toggled.
    if (x && y) return plainToggle(viz.showCrosssectionXYFlag);
    if (y && z && !x) return plainToggle(viz.showCrosssectionYZFlag);
    if (x && z) return plainToggle(viz.showCrosssectionXZFlag);
    if (kit.keyDown(Key::Space)) {
        if (plain) toggle(ctx.cameraResetRequest);
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::Escape)) {
        ctx.terminatePending = true;
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::Enter) || kit.keyDown(Key::KeypadEnter)) {
        ctx.terminatePending = false;
        return KeyAction::Acted;
    }
    if (kit.keyDown(Key::Right)) { ctx.dumpStepRequest = 1; return KeyAction::Acted; }
    if (kit.keyDown(Key::Left)) { ctx.dumpStepRequest = -1; return KeyAction::Acted; }
    return KeyAction::None;
}

}  // namespace

int readInput(const Kit& kit, AppContext& ctx, InputState& state) {
    readPointer(kit, ctx, state);
    // Tested before the keyboard, so a confirmed termination ends the run even with no key down or
    // while a held key is latched.
    if (ctx.terminatePending && ctx.terminateConfirmed) return -1;
    if (!kit.anyKeyDown()) {
        // The latch opens only once no key is down, so sliding from one key to the next without a
        // gap does not trigger the second.
        state.debounce = false;
        return 1;
    }
    if (state.debounce) return 1;
    switch (actOnKeys(kit, ctx)) {
        case KeyAction::EndRun:
            state.debounce = true;
            return -1;
        case KeyAction::Acted:
            state.debounce = true;
            break;
        case KeyAction::None:
            break;
    }
    return 1;
}

}  // namespace rv
