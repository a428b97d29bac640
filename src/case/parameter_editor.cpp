// The parameter editor: the list, the ten buttons, key repeat, the add/remove dialogs, the
// tooltip, and the writing of param.txt and derivation of the case on leaving.
#include "case/parameter_editor.h"

#include <algorithm>
#include <cstdio>

#include "app/ui_text.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "ui/pulse_marker.h"

namespace rv {
namespace {

// Runs a modal frame loop over the rows of a parameter list: each frame lays out the window, draws
// the rows and buttons, then carries out at most one action. Row i, note i, radio group i and text
// box i belong together by index, so a change of order moves rows and notes and then refills the
// widgets from them. Typed text stays in the text box until it is committed to its row, which must
// happen before the selection or the order changes. Keys, held buttons and list clicks share one
// repeat state. Leaving commits, writes the file outside analysis mode, and derives the case.
constexpr Color kSelectedRow = rgb(215, 235, 255);
constexpr Color kHoveredRow = rgb(240, 245, 255);
constexpr Color kApplies = rgb(0, 180, 255);
constexpr Color kAppliesSelected = rgb(41, 57, 85);
constexpr Color kUnknown = rgb(255, 0, 0);
constexpr Color kHeading = rgb(0, 180, 255);
constexpr Color kBar = rgb(41, 57, 85);
constexpr Color kTopLine = rgb(100, 100, 100);

// Indexed by EditorButton, as are kLabels and the button positions (column i % 2, row i / 2), so a
// new or moved button must change in all of these together.
constexpr int kTiles[kEditorButtonCount] = {
    kTileBmp,          kTileProjectDir, kTileUp,     kTileSwapHorizontal, kTileDown,
    kTileSwapVertical, kTileAdd,        kTileRemove, kTileCancel,         kTileProceed};
constexpr const char* kLabels[kEditorButtonCount] = {
    "BMP", "Proj dir", "Up", "Swap", "Down", "Swap", "Add", "Remove", "Cancel", "Proceed"};

// Only these rows have their value edited in a text box; a choice uses its radio group and a
// heading has no value to edit.
bool isTextRow(const ParameterEntry& r) {
    return !r.isHeading && !r.isChoice;
}

bool repeatingButton(int i) {
    return i == kEditUp || i == kEditDown || i == kEditSwapUp || i == kEditSwapDown ||
           i == kEditAdd || i == kEditRemove;
}

// Rebuilds radio group i from row i. The group is cleared first because index i may have held a
// choice before a swap, insertion or removal and hold a number or heading now. The stored choice
// is clamped, so 7 in a five-way choice selects 4.
void setupRadio(ScreenEnv& env, ParameterEditor& ed, int i, const EditorLayout& L) {
    const ParameterEntry& row = ed.rows[i];
    RadioGroup& radio = ed.radios[i];
    radio = RadioGroup{};
    if (!row.isChoice || row.isHeading) return;
    radio.setup(row.numChoices, L.f, env.fonts[FontId::Text]);
    radio.radius = L.f / 2;
    radio.gap = 2 * L.g;
    radio.firstX = L.valueX;
    radio.selected = std::clamp(row.currentChoice, 0, std::max(row.numChoices - 1, 0));
}

// Puts every row's value into its text box and sets up its radio group again.
void syncRows(ScreenEnv& env, ParameterEditor& ed, const EditorLayout& L) {
    // Keeps one note per row; a freshly read list gets empty notes here.
    ed.notes.resize(ed.rows.size());
    for (int i = 0; i < int(ed.rows.size()); ++i) {
        // This overwrites whatever is in the box, so text typed into the selected row is lost
        // unless commit ran before.
        env.kit.setTextInputText(ed.inputs[i], ed.rows[i].value);
        setupRadio(env, ed, i, L);
    }
}

// Copies the selected row's text box into its value. The filtered text also goes back into the
// box, so that box and row agree. Nothing happens for headings, choices or a selection outside the
// list, which covers an empty list.
void commit(ScreenEnv& env, ParameterEditor& ed) {
    if (ed.selected < 0 || ed.selected >= int(ed.rows.size())) return;
    ParameterEntry& row = ed.rows[ed.selected];
    if (!isTextRow(row)) return;
    const std::string text = filterValueText(env.kit.textInputText(ed.inputs[ed.selected]));
    env.kit.setTextInputText(ed.inputs[ed.selected], text);
    row.value = text;
}

// Gives the keyboard to the selected row's text box, or to none (handle 0) when the row is a
// choice or heading or the list is empty.
void activateSelected(ScreenEnv& env, ParameterEditor& ed) {
    const bool text =
        ed.selected >= 0 && ed.selected < int(ed.rows.size()) && isTextRow(ed.rows[ed.selected]);
    env.kit.setActiveTextInput(text ? ed.inputs[ed.selected] : 0);
}

// Callers may pass a row outside the list, such as selected + 1 on the last row; it is clamped,
// and an empty list gives 0.
void select(ScreenEnv& env, ParameterEditor& ed, int row) {
    row = std::clamp(row, 0, std::max(int(ed.rows.size()) - 1, 0));
    if (row == ed.selected) return;
    // Must come before ed.selected changes, since commit finds the row and its text box through
    // it.
    commit(env, ed);
    ed.selected = row;
    activateSelected(env, ed);
}

// Moves the scroll offset by the least amount that shows the selected row with a margin of g above
// and below. With g = 6, rowHeight = 24 and 500 visible pixels, row 30 starts at 726 and needs 756
// at the bottom, so a scroll of 0 becomes 256.
void scrollToSelection(ParameterEditor& ed, const EditorLayout& L) {
    const int visible = L.listBottom - L.listTop;
    const int top = L.g + ed.selected * L.rowHeight;
    if (top - L.g < ed.scroll) ed.scroll = top - L.g;
    if (top + L.rowHeight + L.g > ed.scroll + visible)
        ed.scroll = top + L.rowHeight + L.g - visible;
    ed.scroll = std::max(ed.scroll, 0);
}

void makeWidgets(ScreenEnv& env, ParameterEditor& ed, const EditorLayout& L) {
    // Kept for the destructor, which has no ScreenEnv from which to reach the kit.
    ed.kit = &env.kit;
    TextInputSpec request;
    request.maxChars = 399;
    request.singleByteOnly = true;
    // One box for each possible row is made up front, so rows can be added and moved without
    // creating or deleting boxes.
    for (TextInputHandle& h : ed.inputs) {
        h = env.kit.createTextInput(request);
        env.kit.setTextInputFont(h, env.fonts[FontId::Text]);
    }
    for (int i = 0; i < kEditorButtonCount; ++i) {
        Button& b = ed.buttons[i];
        b = Button{};
        b.width = b.height = L.buttonSize;
        b.pressOffset = 1;
        b.shadowImage = env.images.buttonTiles[kTileShadow];
        b.shadowDistance = 2;
        b.labelFont = env.fonts[FontId::MonoSmall];
        b.labelFontSize = env.fonts.size(FontId::MonoSmall);
        b.setLabel(kLabels[i]);
    }
    const FontHandle font = env.fonts[FontId::Text];
    ed.tooltip.create(env.kit, L.f, font);
    ed.tooltip.style = 1;
    ed.tooltip.floating = true;
    ed.tooltip.setButtons(0);
    ed.tooltip.width = 3 * env.width() / 7;
    ed.tooltip.titleFont = env.fonts[FontId::TextBold];
    ed.addBox.create(env.kit, L.f, font);
    ed.addBox.style = 2;
    ed.addBox.setButtons(5);
    ed.addBox.hasTextInput = true;
    ed.addBox.dimAlpha = 128;
    ed.addBox.closeOnClickOutside = true;
    ed.removeBox.create(env.kit, L.f, font);
    ed.removeBox.style = 0;
    ed.removeBox.setButtons(5);
    ed.removeBox.dimAlpha = 128;
    ed.removeBox.closeOnClickOutside = true;
    ed.made = true;
}

// Runs a modal box over the current screen.
int runOver(ScreenEnv& env, DialogBox& box, const std::string& message) {
    Kit& kit = env.kit;
    const ImageHandle behind = kit.createSurface(env.width(), env.height());
    kit.copyToImage(0, 0, env.width(), env.height(), behind);
    box.background = behind;
    const int result = box.run(kit, message, 0, kit.activeTextInput());
    // Cleared before the image is deleted, so the box does not keep the handle of a deleted image.
    box.background = 0;
    kit.deleteImage(behind);
    return result;
}

// Draws the rows in view and takes the radio groups' input on the way, so it changes
// row.currentChoice as well as the hover state.
void drawRows(ScreenEnv& env, ParameterEditor& ed, const EditorLayout& L, bool pointerOnList) {
    Kit& kit = env.kit;
    const FontHandle font = env.fonts[FontId::Text];
    const int n = int(ed.rows.size());
    const int my = kit.mouseY();
    kit.setClip(0, L.listTop, L.scrollBarX, L.listBottom);
    // The first row that may still be partly visible. With scroll 100, g 6 and rowHeight 24 this
    // is 94 / 24 = 3, whose last pixels still show; the clip rectangle cuts off the rest. At
    // scroll 0 the negative quotient is held at 0.
    const int first = std::max(0, (ed.scroll - L.g) / L.rowHeight);
    // One row more than a full page, because a scrolled list can show a part of a row at both
    // ends.
    const int last = std::min(n - 1, first + L.rowsPerPage + 1);
    // The hovered row is found in a pass of its own, so that the drawing pass below already
    // colours this frame's row and not the last one's.
    int hovered = -1;
    for (int i = first; i <= last; ++i) {
        const int y = L.listTop + L.g + i * L.rowHeight - ed.scroll;
        if (pointerOnList && my >= y && my < y + L.rowHeight) hovered = i;
    }
    if (hovered != ed.hovered) {
        ed.hovered = hovered;
        // Restarts the time from which both the tooltip delay and the brightening of the scroll
        // bar's line are measured.
        ed.hoverChangedMs = kit.nowMs();
    }
    for (int i = first; i <= last; ++i) {
        ParameterEntry& row = ed.rows[i];
        const int y = L.listTop + L.g + i * L.rowHeight - ed.scroll;
        if (i == ed.selected) {
            kit.drawBox(0, y, L.scrollBarX, y + L.rowHeight, kSelectedRow, Fill::Solid);
        } else if (i == ed.hovered) {
            kit.drawBox(0, y, L.scrollBarX, y + L.rowHeight, kHoveredRow, Fill::Solid);
        }
        const int textY = y + L.g / 2;
        if (row.isHeading) {
            kit.drawText(L.g / 2, textY, row.description, kHeading, font);
            continue;
        }
        Color box = rgb(255, 255, 255);
        // An unknown name is tested first, so it stays red whatever its applies flag says; a known
        // row that does not apply keeps the white box.
        if (row.number == kUnknownParameter)
            box = kUnknown;
        else if (row.applies)
            box = i == ed.selected ? kAppliesSelected : kApplies;
        kit.drawBox(L.g / 2, y + 1, L.g / 2 + L.g, y + L.rowHeight - 1, box, Fill::Solid);
        char label[480];
        if (row.displayNumber >= 0) {
            std::snprintf(label, sizeof label, "%4d. %s", row.displayNumber, row.name.c_str());
        } else {
            std::snprintf(label, sizeof label, "%4s. %s", "--", row.name.c_str());
        }
        kit.drawText(L.g / 2, textY, label, rgb(0, 0, 0), font);
        int descriptionX = L.descriptionX;
        if (row.isChoice) {
            RadioGroup& radio = ed.radios[i];
            radio.rowY = textY;
            // The group's result replaces the row's choice in each frame in which the row is
            // drawn, so code that changes a choice elsewhere must set radio.selected too, as the
            // Left and Right keys do.
            row.currentChoice = radio.update(kit);
            if (!radio.right.empty())
                descriptionX = std::max(descriptionX, radio.right.back() + L.g);
        } else if (i == ed.selected) {
            // Only the selected row shows its live text box; the others show row.value. The width
            // 14 f fills the space between the value and description columns exactly.
            kit.drawTextInput(ed.inputs[i], L.valueX, y + 1, 14 * L.f, L.rowHeight - 2);
        } else {
            kit.drawText(L.valueX, textY, row.value, rgb(0, 0, 0), font);
        }
        kit.drawText(descriptionX, textY, row.description, rgb(0, 0, 0), font);
    }
    kit.resetClip();
}

void drawChrome(ScreenEnv& env, ParameterEditor& ed, const EditorLayout& L) {
    Kit& kit = env.kit;
    const int w = env.width(), h = env.height();
    kit.drawLine(0, 0, w, 0, kTopLine);
    // Scroll bar: a thumb of length visible² / max(visible, content).
    const int visible = L.listBottom - L.listTop;
    // Two rows more than the list has, the same sum as the scroll limit in parameterEditor; the
    // two must stay equal for the thumb to reach the bottom at full scroll.
    const int content = L.rowHeight * (int(ed.rows.size()) + 2);
    // A list shorter than the window gives a thumb as long as the whole track.
    const int span = std::max(visible, content);
    const int thumb = visible * visible / span;
    // With 500 visible and 1200 content pixels the thumb is 208 long, and the largest scroll of
    // 700 puts it 291 below the top, so it ends at the bottom but for rounding. The product is
    // taken in 64 bits so that it cannot overflow an int.
    const int thumbY = L.listTop + int(std::int64_t(ed.scroll) * visible / span);
    // The line gains 0.7 colour steps per millisecond after the hovered row changes: after 100 ms
    // red goes from 41 to 111. Each channel stops at 255.
    const int brighten =
        kit.input().mouseInWindow ? int(0.7 * double(kit.nowMs() - ed.hoverChangedMs)) : 0;
    auto up = [&](int c) { return std::min(255, c + std::max(brighten, 0)); };
    kit.drawLine(L.scrollBarX, L.listTop, L.scrollBarX, L.listBottom, rgb(up(41), up(57), up(85)));
    kit.drawBox(L.scrollBarX + 1, thumbY, w, thumbY + thumb, kBar, Fill::Solid);
    // Bottom bar with the pulsing marker.
    kit.drawBox(0, L.listBottom, w, h, kBar, Fill::Solid);
    const FontHandle font = env.fonts[FontId::Text];
    const char* message = env.text(49);
    const int tw = kit.textWidth(message, font);
    const int tx = (w - tw) / 2;
    const int barH = h - L.listBottom;
    kit.drawText(tx, L.listBottom + (barH - L.f) / 2, message, rgb(255, 255, 255), font);
    // Small fonts would give a zero or negative radius (f = 8 gives 0), hence the lower limit of 1
    // in the call.
    const float r = L.f / 2.0f - 4;
    pulseMarker(kit, tx - L.g - r, L.listBottom + barH / 2.0f, std::max(r, 1.0f));
}

// Returns true only when the case has been derived. A failed write stops before the derivation,
// but a failed derivation comes after the write, so param.txt then already holds the edited rows.
bool leave(ScreenEnv& env, ParameterEditor& ed) {
    commit(env, ed);
    const bool japanese = env.ctx.uiJapanese;
    // In analysis mode param.txt is left untouched and the case is derived from the rows in
    // memory.
    if (!env.ctx.analysisMode) {
        commitChoiceValues(ed.rows);
        if (!writeParamFile(ed.rows, japanese, env.ctx.version)) {
            showMessage(env, std::string("[ERROR] ") + kParamFilePath + " could not be written.",
                        8);
            return false;
        }
    }
    // Starts from defaults, so that nothing from an earlier derivation remains in the parameters.
    env.ctx.caseParams = CaseParameters{};
    CaseSetupOptions options;
    options.fontSize = env.f();
    std::string message;
    if (deriveCase(ed.rows, env.ctx.caseParams, env.ctx.viz, options, &message) != 1) {
        if (!message.empty()) showMessage(env, message, 8);
        return false;
    }
    return true;
}

}  // namespace

// Fast and Slow act on the first frame of a press, whatever the time since the last action. Once
// needs both a release and 400 ms since the last action; a press that comes too early is not
// marked as held, so it acts when the time is up if it is still down. The caller clears held and
// divisor when nothing is pressed.
bool repeatActs(KeyRepeat& r, RepeatKind kind, std::int64_t now) {
    if (kind == RepeatKind::Once) {
        if (r.held || now - r.lastActionMs < KeyRepeat::kDelayMs) return false;
        r.held = true;
        r.lastActionMs = now;
        return true;
    }
    if (!r.held) {
        r.held = true;
        r.divisor = 1;
        r.lastActionMs = now;
        return true;
    }
    if (now - r.lastActionMs >= KeyRepeat::kDelayMs / r.divisor) {
        r.lastActionMs = now;
        // The first repeat comes after 400 ms; from then on the integer quotient 400 / 35 gives
        // one every 11 ms, or every frame if frames take longer. Slow keeps the divisor 1 and so
        // repeats every 400 ms.
        if (kind == RepeatKind::Fast) r.divisor = KeyRepeat::kFastDivisor;
        return true;
    }
    return false;
}

ParameterEditor::~ParameterEditor() {
    // The kit is null when the widgets were never made. Otherwise the kit must outlive the editor,
    // because the text boxes are deleted through it.
    if (kit == nullptr) return;
    for (TextInputHandle h : inputs) {
        if (h != 0) kit->deleteTextInput(h);
    }
}

// All sizes follow from the font size. For f = 18, g is 6, a row is 24 high, values start at 3 +
// 252 = 255 and descriptions at 3 + 504 = 507.
EditorLayout editorLayout(int f, int w, int h) {
    EditorLayout L{};
    L.f = f;
    L.g = f / 3;
    L.rowHeight = f + L.g;
    L.listTop = 1;
    L.listBottom = h - uiSizes(f).messageBarHeight;
    L.valueX = L.g / 2 + 14 * f;
    L.descriptionX = L.g / 2 + 28 * f;
    L.scrollBarX = w - (L.g + 1);
    L.rowsPerPage = std::max(1, (L.listBottom - L.listTop) / L.rowHeight);
    const int b = uiSizes(f).buttonSize;
    L.buttonSize = b;
    const int y0 = StandardButtons::rowY(h, b);
    const int t = b + L.g / 2;
    // Button rows are placed upwards from the Cancel/Proceed row. Each step is t, plus an extra 3
    // g between groups; rows 1 and 2 lack the extra so that Up and Down with their Swaps stand
    // together.
    L.buttonY[0] = y0 - 4 * t - 9 * L.g;
    L.buttonY[1] = y0 - 3 * t - 6 * L.g;
    L.buttonY[2] = y0 - 2 * t - 6 * L.g;
    L.buttonY[3] = y0 - t - 3 * L.g;
    L.buttonY[4] = y0;
    L.buttonX[0] = StandardButtons::cancelX(w, b);
    L.buttonX[1] = StandardButtons::proceedX(w, b, L.g);
    return L;
}

// The rows live in ed and are read only while loaded is false, so a later call with the same ed
// finds the earlier edits, even after Cancel. A failed read leaves loaded false, and the next call
// tries again.
int parameterEditor(ScreenEnv& env, ParameterEditor& ed) {
    Kit& kit = env.kit;
    EditorLayout L = editorLayout(env.f(), env.width(), env.height());
    if (!ed.made) makeWidgets(env, ed, L);
    if (!ed.loaded) {
        if (readParamFile(ed.rows, env.ctx.uiJapanese) < 0) {
            kit.waitMs(env.ctx.keyDebounceMs);
            showMessage(env, env.text(46), 8);
            return -1;
        }
        // The radio groups and text boxes are fixed arrays of this size, so further rows would
        // index past their ends.
        ed.rows.resize(std::min<std::size_t>(ed.rows.size(), kMaxParameterRows));
        syncRows(env, ed, L);
        ed.selected = 0;
        ed.loaded = true;
    }
    env.screenOpened();
    ed.repeat = KeyRepeat{};
    // An Enter key or mouse button still down from the previous screen therefore cannot proceed or
    // select a row during the first 400 ms.
    ed.repeat.lastActionMs = kit.nowMs();  // the opening counts as an action
    activateSelected(env, ed);

    for (;;) {
        L = editorLayout(env.f(), env.width(), env.height());
        const std::int64_t now = kit.nowMs();
        const int n = int(ed.rows.size());
        const int visible = L.listBottom - L.listTop;
        const int content = L.rowHeight * (n + 2);
        ed.scroll -= kit.wheel() * int(2.5 * L.f);
        // With 1200 content and 500 visible pixels the scroll ends at 700; a list that fits stays
        // at 0. Repeating this each frame also corrects the offset after rows are removed or the
        // window grows.
        ed.scroll = std::clamp(ed.scroll, 0, std::max(content, visible) - visible);
        // Works on the committed values, so text still being typed has no effect on it until
        // commit runs.
        updateApplicability(ed.rows);

        // The buttons' rectangles, so that a hovered button keeps the list from reacting.
        const int mx = kit.mouseX(), my = kit.mouseY();
        bool overButton = false;
        for (int i = 0; i < kEditorButtonCount; ++i) {
            const int bx = L.buttonX[i % 2], by = L.buttonY[i / 2];
            overButton = overButton ||
                         (mx >= bx && mx < bx + L.buttonSize && my >= by && my < by + L.buttonSize);
        }
        const bool overColumns = mx >= L.buttonX[0];
        const bool pointerOnList = kit.input().mouseInWindow && !overButton && mx < L.scrollBarX &&
                                   my >= L.listTop && my < L.listBottom;
        drawRows(env, ed, L, pointerOnList);
        drawChrome(env, ed, L);
        // Up, Down, both Swaps, Add and Remove act while pressed and repeat while held; the
        // others act on the click.
        std::array<bool, kEditorButtonCount> clicked{};
        bool buttonHeld = false;
        for (int i = 0; i < kEditorButtonCount; ++i) {
            Button& b = ed.buttons[i];
            const bool click = b.update(kit, L.buttonX[i % 2], L.buttonY[i / 2],
                                        env.images.buttonTiles[kTiles[i]], 0) == 1;
            if (repeatingButton(i)) {
                const bool held = b.flags.pressed && kit.mouseDown(MouseButton::Left);
                buttonHeld = buttonHeld || held;
                // repeatActs is called only for the button being held, because each call may
                // change the shared repeat state.
                clicked[i] = held && repeatActs(ed.repeat, RepeatKind::Fast, now);
            } else {
                clicked[i] = click;
            }
        }
        // The description of the hovered row after 500 ms.
        if (!overButton && !overColumns && ed.hovered >= 0 && ed.hovered < n &&
            !ed.rows[ed.hovered].isHeading && now - ed.hoverChangedMs >= 500) {
            const ParameterEntry& row = ed.rows[ed.hovered];
            ed.tooltip.setTitle(row.name);
            std::string text = row.description;
            if (!ed.notes[ed.hovered].closestName.empty())
                text += " [" + ed.notes[ed.hovered].closestName + "]";
            ed.tooltip.run(kit, text, 1, 0);
        }

        // Input: one action per frame, in this order.
        const bool down = kit.mouseDown(MouseButton::Left) || kit.mouseDown(MouseButton::Right);
        auto key = [&](Key k) { return kit.keyDown(k); };
        bool keyAction = false;
        // Taken before the actions, so a frame that opens a dialog still counts as held and the
        // repeat state is reset in a later frame at the earliest.
        const bool anyHeld = down || buttonHeld || key(Key::Up) || key(Key::Down) ||
                             key(Key::Left) || key(Key::Right) || key(Key::PageUp) ||
                             key(Key::PageDown) || key(Key::Home) || key(Key::End) ||
                             key(Key::Enter) || key(Key::KeypadEnter) || key(Key::Escape);
        if (clicked[kEditBmp]) {
            if (ed.bitmapList) {
                while (ed.bitmapList() == kBitmapListAgain) {
                }
            }
            env.screenOpened();
        } else if (clicked[kEditProjDir]) {
            env.runner(kit, {"xdg-open", "."}, false);
        } else if (clicked[kEditSwapUp]) {
            if (ed.selected > 0) {
                // The refill in syncRows would otherwise bring back the value from before the
                // typing.
                commit(env, ed);
                std::swap(ed.rows[ed.selected], ed.rows[ed.selected - 1]);
                std::swap(ed.notes[ed.selected], ed.notes[ed.selected - 1]);
                syncRows(env, ed, L);
                // The selection follows the moved row, so a held button carries the same row
                // further.
                --ed.selected;
                activateSelected(env, ed);
            }
        } else if (clicked[kEditSwapDown]) {
            commit(env, ed);
            if (ed.selected < n - 1) {
                std::swap(ed.rows[ed.selected], ed.rows[ed.selected + 1]);
                std::swap(ed.notes[ed.selected], ed.notes[ed.selected + 1]);
                syncRows(env, ed, L);
                ++ed.selected;
                activateSelected(env, ed);
            }
        } else if (clicked[kEditRemove]) {
            // The last remaining row cannot be removed.
            if (n >= 2) {
                commit(env, ed);
                if (runOver(env, ed.removeBox, env.text(47)) == 1) {
                    ed.rows.erase(ed.rows.begin() + ed.selected);
                    ed.notes.erase(ed.notes.begin() + ed.selected);
                    syncRows(env, ed, L);
                    // The index stays and now means the following row; only after removing the
                    // last row does it step back by one.
                    ed.selected = std::min(ed.selected, int(ed.rows.size()) - 1);
                }
                activateSelected(env, ed);
            }
        } else if (clicked[kEditAdd]) {
            // At 98 rows one more gives 99, which keeps the list inside the fixed widget arrays.
            if (n <= 98) {
                commit(env, ed);
                if (runOver(env, ed.addBox, env.text(48)) == 1) {
                    std::string typed = ed.addBox.takeInputText(kit);
                    ParameterEntry row;
                    // A single "-" makes a heading. Anything else is a parameter name from which
                    // blanks and tabs are dropped, so "a b" becomes "ab"; a name the catalogue
                    // lacks is still inserted and drawn red.
                    if (typed == "-") {
                        row = makeHeadingRow(typed);
                    } else {
                        std::erase_if(typed, [](char c) { return c == ' ' || c == '\t'; });
                        row = makeParameterRow(typed, "0", env.ctx.uiJapanese);
                        row.currentChoice = 0;
                    }
                    // Inserted before the selected row while the index stays, so the new row
                    // becomes the selected one.
                    ed.rows.insert(ed.rows.begin() + ed.selected, row);
                    ed.notes.insert(ed.notes.begin() + ed.selected, RowNote{});
                    syncRows(env, ed, L);
                }
                activateSelected(env, ed);
            }
        } else if ((key(Key::Down) && repeatActs(ed.repeat, RepeatKind::Fast, now)) ||
                   clicked[kEditDown]) {
            select(env, ed, ed.selected + 1);
            keyAction = true;
        } else if ((key(Key::Up) && repeatActs(ed.repeat, RepeatKind::Fast, now)) ||
                   clicked[kEditUp]) {
            select(env, ed, ed.selected - 1);
            keyAction = true;
        } else if ((key(Key::Right) || key(Key::Left)) && !key(Key::Down) && !key(Key::Up)) {
            if (repeatActs(ed.repeat, RepeatKind::Slow, now) && ed.selected < n &&
                ed.rows[ed.selected].isChoice) {
                RadioGroup& radio = ed.radios[ed.selected];
                radio.selected =
                    std::clamp(radio.selected + (key(Key::Right) ? 1 : -1), 0, radio.count - 1);
                ed.rows[ed.selected].currentChoice = radio.selected;
            }
        } else if (key(Key::PageUp) || key(Key::PageDown)) {
            if (repeatActs(ed.repeat, RepeatKind::Slow, now)) {
                // One row less than a page, so that a row of the old page stays in view: with 20
                // rows per page, Page Down goes from row 3 to row 22.
                const int jump = L.rowsPerPage - 1;
                select(env, ed, ed.selected + (key(Key::PageDown) ? jump : -jump));
                keyAction = true;
            }
        } else if (key(Key::Home) || key(Key::End)) {
            if (repeatActs(ed.repeat, RepeatKind::Once, now)) {
                select(env, ed, key(Key::Home) ? 0 : n - 1);
                keyAction = true;
            }
        } else if (!down) {
            const bool enter = key(Key::Enter) || key(Key::KeypadEnter);
            // Enter is refused while another key keeps the shared state held, so it cannot proceed
            // in the middle of a repeat.
            if (clicked[kEditProceed] || (enter && repeatActs(ed.repeat, RepeatKind::Once, now))) {
                return leave(env, ed) ? 1 : -1;
            }
            // Leaves without commit or write; param.txt stays as it was.
            if (key(Key::Escape) || clicked[kEditCancel]) {
                kit.setActiveTextInput(0);
                return -1;
            }
        } else if (!overButton && pointerOnList && ed.hovered >= 0) {
            // Once makes a press select a single row, so dragging over the list does not move the
            // selection on.
            if (repeatActs(ed.repeat, RepeatKind::Once, now)) {
                select(env, ed, ed.hovered);
                if (isTextRow(ed.rows[ed.selected])) {
                    const double a = std::max(1, kit.textWidth("a", env.fonts[FontId::Text]));
                    // Estimates the character under the pointer from the width of "a", rounded to
                    // the nearest gap: with the value column at 255 and a width of 9, a click at
                    // 300 gives caret 5. Clicks left of the column give 0.
                    const int caret = std::max(0, int((mx - L.g / 2 - 14 * L.f) / a + 0.5));
                    kit.setTextInputCaret(ed.inputs[ed.selected], caret);
                }
            }
        }
        if (!anyHeld) {
            ed.repeat.held = false;
            ed.repeat.divisor = 1;
        }
        // Only moves by key or by the Up and Down buttons scroll to the selection; doing it every
        // frame would undo the mouse wheel.
        if (keyAction) scrollToSelection(ed, L);
        if (!endFrame(kit)) return -1;
    }
}

}  // namespace rv
