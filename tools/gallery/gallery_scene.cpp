// The gallery screen, section by section: header with logo and window icons, buttons, radio
// groups, message boxes in their seven looks over the banner, pulse markers, and the sheets.
#include "gallery_scene.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <stb_image_write.h>

#include "app/fonts.h"
#include "app/images.h"
#include "app/palette.h"
#include "app/ui_text.h"
#include "base/files.h"
#include "ui/button.h"
#include "ui/dialog_box.h"
#include "ui/pulse_marker.h"
#include "ui/radio_group.h"

namespace rv {

namespace {

// Draws a page of widgets at fixed pixel positions and saves it as an image. renderGallery opens
// an off-screen kit, has drawGallery fill it and encodes the pixels as PNG or JPEG. drawGallery
// creates the fonts and images, lends them to one function per section and deletes them after the
// last has drawn. No pointer or event loop is involved: showButton writes the fields that describe
// a look and draws at once, and showDialog sends its button row through it. Sections share no
// running position, so one that grows means changing the tops in drawGallery by hand.
enum class Look { Normal, Hovered, Pressed, Latched };

// Fonts, buttons, radio groups and dialogs take their size from this; fixed texts and section tops
// assume 16, such as the caption that says b = 51.
constexpr int kF = 16;

// Puts a button into a look without a pointer: the same offsets its behaviour gives.
void showButton(Kit& kit, Button& b, int x, int y, ImageHandle image, Look look,
                Highlight highlight = Highlight::Off) {
    // Flags and state are written afresh, so one Button can be shown in several looks in a row
    // without carrying the last one over.
    b.flags = ButtonFlags{};
    b.state = look == Look::Latched ? 1 : 0;
    b.flags.hovered = look == Look::Hovered || look == Look::Pressed;
    int draw = 0, shadow = 0;
    if (look == Look::Pressed) {
        b.flags.pressed = true;
        // With pressOffset 1 a pressed face moves by 1 and its shadow by 1 / 4 = 0, in integer
        // division.
        draw = b.pressOffset;
        shadow = b.pressOffset / 4;
    } else if (look == Look::Latched) {
        // The reverse of a press: with pressOffset 1 the face stays in place (1 - 1 = 0) and the
        // shadow moves by 1.
        draw = b.pressOffset - 1;
        shadow = b.pressOffset;
    }
    b.drawX = x + draw;
    b.drawY = y + draw;
    b.shadowX = x + shadow;
    b.shadowY = y + shadow;
    // Taken from the unshifted corner, so the centre stays put whatever the look.
    b.centreX = x + b.width / 2;
    b.centreY = y + b.height / 2;
    drawButton(kit, b, image, highlight);
}

void heading(Kit& kit, const AppFonts& fonts, int x, int y, std::string_view text) {
    kit.drawText(x, y, text, rgb(40, 60, 155), fonts[FontId::TextBold]);
    // From x = 20 the line ends at 1000, clear of the sheets, which start at 1030.
    kit.drawLine(x, y + kF + 4, x + 980, y + kF + 4, rgb(200, 200, 200));
}

void caption(Kit& kit, const AppFonts& fonts, int x, int y, std::string_view text, Color c = rgb(100, 100, 100)) {
    kit.drawText(x, y, text, c, fonts[FontId::Caption]);
}

void drawHeader(Kit& kit, const AppFonts& fonts, ImageHandle iconImages[3]) {
    kit.drawBox(0, 0, kGalleryWidth, 90, cycleColors().messageBar, Fill::Solid);
    drawLogo(kit, fonts, 150, 56, palette::kSplashText, "Rheovantic+", "2025R1.0");
    kit.drawText(330, 24, "Widget gallery", rgb(255, 255, 255), fonts[FontId::Medium]);
    kit.drawText(330, 52, "buttons, choice groups, message boxes, markers and the images drawn in code",
                 rgb(200, 210, 230), fonts[FontId::Caption]);
    // Walks leftwards from 1560: the icons land at 1480, 1432 and 1400, with 16 between
    // neighbours.
    int x = kGalleryWidth - 40;
    const int sizes[3] = {64, 32, 16};
    for (int i = 0; i < 3; ++i) {
        x -= sizes[i] + 16;
        // Half of the height a smaller icon lacks centres it on the large one: y is 13, 29 and 37,
        // and the middle is at 45 each time, half of the header's 90.
        kit.drawImage(x, 13 + (64 - sizes[i]) / 2, iconImages[i]);
    }
}

void drawButtons(Kit& kit, const AppFonts& fonts, const ImageResources& images, int top) {
    heading(kit, fonts, 20, top, "Buttons");
    // Sets the pitch of the row and the tops of the rows below it: with 51 the buttons start 65
    // apart and the last ends at 20 + 13 * 65 + 51 = 916.
    const int b = uiSizes(kF).buttonSize;
    // The interface buttons (size b) with their labels on hover, left-aligned under them.
    const int y = top + 32;
    for (int i = 0; i < 14; ++i) {
        Button btn;
        btn.width = btn.height = b;
        btn.pressOffset = 1;
        btn.labelFont = fonts[FontId::MonoSmall];
        btn.labelFontSize = fonts.size(FontId::MonoSmall);
        btn.setLabel(kInterfaceButtonFaces[i].label);
        // Index 3 has to be the face that the caption calls Proceed.
        showButton(kit, btn, 20 + i * (b + 14), y, images.buttonTiles[kInterfaceButtonFaces[i].tile],
                   i == 3 ? Look::Hovered : Look::Normal);
    }
    caption(kit, fonts, 20, y + b + 22, "interface buttons (size b = 51); \"Proceed\" hovered");

    // One dialog button in each look: shadow icon, press offset 1, label inside the lower edge.
    const int y2 = y + b + 50;
    const Look looks[4] = {Look::Normal, Look::Hovered, Look::Pressed, Look::Latched};
    const char* names[4] = {"normal", "hovered", "pressed", "latched"};
    for (int i = 0; i < 4; ++i) {
        Button btn;
        btn.width = btn.height = 64;
        btn.pressOffset = 1;
        btn.shadowDistance = 1;
        btn.labelPlacement = 2;
        btn.shadowImage = images.dialogIcons[8];
        btn.labelFont = fonts[FontId::MonoSmall];
        btn.labelFontSize = fonts.size(FontId::MonoSmall);
        btn.setLabel("OK");
        const int x = 20 + i * 90;
        showButton(kit, btn, x, y2, images.dialogIcons[2], looks[i]);
        caption(kit, fonts, x, y2 + 70, names[i]);
    }
    // Side-panel toggles (no shadow, press offset 1): off, hovered, on.
    for (int i = 0; i < 3; ++i) {
        Button btn;
        btn.width = btn.height = b;
        btn.pressOffset = 1;
        btn.labelFont = fonts[FontId::MonoSmall];
        btn.labelFontSize = fonts.size(FontId::MonoSmall);
        btn.setLabel("Stream line");
        const int x = 400 + i * (b + 20);
        showButton(kit, btn, x, y2 + 6, images.icons[icon::kStreamlines],
                   i == 0 ? Look::Normal : i == 1 ? Look::Hovered : Look::Latched);
    }
    caption(kit, fonts, 400, y2 + 70, "toggle: off / hovered / on");

    // The settings bar: half-size text buttons, the current ones highlighted in green.
    const int half = b / 2;
    int x = 640;
    for (int i = 0; i < 7; ++i) {
        Button btn;
        btn.width = i >= 5 ? half * 2 : half;
        btn.height = half;
        btn.labelFont = fonts[FontId::MonoSmall];
        btn.labelFontSize = fonts.size(FontId::MonoSmall);
        btn.highlightColor = palette::kCurrentSetting;
        btn.setLabel(kSettingsBarLabels[i]);
        // Being current is a highlight and not a Look, so it could be combined with hovering. 3
        // and 5 have to match the EN and DX11 entries of kSettingsBarLabels.
        const bool current = i == 3 || i == 5;
        showButton(kit, btn, x, y2 + 10, 0, i == 1 ? Look::Hovered : Look::Normal,
                   current ? Highlight::On : Highlight::Off);
        x += btn.width + 6;
    }
    caption(kit, fonts, 640, y2 + 46, "settings bar: EN and DX11 current, \"+\" hovered");
    // One button serves for both looks, as showButton resets what the first one set.
    Button text;
    text.width = 120;
    text.height = 30;
    text.labelFont = fonts[FontId::Text];
    text.labelFontSize = kF;
    text.setLabel("Latched");
    // At b = 51 this row covers y 299 to 329 and the next heading starts at 330, so it has no room
    // to move down.
    showButton(kit, text, 640, y2 + 66 - 4, 0, Look::Latched);
    text.setLabel("Pressed");
    showButton(kit, text, 780, y2 + 66 - 4, 0, Look::Pressed);
}

void drawRadioGroups(Kit& kit, const AppFonts& fonts, int top) {
    heading(kit, fonts, 20, top, "Radio groups");
    RadioGroup numeric;
    // Labels, spacing and selection are set between setup and layout in each group, so that layout
    // works on the final values.
    numeric.setup(5, kF, fonts[FontId::Text]);
    numeric.radius = 8;
    numeric.gap = 12;
    numeric.firstX = 20;
    numeric.rowY = top + 36;
    numeric.selected = 1;
    numeric.layout(kit);
    numeric.hovered = 3;
    numeric.draw(kit);
    caption(kit, fonts, 20, top + 60, "numeric labels, 1 selected");

    RadioGroup units;
    units.setup(5, kF, fonts[FontId::Text]);
    static constexpr const char* kUnits[5] = {"m", "cm", "mm", "inch", "feet"};
    for (int i = 0; i < 5; ++i) units.setLabel(i, kUnits[i]);
    units.radius = 8;
    units.gap = 12;
    units.firstX = 280;
    units.rowY = top + 36;
    units.selected = 2;
    units.layout(kit);
    units.draw(kit);
    caption(kit, fonts, 280, top + 60, "STL length unit, \"mm\" selected");

    RadioGroup planes;
    // Four choices but three labels: index 3 is left without one to bring out the Not set text.
    planes.setup(4, kF, fonts[FontId::Text]);
    planes.setLabel(0, "XY");
    planes.setLabel(1, "YZ");
    planes.setLabel(2, "ZX");
    planes.radius = 8;
    planes.gap = 12;
    planes.firstX = 620;
    planes.rowY = top + 36;
    planes.selected = 0;
    planes.layout(kit);
    planes.draw(kit);
    caption(kit, fonts, 620, top + 60, "a choice without a label shows \"Not set\"");
}

// A dialog box laid out for the message, moved to (x, y) and drawn with its buttons; `hover` is
// the index in the button row drawn hovered (−1 none).
void showDialog(Kit& kit, DialogBox& box, std::string_view message, int x, int y, int hover = -1,
                std::int64_t t = 0) {
    // The box is a reference because callers read its height afterwards to place a caption below
    // it.
    box.measure(kit, message);
    box.moveTo(x, y);
    box.drawBody(kit, t);
    if (box.hasTextInput) box.drawInput(kit);
    // k counts places in the row, while p.button and p.icon index the box's own arrays, so hover 1
    // means the second button shown, whatever its p.button is.
    int k = 0;
    for (const DialogBox::ButtonPlace& p : box.buttonPlaces()) {
        showButton(kit, box.buttons[p.button], p.x, box.buttonRowY, box.icons[p.icon],
                   k == hover ? Look::Hovered : Look::Normal);
        ++k;
    }
}

void drawDialogs(Kit& kit, const AppFonts& fonts, const AppFonts& jaFonts, const ImageResources& images,
                 int top) {
    heading(kit, fonts, 20, top, "Message boxes");
    const int y0 = top + 30;
    // A dark ground with the banner's flow lines at its foot, so that the light and the
    // see-through looks can be judged.
    kit.drawBox(20, y0, 1000, y0 + 560, cycleColors().messageBar, Fill::Solid);
    // 980 x 245 is 4 to 1, the ratio of the 320 x 80 copy in drawSheets. The boxes are drawn
    // later, over it.
    kit.drawImageStretched(20, y0 + 560 - 245, 1000, y0 + 560, images.banner);

    // create comes first, as the lines after it replace what it set up. Extras such as
    // hasTextInput, title or buttonSet are set by the caller between make and showDialog.
    auto make = [&](DialogBox& box, int style, int width, int kind, const AppFonts& f) {
        box.create(kit, kF, f[FontId::Text]);
        box.buttonFont = f[FontId::MonoSmall];
        box.buttonFontSize = f.size(FontId::MonoSmall);
        for (Button& b : box.buttons) {  // the gallery draws the buttons itself
            b.labelFont = box.buttonFont;
            b.labelFontSize = box.buttonFontSize;
        }
        box.style = style;
        box.width = width;
        box.setButtons(kind);
    };

    const Color note = rgb(230, 235, 245);
    // For top = 410 the rows start at 452, 640 and 860; a longer message makes a box taller, and
    // it must still leave room for its caption before the next row.
    const int row1 = y0 + 12, row2 = y0 + 200, row3 = y0 + 420;
    DialogBox terminate;
    make(terminate, 0, 440, 5, fonts);
    showDialog(kit, terminate, uiText(43, 0), 40, row1, 0, 120);
    caption(kit, fonts, 40, row1 + terminate.height + 4, "style 0, kind 5, OK hovered", note);

    DialogBox input;
    make(input, 2, 440, 5, fonts);
    input.hasTextInput = true;
    kit.setTextInputText(input.input, "0.25");
    showDialog(kit, input, uiText(44, 0), 520, row1);
    caption(kit, fonts, 520, row1 + input.height + 4, "style 2 with a text input, kind 5", note);

    DialogBox list;
    make(list, 2, 440, 6, fonts);
    showDialog(kit, list, "The case cannot start: [0] cfl must be positive [1] latts is below sts", 40,
               row2, 0);
    caption(kit, fonts, 40, row2 + list.height + 4, "bracketed items wrapped, kind 6",
            note);

    DialogBox ja;
    make(ja, 4, 440, 8, jaFonts);
    ja.title = "\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\xAE\xE7\xA2\xBA\xE8\xAA\x8D";  // 終了の確認
    ja.titleFont = jaFonts[FontId::TextBold];
    showDialog(kit, ja, uiText(43, 1), 520, row2);
    caption(kit, fonts, 520, row2 + ja.height + 4, "style 4, title, Japanese wrapping, kind 8",
            note);

    // Single-frame looks (tooltips and status texts) and the Prev/Next row.
    const struct { int style; const char* text; } tips[4] = {
        {1, "style 1: a tooltip"}, {3, "style 3: half-transparent"}, {5, "style 5: text only"},
        {6, "style 6: light text"}};
    for (int i = 0; i < 4; ++i) {
        DialogBox tip;
        make(tip, tips[i].style, 220, 0, fonts);
        showDialog(kit, tip, tips[i].text, 40 + (i % 2) * 240, row3 + (i / 2) * 64);
    }
    DialogBox nav;
    make(nav, 2, 300, 0, fonts);
    nav.buttonSet = 1;
    showDialog(kit, nav, "Prev / Next (button set 1), Next hovered", 520, row3, 1);
}

void drawMarkers(Kit& kit, const AppFonts& fonts, int top) {
    heading(kit, fonts, 20, top, "Pulse marker");
    for (int i = 0; i < 5; ++i) {
        const float x = 40 + i * 50, y = top + 50;
        kit.drawCircle(x, y, 12, pulseMarkerColor(i * 125), Fill::Solid, 1.0f, 16, Aa::On);
        kit.drawCircle(x, y, 12, rgb(200, 200, 200), Fill::Outline, 1.0f, 16, Aa::On);
        caption(kit, fonts, x - 16, y + 18, std::to_string(i * 125) + " ms");
    }
    // No time is passed, unlike for the five samples, so this colour can differ from one rendering
    // to the next.
    pulseMarker(kit, 320, top + 50, 12);
    // Ringed like the others, so that it shows even at the white end of its pulse.
    kit.drawCircle(320, top + 50, 12, rgb(200, 200, 200), Fill::Outline, 1.0f, 16, Aa::On);
    caption(kit, fonts, 300, top + 68, "now");
}

void drawSheets(Kit& kit, const AppFonts& fonts, const ImageResources& images) {
    const int x0 = 1030;
    const Color title = rgb(40, 60, 155);
    int y = 110;
    kit.drawText(x0, y, "Side-panel icons (555), at 3/4 size", title, fonts[FontId::TextBold]);
    y += 28;
    // Ten by six cells of 64. At 480 wide a cell is 48, so the 3 * 48 in the captions is the top
    // of icon 31's row (31 / 10 = 3).
    const ImageHandle used = kit.createSubImage(images.iconSheet, 0, 0, 640, 384);
    kit.drawImageStretched(x0, y, x0 + 480, y + 288, used);
    kit.deleteImage(used);
    caption(kit, fonts, x0 + 250, y + 3 * 48 + 12, "31: shadow, drawn at half alpha");
    caption(kit, fonts, x0 + 250, y + 3 * 48 + 26, "under a face (see below)");
    y += 300;
    kit.drawText(x0, y, "Button tiles (777), at 0.85 size", title, fonts[FontId::TextBold]);
    y += 28;
    kit.drawImageStretched(x0, y, x0 + 544, y + 109, images.buttonSheet);
    caption(kit, fonts, x0 + 282, y + 54 + 20, "14: shadow; 15-19 unused");
    y += 122;
    kit.drawText(x0, y, "Dialog icons (888) and arrows (550), 1:1", title, fonts[FontId::TextBold]);
    y += 28;
    // The strip in two rows of five cells.
    for (int i = 0; i < 10; ++i) {
        // % and / bind like *, from left to right: icon 7 goes to column 2 of the second row, 128
        // right and 64 down.
        kit.drawImage(x0 + i % 5 * 64, y + i / 5 * 64, images.dialogIcons[i]);
    }
    caption(kit, fonts, x0, y + 132, "5-7 empty, 8 the buttons' shadow, 9 a dark square");
    // Each shadow as it is used: at half alpha, one pixel down and right, under a face.
    for (int k = 0; k < 2; ++k) {
        const int sx = x0 + k * 72, sy = y + 150;
        const ImageHandle shadow = k == 0 ? images.dialogIcons[8] : images.buttonTiles[kTileShadow];
        // The shadow goes first, or it would cover the face instead of lying under it.
        kit.drawImage(sx + 1, sy + 1, shadow, 128);
        kit.drawImage(sx, sy, k == 0 ? images.dialogIcons[2] : images.buttonTiles[kTileAdd]);
    }
    // The arrows drawn as the side panel's Prev/Next buttons, over their shadow, and the shadow.
    for (int k = 0; k < 2; ++k) {
        const int ax = x0 + 340 + k * 70;
        kit.drawImage(ax + 1, y + 1, images.arrows[kArrowShadow], 128);
        kit.drawImage(ax, y, images.arrows[k]);
    }
    kit.drawImage(x0 + 480, y, images.arrows[kArrowShadow]);
    caption(kit, fonts, x0 + 150, y + 170, "8 and 14 as buttons draw them:");
    caption(kit, fonts, x0 + 150, y + 184, "half alpha, under the face");
    caption(kit, fonts, x0 + 340, y + 198, "Prev and Next over their shadow (2)");
    y += 232;
    kit.drawText(x0, y, "Banner (999)", title, fonts[FontId::TextBold]);
    kit.drawImageStretched(x0, y + 28, x0 + 320, y + 28 + 80, images.banner);
}

}  // namespace

void drawGallery(Kit& kit) {
    AppFonts fonts;
    AppFonts jaFonts;
    createFonts(kit, jaFonts, kF, true);
    createFonts(kit, fonts, kF, false);
    ImageResources images;
    createImageResources(kit, images);
    ImageHandle windowIcons[3] = {kit.createImage(paintWindowIcon(64)), kit.createImage(paintWindowIcon(32)),
                                  kit.createImage(paintWindowIcon(16))};

    kit.setBackgroundColor(rgb(255, 255, 255));
    // clear uses the background colour, so it has to follow setBackgroundColor.
    kit.clear();
    drawHeader(kit, fonts, windowIcons);
    drawButtons(kit, fonts, images, 104);
    drawRadioGroups(kit, fonts, 330);
    // Its dark ground ends at 410 + 30 + 560 = 1000, 20 above the markers.
    drawDialogs(kit, fonts, jaFonts, images, 410);
    drawMarkers(kit, fonts, 1020);
    drawSheets(kit, fonts, images);

    // Released after the last section, since the sections draw with these handles; the kit stays
    // the caller's.
    for (ImageHandle h : windowIcons) kit.deleteImage(h);
    deleteImageResources(kit, images);
    deleteFonts(kit, fonts);
    deleteFonts(kit, jaFonts);
}

bool renderGallery(const std::string& path, std::string* error) {
    std::unique_ptr<Kit> kit = createOffscreenKit(kGalleryWidth, kGalleryHeight, error);
    if (!kit) return false;
    drawGallery(*kit);
    // The size test keeps path.size() - 4 from wrapping around on short names. Other endings are
    // saved as JPEG.
    const bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    bool ok = false;
    if (png) {
        const RgbImage pixels = kit->readPixels(0, 0, kGalleryWidth, kGalleryHeight);
        std::vector<std::uint8_t> encoded;
        // stb may deliver the PNG in several pieces, so each is appended. Capturing nothing lets
        // the lambda convert to the plain function pointer stb expects; the vector travels as
        // context.
        const auto sink = [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        };
        // Each step runs only if the one before succeeded, and the PNG is complete in memory
        // before the file is touched. Rows are packed RGB, so the stride is width * 3.
        ok = !pixels.empty() &&
             stbi_write_png_to_func(sink, &encoded, pixels.width, pixels.height, 3, pixels.pixels.data(),
                                    pixels.width * 3) != 0 &&
             writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
    } else {
        ok = kit->saveJpeg(path, 0, 0, kGalleryWidth, kGalleryHeight, 95);
    }
    // One message covers a failed read-back, encoding or write; error may be null.
    if (!ok && error) *error = "cannot write " + path;
    return ok;
}

}  // namespace rv
