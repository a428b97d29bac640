// Text-input boxes of the kit, apart from any back end: the editing model (characters,
// caret, selection, limits, ENTER/ESC), the table of boxes behind the handles, and their drawing
// through the Kit's own 2D calls. Depends on kit.h.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"

namespace rv {

class TextInputBox {
public:
    explicit TextInputBox(const TextInputSpec& options = {}) : options_(options) {}

    // Editing starts again: state Editing, caret at the end, no selection.
    void activate();
    // Inserts typed text at the caret, replacing the selection; characters the box does not take
    // (beyond the limit, non-ASCII in a single-byte box, non-numeric in a numeric box, control
    // characters) are dropped.
    void typeText(std::string_view utf8);
    // Editing keys: arrows, Home/End (Shift extends the selection), Backspace, Delete, ENTER,
    // ESC, and with Ctrl: A (all), C (copy), X (cut), V (paste).
    void pressKey(Key key, bool shift, bool ctrl, const std::function<std::string()>& getClipboard,
                  const std::function<void(const std::string&)>& setClipboard);

    std::string text() const;
    void setText(std::string_view utf8);  // caret to the end, no selection
    int length() const { return static_cast<int>(chars_.size()); }
    int caret() const { return caret_; }
    int anchor() const { return anchor_; }
    void setCaret(int index);  // clears the selection
    void setSelection(int anchor, int caret);
    bool hasSelection() const { return anchor_ != caret_; }
    std::string selectedText() const;
    TextInputState state() const { return state_; }
    FontHandle font() const { return font_; }
    void setFont(FontHandle f) { font_ = f; }
    // Horizontal scroll in pixels, kept by the drawing so that the caret stays in view.
    int scrollX = 0;

private:
    void eraseSelection();
    bool accepts(char32_t cp) const;
    TextInputSpec options_;
    std::u32string chars_;
    int caret_ = 0;
    int anchor_ = 0;
    TextInputState state_ = TextInputState::Editing;
    FontHandle font_ = 0;
};

// The boxes behind the handles, which one is active, and the shared colours.
class TextInputTable {
public:
    TextInputHandle create(const TextInputSpec& options);
    void remove(TextInputHandle h);
    TextInputBox* find(TextInputHandle h);
    const TextInputBox* find(TextInputHandle h) const;
    void setActive(TextInputHandle h);
    TextInputHandle active() const { return active_; }
    TextInputBox* activeBox() { return find(active_); }
    // Routes a key or typed text to the active box; a box that ends (ENTER, ESC) stays active
    // with its state set.
    void keyDown(Key key, bool shift, bool ctrl, const std::function<std::string()>& getClipboard,
                 const std::function<void(const std::string&)>& setClipboard);
    void text(std::string_view utf8);
    TextInputColors colors;

private:
    std::map<TextInputHandle, TextInputBox> boxes_;
    TextInputHandle active_ = 0;
    TextInputHandle nextHandle_ = 1;
};

// Draws a box with the Kit's 2D calls: background, selection, text and (when active) caret,
// clipped to the area.
void drawTextInputBox(Kit& kit, TextInputBox& box, const TextInputColors& colors, bool active,
                      int x, int y, int w, int h);

}  // namespace rv
