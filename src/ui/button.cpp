// Button behaviour and drawing.
#include "ui/button.h"

#include <cstdlib>

#include "kit/kit_utf8.h"

namespace rv {

// Turns one frame of pointer input into a button's new state and its picture. Button::update takes
// a pointer snapshot, lets buttonBehavior advance the flags kept between frames, stores the
// resulting positions in the button and hands it to drawButton. The behaviour works on plain
// numbers and needs no Kit, while the drawing decides nothing about clicks.
PointerInput pointerOf(const Kit& kit) {
    return {kit.mouseX(), kit.mouseY(), kit.mouseDown(MouseButton::Left)};
}

ButtonFrame buttonBehavior(ButtonFlags& f, int x, int y, int w, int h, int p, PointerInput in,
                           int state) {
    ButtonFrame out;
    out.state = state;
    const int cx = x + w / 2, cy = y + h / 2;
    f.mouseDown = in.down;
    // Both edges count as inside: with x = 100 and w = 64 the centre is 132, so pointer positions
    // 100 to 164 hit.
    f.hovered = std::abs(in.x - cx) <= w / 2 && std::abs(in.y - cy) <= h / 2;
    if (!f.hovered) {
        f.armed = false;
        f.pressed = false;
    } else {
        if (!in.down) f.armed = true;
        if (f.armed && in.down) {
            // The position is stored on the first frame of a press only; storing it while held
            // would make every release match.
            if (!f.pressed) {
                f.pressX = in.x;
                f.pressY = in.y;
            }
            f.pressed = true;
            out.drawOffset = p;
            out.shadowOffset = p / 4;
        }
        if (f.pressed && !in.down) {
            // The release ends the press; it clicks only where the press began.
            if (in.x == f.pressX && in.y == f.pressY) {
                out.state = state == 0 ? 1 : 0;
                out.clicked = true;
                f.armed = false;
            }
            f.pressed = false;
        }
    }
    // Tested after the release has cleared pressed, so a click that turns the state to 1 is drawn
    // latched in the same frame. With p = 8 the button sits at 7 and its shadow at 8.
    if (out.state == 1 && !f.pressed) {
        out.drawOffset = p - 1;
        out.shadowOffset = p;
    }
    out.hovered = f.hovered;
    return out;
}

void Button::setLabel(std::string_view text) {
    // offsetOf turns the character limit into a byte offset, so the cut does not split a
    // multi-byte character.
    label.assign(text.substr(0, utf8::offsetOf(text, kMaxLabelChars)));
}

int Button::update(Kit& kit, int x, int y, ImageHandle image, int givenState, ButtonDraw draw,
                   Highlight highlight) {
    // The state comes from the caller, not from the member: passing back the returned value gives
    // a toggle, passing 0 each frame gives a button that returns 1 only in the frame of the click.
    const ButtonFrame frame =
        buttonBehavior(flags, x, y, width, height, pressOffset, pointerOf(kit), givenState);
    state = frame.state;
    centreX = x + width / 2;
    centreY = y + height / 2;
    drawX = x + frame.drawOffset;
    drawY = y + frame.drawOffset;
    shadowX = x + frame.shadowOffset;
    shadowY = y + frame.shadowOffset;
    if (frame.hovered) kit.setCursor(CursorShape::Hand);
    // Hidden skips only the drawing; the behaviour and the hand cursor have already run.
    if (draw == ButtonDraw::Shown) drawButton(kit, *this, image, highlight);
    return state;
}

namespace {

void drawOverlay(Kit& kit, const Button& b) {
    int alpha = 0;
    if (b.state == 1) {
        alpha = 64;
    } else if (b.flags.hovered) {
        alpha = 16;
    }
    if (alpha == 0) return;
    kit.drawBox(b.drawX, b.drawY, b.drawX + b.width, b.drawY + b.height,
                withAlpha(b.overlayColor, alpha), Fill::Solid);
}

}  // namespace

void drawButton(Kit& kit, Button& b, ImageHandle image, Highlight highlight) {
    b.labelWidth = b.label.empty() ? 0 : kit.textWidth(b.label, b.labelFont);
    if (image != 0) {
        // Drawn before the face, which then covers the part they share.
        if (b.shadowImage != 0) {
            const float sx = b.shadowX + b.shadowDistance, sy = b.shadowY + b.shadowDistance;
            kit.drawImageStretched(sx, sy, sx + b.width, sy + b.height, b.shadowImage, 128);
        }
        kit.drawImageStretched(b.drawX, b.drawY, b.drawX + b.width, b.drawY + b.height, image);
        drawOverlay(kit, b);
        if (b.flags.hovered && !b.label.empty()) {
            if (b.labelPlacement == 2) {
                b.labelX = b.drawX + (b.width - b.labelWidth) / 2;
                b.labelY = b.drawY + b.height - b.labelFontSize;
            } else {
                b.labelX = b.drawX;
                b.labelY = b.drawY + b.height + b.pressOffset;
            }
            kit.drawText(b.labelX, b.labelY, b.label, b.labelColor, b.labelFont);
        }
        // Image buttons end here, so highlight affects text buttons only.
        return;
    }
    kit.drawBox(b.drawX, b.drawY, b.drawX + b.width, b.drawY + b.height, b.fillColor, Fill::Solid);
    kit.drawBox(b.drawX, b.drawY, b.drawX + b.width, b.drawY + b.height, b.borderColor,
                Fill::Outline);
    b.labelX = b.drawX + (b.width - b.labelWidth) / 2;
    b.labelY = b.drawY + (b.height - b.labelFontSize) / 2;
    if (!b.label.empty()) kit.drawText(b.labelX, b.labelY, b.label, b.textColor, b.labelFont);
    if (highlight == Highlight::On) {
        kit.drawBox(b.drawX, b.drawY, b.drawX + b.width, b.drawY + b.height,
                    withAlpha(b.highlightColor, 32), Fill::Solid);
    }
    drawOverlay(kit, b);
}

}  // namespace rv
