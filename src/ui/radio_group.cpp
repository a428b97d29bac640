// Radio group layout, behaviour and drawing.
#include "ui/radio_group.h"

#include <cstdlib>

namespace rv {

// Lays out a row of labelled round choices, follows the pointer over them and draws them. setup
// and setLabel clear laidOut and the next update runs layout, so spacing fields set in between
// still count. Each update then shifts the pointer by the view offsets, lets radioBehavior change
// selected and hovered through choiceAt, and draws the row from the stored edges.
void RadioGroup::setup(int n, int size, FontHandle f) {
    count = n < 0 ? 0 : n;
    fontSize = size;
    font = f;
    labels.assign(count, std::string());
    textLabels = false;
    laidOut = false;
    if (selected >= count) selected = 0;
    hovered = -1;
}

void RadioGroup::setLabel(int i, std::string_view text) {
    if (i < 0 || i >= count) return;
    if (!textLabels) {
        labels.assign(count, std::string());
        textLabels = true;
    }
    labels[i] = std::string(text);
    laidOut = false;
}

void RadioGroup::layout(Kit& kit) {
    labels.resize(count);
    for (int i = 0; i < count; ++i) {
        if (!textLabels) {
            labels[i] = std::to_string(i);
        } else if (labels[i].empty()) {
            labels[i] = "Not set";
        }
    }
    left.assign(count, 0);
    right.assign(count, 0);
    int x = firstX;
    for (int i = 0; i < count; ++i) {
        left[i] = x;
        // The space before the text goes with the 2.5 · radius that draw uses: radius 8 and size
        // 16 give 16 + 4 = 20 here and 20 there. right leaves out the gap, so a press between two
        // choices hits neither.
        const int next = x + 2 * radius + fontSize / 4 + gap + kit.textWidth(labels[i], font);
        right[i] = next - gap;
        x = next;
    }
    totalWidth = count > 0 ? right[count - 1] - firstX : 0;
    laidOut = true;
}

int RadioGroup::choiceAt(int x, int y) const {
    if (std::abs(y - (rowY + radius)) > radius) return -1;
    for (int i = 0; i < static_cast<int>(left.size()); ++i) {
        const int w = right[i] - left[i];
        // Twice the distance to the middle against the width, so that odd widths stay exact.
        if (std::abs(2 * x - (left[i] + right[i])) <= w) return i;
    }
    return -1;
}

void radioBehavior(const RadioGroup& g, PointerInput in, int& selected, int& hovered) {
    if (in.down) {
        // hovered is frozen while the button is down, so a press that began elsewhere and slides
        // onto a choice cannot select it.
        if (hovered >= 0 && g.choiceAt(in.x, in.y) == hovered) selected = hovered;
    } else {
        hovered = g.choiceAt(in.x, in.y);
    }
}

int RadioGroup::update(Kit& kit) {
    if (!laidOut) layout(kit);
    PointerInput in = pointerOf(kit);
    in.x += viewOffsetX;
    in.y += viewOffsetY;
    radioBehavior(*this, in, selected, hovered);
    if (!in.down && hovered >= 0) kit.setCursor(CursorShape::Hand);
    draw(kit);
    return selected;
}

void RadioGroup::draw(Kit& kit) const {
    for (int i = 0; i < static_cast<int>(left.size()); ++i) {
        const float cx = left[i] + radius, cy = rowY + radius;
        kit.drawCircle(cx, cy, radius, backgroundColor, Fill::Solid, 1.0f, 16, Aa::On);
        kit.drawCircle(cx, cy, radius, outlineColor, Fill::Outline, 1.0f, 16, Aa::On);
        if (i == selected) kit.drawCircle(cx, cy, radius - 3, dotColor, Fill::Solid, 1.0f, 16, Aa::On);
        kit.drawText(left[i] + 2.5f * radius, rowY, labels[i], labelColor, font);
    }
}

// laidOut and the edges are copied too, so no new layout follows.
void RadioGroup::copyFrom(const RadioGroup& other) { *this = other; }

}  // namespace rv
