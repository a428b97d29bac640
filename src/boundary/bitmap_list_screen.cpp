// The bitmap list: a framed panel of entries in three columns (XY, YZ, ZX), the add entries
// below, delete buttons, and the launching of the image editor.
#include "boundary/bitmap_list_screen.h"

#include <cstdio>

#include "app/ui_text.h"
#include "base/files.h"
#include "base/image_file.h"
#include "base/process.h"
#include "boundary/bc_colors.h"
#include "ui/dialog_box.h"
#include "ui/file_dialog.h"

namespace rv {
namespace {

// Lists the boundary bitmaps of the input folder in a panel over a dimmed copy of the current
// screen, and lets the user open, create or delete one. The entries are read from the folder once
// per call of runBitmapList and stay fixed while its frame loop draws them and collects clicks. An
// action therefore ends the loop with kBitmapListActed, and the caller opens the list again to see
// the new state. BitmapList carries the name of the last created bitmap across these calls.
constexpr const char* kPrefix[3] = {"bcXY", "bcYZ", "bcZX"};

// Half-open: x0 and y0 lie inside, x1 and y1 outside, so two rectangles that share an edge never
// both contain the same pixel.
struct Rect {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Opens the file in the image editor and waits for it; says how to get one when none starts.
void openInEditor(ScreenEnv& env, const std::string& file) {
    if (!env.runner(env.kit, imageEditorCommand(file), true))
        showMessage(env, noImageEditorMessage());
}

}  // namespace

std::vector<BitmapListEntry> bitmapListEntries() {
    std::vector<BitmapListEntry> entries;
    // One past the highest slot found per kind, not the first gap: with slots 0 and 3 in use the
    // add entry offers slot 4.
    int next[3] = {0, 0, 0};
    for (int kind = 0; kind < 3; ++kind) {
        for (int slot = 0; slot < kSlotsPerKind; ++slot) {
            const std::string name = bitmapFileName(kind, slot);
            // An image that comes back empty gives no entry and does not move the next slot.
            if (loadRgbImage("input/" + name).empty()) continue;
            entries.push_back({name, "input/" + name, true});
            next[kind] = slot + 1;
        }
    }
    for (int kind = 0; kind < 3; ++kind) {
        // With slot 9 in use there is no next name. The empty file marks the entry as one that
        // cannot be clicked and is drawn grey.
        if (next[kind] >= kSlotsPerKind) {
            entries.push_back({"[+] -", "", false});
            continue;
        }
        char name[32];
        // Must give the same name as bitmapFileName for this kind and slot. The slot is at most 9
        // here, so it stays one digit.
        std::snprintf(name, sizeof name, "%s%d.bmp", kPrefix[kind], next[kind]);
        entries.push_back({std::string("[+] ") + name, std::string("input/") + name, false});
    }
    return entries;
}

std::vector<std::string> imageEditorCommand(const std::string& file) {
    for (const char* editor : {"kolourpaint", "pinta", "mtpaint", "gimp"}) {
        if (!findExecutable(editor).empty()) return {editor, file};
    }
    // Returned without looking it up in PATH; if it cannot be started either, openInEditor shows
    // the message.
    return {"xdg-open", file};
}

std::string noImageEditorMessage() {
    return "No image editor could be started. Install one (for example: sudo apt-get install "
           "kolourpaint, or pinta, mtpaint, gimp) and open the bitmap again.";
}

bool createBlankBitmap(const std::string& path) {
    // White is the colour of free cells, so a new bitmap adds no boundary until something is
    // painted on it.
    return writeFileAtomic(path, encodeBmp(filledRgbImage(200, 100, 0xFFFFFF)));
}

int runBitmapList(ScreenEnv& env, BitmapList& list) {
    Kit& kit = env.kit;
    const std::vector<BitmapListEntry> entries = bitmapListEntries();
    // Buttons and click areas live outside the frame loop, one per entry at the same index, so
    // that what they remember of a press lasts from frame to frame.
    std::vector<Button> deletes(entries.size());
    ClickArea outside;
    std::vector<ClickArea> items(entries.size());
    Button close;
    close.labelFont = env.fonts[FontId::Text];
    close.labelFontSize = env.f();
    close.setLabel("x");
    // The screen as it was, dimmed once, behind the list.
    const ImageHandle behind = kit.createSurface(env.width(), env.height());
    kit.copyToImage(0, 0, env.width(), env.height(), behind);
    // The previous draw target is kept and set again after dimming, so that the panel is drawn
    // where the caller was drawing.
    const ImageHandle target = kit.drawTarget();
    kit.setDrawTarget(behind);
    kit.drawBox(0, 0, env.width(), env.height(), rgba(0, 0, 0, 128), Fill::Solid);
    kit.setDrawTarget(target);
    env.screenOpened();
    int result = 0;
    for (;;) {
        const int f = env.f(), g = env.g(), w = env.width(), h = env.height();
        const FontHandle text = env.fonts[FontId::Text];
        const FontHandle bold = env.fonts[FontId::TextBold];
        const int line = f + 2 * g;
        // Measured with the longest text an entry can show, its name plus the \"new!\" mark; the
        // added f + 4g leaves room for the delete button.
        const int colW = kit.textWidth("bcXY0.bmp new!", text) + f + 4 * g;
        const int panelW = 3 * colW + 4 * g;
        // Title 2 lines, 10 slot rows, 2 lines around the second heading, 1 line of add entries:
        // 15 lines plus 3g. With f = 16 and g = 4 a line is 24 and the panel 372 high.
        const int panelH = 2 * line + kSlotsPerKind * line + 2 * line + line + 3 * g;
        // The lower bound g keeps the title and the close control in view when the panel is taller
        // than the window.
        const Rect panel{(w - panelW) / 2, std::max(g, (h - panelH) / 2), (w + panelW) / 2,
                         std::max(g, (h - panelH) / 2) + panelH};
        drawImageOutside(kit, behind, panel.x0, panel.y0, panel.x1, panel.y1);
        kit.drawBox(panel.x0, panel.y0, panel.x1, panel.y1, rgb(255, 255, 255), Fill::Solid);
        kit.drawBox(panel.x0, panel.y0, panel.x1, panel.y1, rgb(0, 180, 255), Fill::Outline, 3.0f);
        kit.drawText(panel.x0 + 2 * g, panel.y0 + g, env.text(54), rgb(0, 0, 0), bold);
        close.width = close.height = f + g;
        const bool closeClicked =
            close.update(kit, panel.x1 - close.width - g, panel.y0 + g, 0, 0) == 1;

        const int mx = kit.mouseX(), my = kit.mouseY();
        const bool down = kit.mouseDown(MouseButton::Left);
        // Rows count the entries drawn, not the slots, so slots 0 and 3 fill rows 0 and 1 without
        // a gap.
        int rowOfKind[3] = {0, 0, 0};
        int addColumn = 0;
        const int listTop = panel.y0 + 2 * line;
        const int addTop = listTop + kSlotsPerKind * line + line;
        kit.drawText(panel.x0 + 2 * g, addTop - line + g, env.text(55), rgb(0, 0, 0), bold);
        int clickedItem = -1, clickedDelete = -1;
        bool overAny = false;
        for (int i = 0; i < int(entries.size()); ++i) {
            const BitmapListEntry& e = entries[i];
            int x = 0, y = 0;
            if (e.exists) {
                // The third character of \"bcXY0.bmp\" is the first axis letter: X gives column 0,
                // Y column 1, Z column 2. Add entries start with \"[+]\" and cannot be sorted this
                // way.
                const int kind = e.label[2] == 'X' ? 0 : e.label[2] == 'Y' ? 1 : 2;
                x = panel.x0 + 2 * g + kind * colW;
                y = listTop + rowOfKind[kind]++ * line;
            } else {
                // The add entries come in kind order, one per kind, so a running count puts each
                // below its own column.
                x = panel.x0 + 2 * g + addColumn++ * colW;
                y = addTop;
            }
            const int labelW = kit.textWidth(e.label, text);
            const Rect area{x - g, y, x + labelW + g, y + line - g};
            const bool over = area.contains(mx, my);
            overAny = overAny || over;
            if (over) {
                kit.drawBox(area.x0, area.y0, area.x1, area.y1, rgb(0, 180, 255), Fill::Outline,
                            1.5f);
                kit.setCursor(CursorShape::Hand);
            }
            kit.drawText(x, y + g / 2, e.label,
                         e.exists || !e.file.empty() ? rgb(0, 0, 0) : rgb(160, 160, 160), text);
            if (e.exists && e.label == list.lastCreated) {
                kit.drawText(x + labelW + g, y + g / 2, "new!", rgb(255, 0, 0),
                             env.fonts[FontId::Caption]);
            }
            if (items[i].update(over, down)) clickedItem = i;
            if (e.exists) {
                Button& del = deletes[i];
                del.width = del.height = f;
                del.labelFont = env.fonts[FontId::Caption];
                del.labelFontSize = env.fonts.size(FontId::Caption);
                del.textColor = rgb(255, 0, 0);
                del.setLabel("x");
                const int dx = x + colW - 3 * g - f;
                if (del.update(kit, dx, y + g / 2, 0, 0) == 1) clickedDelete = i;
                overAny = overAny || del.flags.hovered;
            }
        }
        const bool outsidePress =
            outside.update(!panel.contains(mx, my) && kit.input().mouseInWindow, down);

        // One action per frame, in this order: delete, open or create, close. The hovered test
        // below keeps a click on a delete button from also opening its bitmap.
        if (clickedDelete >= 0) {
            const BitmapListEntry& e = entries[clickedDelete];
            DialogBox confirm;
            confirm.create(kit, f, text);
            confirm.style = 0;
            confirm.setButtons(5);
            confirm.dimAlpha = 128;
            confirm.closeOnClickOutside = true;
            // The dialog is drawn over a copy of this frame, so the list stays visible behind it;
            // the copy is freed as soon as the dialog returns.
            const ImageHandle now = kit.createSurface(w, h);
            kit.copyToImage(0, 0, w, h, now);
            confirm.background = now;
            const int answer = confirm.run(kit, e.label + " " + env.text(56), 0, 0);
            kit.deleteImage(now);
            // Only the listed bitmap of the input folder is removed.
            if (answer == 1 && std::remove(e.file.c_str()) == 0) {
                result = kBitmapListActed;
                break;
            }
            env.screenOpened();
        } else if (clickedItem >= 0 && !entries[clickedItem].file.empty() && clickedDelete < 0 &&
                   !deletes[clickedItem].flags.hovered) {
            const BitmapListEntry& e = entries[clickedItem];
            if (!e.exists) {
                const std::string name = e.file.substr(6);  // after "input/"
                if (!createBlankBitmap(e.file)) {
                    showMessage(env, "[ERROR] " + e.file + " could not be written.");
                    env.screenOpened();
                    // The continue skips the endFrame at the bottom of the loop, so the frame is
                    // ended here. The list stays open after a failed write.
                    if (!endFrame(kit)) break;
                    continue;
                }
                // Set before the editor starts, so the mark appears even when no editor could be
                // launched.
                list.lastCreated = name;
            }
            openInEditor(env, e.file);
            result = kBitmapListActed;
            break;
        } else if (closeClicked || outsidePress || env.enterAccepted() ||
                   kit.keyDown(Key::Escape)) {
            result = 0;
            break;
        }
        if (!endFrame(kit)) {
            result = 0;
            break;
        }
    }
    // Each way out of the loop is a break, so the dimmed copy is released here once.
    kit.deleteImage(behind);
    return result;
}

}  // namespace rv
