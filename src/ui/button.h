// The immediate-mode button: an image button (a face image scaled into its rectangle, optional
// shadow, label on hover) or a text button (filled box with a centred label). A screen calls
// `update` once per frame; it reads the pointer, draws, and returns the state after the frame.
// Behaviour (buttonBehavior) is kept apart from drawing (drawButton). Depends on kit/kit.h.
#pragma once

#include <string>
#include <string_view>

#include "kit/kit.h"

namespace rv {

enum class ButtonDraw { Hidden, Shown };
enum class Highlight { Off, On };

// The pointer as a widget sees it in one frame.
struct PointerInput {
    int x = 0;
    int y = 0;
    bool down = false;  // left button held
};
PointerInput pointerOf(const Kit& kit);

// Flags a button keeps between frames.
struct ButtonFlags {
    bool hovered = false;
    bool armed = false;      // the pointer is (or stayed) over the button with the mouse button up
    bool mouseDown = false;  // the left button was down this frame
    bool pressed = false;    // a press that began over the armed button is in progress
    int pressX = 0, pressY = 0;  // pointer position when the press began
};

// What one frame of behaviour decided.
struct ButtonFrame {
    int state = 0;          // state after this frame
    bool clicked = false;   // the state flipped this frame
    bool hovered = false;
    int drawOffset = 0;     // the drawn button moves by (drawOffset, drawOffset)
    int shadowOffset = 0;   // its shadow by (shadowOffset, shadowOffset)
};

// One frame of button behaviour over a w x h rectangle at (x, y) with press offset p.
// Frame by frame (pointer over the button unless said otherwise):
//
//   frame  pointer / left button                flags after            returns
//   -----  ----------------------------------   --------------------   -------------------------
//   1      arrives, button up                   hovered, armed         state, offset 0
//   2      button goes down (armed)             pressed, press pos     state, offset p (shadow p/4)
//   3      held, same place                     pressed                state, offset p
//   4      released at the press position       not armed (re-armed    1 - state (clicked)
//                                                next frame)
//   4'     released elsewhere (even 1 px)       armed, press ended     state (no click)
//   any    outside the button                   all cleared            state
//   any    button down, never armed (pressed    hovered                state (never a click)
//          outside, then moved in)
//
// A returned state of 1 with no press in progress is drawn latched: offset p - 1, shadow p.
ButtonFrame buttonBehavior(ButtonFlags& flags, int x, int y, int w, int h, int p,
                           PointerInput in, int state);

struct Button {
    static constexpr int kMaxLabelChars = 99;

    std::string label;       // at most kMaxLabelChars characters (setLabel cuts longer ones)
    int labelFontSize = 16;
    FontHandle labelFont = 0;
    int width = 64;
    int height = 64;
    int labelPlacement = 0;  // 2: centred inside the lower edge; otherwise left-aligned under it
    ImageHandle shadowImage = 0;
    int shadowDistance = 0;  // the shadow's offset from the button
    int pressOffset = 0;     // p: how far the drawn button moves while pressed

    Color labelColor = rgb(50, 50, 50);   // image buttons
    Color textColor = rgb(0, 0, 0);       // text buttons
    Color overlayColor = rgb(0, 0, 0);
    Color fillColor = rgb(250, 250, 250);
    Color borderColor = rgb(200, 200, 200);
    Color highlightColor = rgb(0, 0, 0);

    ButtonFlags flags;
    int state = 0;

    // Computed each frame.
    int drawX = 0, drawY = 0;      // drawn position
    int shadowX = 0, shadowY = 0;  // shadow position (before its offset)
    int centreX = 0, centreY = 0;
    int labelX = 0, labelY = 0, labelWidth = 0;

    void setLabel(std::string_view text);

    // Reads the pointer, runs the behaviour, sets the hand cursor on hover, draws (image 0: a text
    // button) and returns the state after this frame.
    int update(Kit& kit, int x, int y, ImageHandle image, int state, ButtonDraw draw = ButtonDraw::Shown,
               Highlight highlight = Highlight::Off);
};

// Draws the button as its last update left it (positions, hover and state).
void drawButton(Kit& kit, Button& button, ImageHandle image, Highlight highlight);

}  // namespace rv
