// The dialog icons: a light rounded face with a coloured glyph; the shadow a soft dark rounded
// square.
#include "ui/dialog_icons.h"

#include "ui/pixel_canvas.h"

namespace rv {

namespace {

constexpr Color kFaceTop = rgb(255, 255, 255);
constexpr Color kFaceBottom = rgb(232, 238, 246);
constexpr Color kFaceBorder = rgb(190, 200, 215);

void paintFace(PixelCanvas& c, float ox) {
    c.fillRoundRectGradient(ox + 3, 3, ox + 61, 61, 12, kFaceTop, kFaceBottom);
    c.strokeRoundRect(ox + 3.5f, 3.5f, ox + 60.5f, 60.5f, 12, 1.5f, kFaceBorder);
}

}  // namespace

RgbaImage paintDialogIconStrip() {
    const int cell = kDialogIconCell;
    RgbaImage img(cell * kDialogIconCount, cell);
    PixelCanvas c(img);
    const Color blue = rgb(0, 150, 225);
    const Color green = rgb(34, 177, 76);
    const Color red = rgb(230, 0, 82);
    const Color grey = rgb(90, 90, 90);

    // 0, 1: chevrons.
    float ox = 0;
    paintFace(c, ox);
    c.polyline({{ox + 38, 16}, {ox + 22, 32}, {ox + 38, 48}}, 7, blue);
    ox = cell;
    paintFace(c, ox);
    c.polyline({{ox + 26, 16}, {ox + 42, 32}, {ox + 26, 48}}, 7, blue);
    // 2: check mark.
    ox = 2 * cell;
    paintFace(c, ox);
    c.polyline({{ox + 17, 33}, {ox + 28, 44}, {ox + 47, 21}}, 7, green);
    // 3: cross.
    ox = 3 * cell;
    paintFace(c, ox);
    c.line(ox + 20, 20, ox + 44, 44, 7, red);
    c.line(ox + 44, 20, ox + 20, 44, 7, red);
    // 4: bin: lid, handle, body with ribs.
    ox = 4 * cell;
    paintFace(c, ox);
    c.line(ox + 17, 19, ox + 47, 19, 4, grey);
    c.strokeRoundRect(ox + 27, 13, ox + 37, 19, 2, 3, grey);
    c.fillPolygon({{ox + 20, 23}, {ox + 44, 23}, {ox + 41.5f, 50}, {ox + 22.5f, 50}}, grey);
    for (float rx : {27.0f, 32.0f, 37.0f}) c.line(ox + rx, 28, ox + rx, 45, 2.5f, kFaceBottom);
    // 8: the shadow every button draws at half alpha under its face: dark from 6 pixels inside
    // the cell, fading out towards the cell's border. 9: a dark square.
    ox = 8 * cell;
    c.fillRoundRectSoft(ox + 3, 3, ox + 61, 61, 12, 6, rgb(20, 20, 20));
    ox = 9 * cell;
    c.fillRect(ox, 0, ox + cell, cell, rgb(30, 30, 30));
    c.bleedColourIntoTransparent();
    return img;
}

}  // namespace rv
