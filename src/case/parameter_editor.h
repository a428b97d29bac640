// The parameter editor: one scrolling list of the rows of param.txt with the value editable in
// place (a text box for numbers, radio buttons for choices), the description on the right,
// buttons to add, remove and reorder rows, to open the bitmap list and the project folder.
// Leaving with Proceed writes param.txt and derives the case. Depends on shared_screen.h,
// the widgets, and the parameter file and case setup of the case.
//
// Return codes of parameterEditor:
//   1   proceed: param.txt written (not in analysis mode), ctx.caseParams and ctx.viz derived
//   −1  cancel, param.txt missing, param.txt not writable, or the case cannot be derived (the
//       CFL message has then been shown)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "case/param_table.h"
#include "case/shared_screen.h"
#include "ui/dialog_box.h"
#include "ui/radio_group.h"

namespace rv {

// What the editor knows about a row beyond ParameterEntry.
struct RowNote {
    // Filled by the check of unknown parameter names (a catalogue name close to an unknown one,
    // shown in the row's tooltip); empty until that check exists.
    std::string closestName;
};

// Repeat of held keys: the first frame acts, the next action comes after 400 ms, then (for the
// fast actions) every 400 / 35 ms.
struct KeyRepeat {
    std::int64_t lastActionMs = 0;
    bool held = false;
    int divisor = 1;
    static constexpr int kDelayMs = 400;
    static constexpr int kFastDivisor = 35;
};
enum class RepeatKind { Fast, Slow, Once };
// Whether the action held this frame acts now; updates the state.
bool repeatActs(KeyRepeat& r, RepeatKind kind, std::int64_t nowMs);

enum EditorButton : int {
    kEditBmp,
    kEditProjDir,
    kEditUp,
    kEditSwapUp,
    kEditDown,
    kEditSwapDown,
    kEditAdd,
    kEditRemove,
    kEditCancel,
    kEditProceed,
    kEditorButtonCount
};

struct ParameterEditor {
    std::vector<ParameterEntry> rows;  // at most kMaxParameterRows
    std::vector<RowNote> notes;        // one per row
    std::array<RadioGroup, kMaxParameterRows> radios;
    std::array<TextInputHandle, kMaxParameterRows> inputs{};  // input i shows row i's value
    int selected = 0;
    int hovered = -1;
    int scroll = 0;
    KeyRepeat repeat;
    bool scrollToSelection = false;
    std::int64_t hoverChangedMs = 0;
    std::array<Button, kEditorButtonCount> buttons;
    DialogBox tooltip, addBox, removeBox, messageBox;
    bool loaded = false;
    bool made = false;
    // Opens the bitmap list; returns 20 while it is to be opened again. Set by the driver.
    std::function<int()> bitmapList;

    ParameterEditor() = default;
    ParameterEditor(const ParameterEditor&) = delete;
    ParameterEditor& operator=(const ParameterEditor&) = delete;
    ~ParameterEditor();
    Kit* kit = nullptr;
};

// The result of the bitmap list that asks to be opened again.
inline constexpr int kBitmapListAgain = 20;

int parameterEditor(ScreenEnv& env, ParameterEditor& ed);

// Layout of the editor for font size f and window size w × h.
struct EditorLayout {
    int f, g, rowHeight, listTop, listBottom, valueX, descriptionX, scrollBarX, rowsPerPage;
    int buttonX[2], buttonY[5];  // columns (Cancel, Proceed) and rows from the top
    int buttonSize;
};
EditorLayout editorLayout(int f, int w, int h);

}  // namespace rv
