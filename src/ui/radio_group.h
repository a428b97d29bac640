// The radio group: a row of round choice buttons with labels. Selection happens on the press,
// and only for the choice that was under the pointer before the press. Labels are "0" … "n − 1"
// unless set with setLabel. Depends on kit/kit.h and ui/button.h (PointerInput).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "ui/button.h"

namespace rv {

struct RadioGroup {
    int count = 0;
    std::vector<std::string> labels;
    bool textLabels = false;
    int fontSize = 16;
    FontHandle font = 0;
    int radius = 8;        // r, the circle radius
    int gap = 8;           // space after a label
    int firstX = 0;        // left x of choice 0
    int rowY = 0;          // top of the row
    int viewOffsetX = 0;   // added to the pointer (for a scrolled surface)
    int viewOffsetY = 0;

    // Computed by layout.
    std::vector<int> left;   // left x of each choice's hit area
    std::vector<int> right;  // right end x of each choice's hit area
    int totalWidth = 0;
    bool laidOut = false;

    int selected = 0;
    int hovered = -1;

    Color dotColor = rgb(0, 180, 255);
    Color outlineColor = rgb(80, 80, 80);
    Color backgroundColor = rgb(255, 255, 255);
    Color labelColor = rgb(0, 0, 0);

    // n choices with this font; the layout is done again at the next update. The caller then sets
    // radius, gap and firstX.
    void setup(int n, int fontSize, FontHandle font);
    // Gives choice i a text and switches the group to text labels (a choice without one shows
    // "Not set").
    void setLabel(int i, std::string_view text);
    // Computes the hit areas with the given text width function.
    void layout(Kit& kit);
    // The choice under the pointer (view offsets already added), or −1.
    int choiceAt(int x, int y) const;
    // Reads the pointer, selects, draws the row; returns the selected index.
    int update(Kit& kit);
    void draw(Kit& kit) const;
    // Takes over another group's choices, labels, positions and state.
    void copyFrom(const RadioGroup& other);
};

// One frame of radio behaviour: the selection and hover after the frame.
//   button down over the choice hovered before the press -> that choice is selected
//   button down elsewhere (or over another choice)         -> nothing changes
//   button up                                              -> hovered := the choice under it or −1
void radioBehavior(const RadioGroup& group, PointerInput in, int& selected, int& hovered);

}  // namespace rv
