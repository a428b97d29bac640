// Editing model, handle table and drawing of text-input boxes.
#include "kit/kit_text_input.h"

#include <algorithm>

#include "kit/kit_utf8.h"

namespace rv {

namespace {

// Keeps text as UTF-32 code points so that caret, anchor and limit all count characters, and
// converts to UTF-8 only on the way out. Keys and typed text enter through the table, which passes
// them on only while the active box is in the Editing state; ENTER or ESC ends that state and
// activating the box restores it. Drawing turns character indices into pixel widths by way of byte
// offsets, and updates the box's scroll as it goes.
std::string toUtf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) utf8::append(out, c);
    return out;
}

}  // namespace

void TextInputBox::activate() {
    state_ = TextInputState::Editing;
    caret_ = anchor_ = length();
}

// Judges one character on its own, so a numeric box can hold unfinished input such as "-" or "1e";
// whoever reads the number still has to parse it. Newlines and tabs in pasted text fall under the
// control characters.
bool TextInputBox::accepts(char32_t cp) const {
    if (cp < 0x20 || cp == 0x7F) return false;
    if (options_.singleByteOnly && cp >= 0x80) return false;
    if (options_.numericOnly) {
        const bool ok = (cp >= '0' && cp <= '9') || cp == '-' || cp == '+' || cp == '.' ||
                        cp == 'e' || cp == 'E';
        if (!ok) return false;
    }
    return true;
}

// The caret may stand on either side of the anchor: anchor 5 and caret 2 erase three characters
// from index 2, and both end at 2.
void TextInputBox::eraseSelection() {
    if (!hasSelection()) return;
    const int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    chars_.erase(a, b - a);
    caret_ = anchor_ = a;
}

void TextInputBox::typeText(std::string_view text) {
    std::u32string add;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = utf8::next(text, i);
        if (accepts(cp)) add += cp;
    }
    // Input with no acceptable character leaves the selection in place.
    if (add.empty()) return;
    eraseSelection();
    // Measured after the selection is gone, so replaced characters free their room: with a limit
    // of 8, a full box and 3 characters selected, pasting 5 inserts the first 3.
    const int room = std::max(0, options_.maxChars - length());
    if (static_cast<int>(add.size()) > room) add.resize(room);
    chars_.insert(caret_, add);
    caret_ += static_cast<int>(add.size());
    anchor_ = caret_;
}

void TextInputBox::pressKey(Key key, bool shift, bool ctrl,
                            const std::function<std::string()>& getClipboard,
                            const std::function<void(const std::string&)>& setClipboard) {
    // The anchor follows the caret unless Shift is held; leaving it behind is what creates or
    // extends a selection.
    auto moveTo = [&](int to) {
        caret_ = std::clamp(to, 0, length());
        if (!shift) anchor_ = caret_;
    };
    switch (key) {
        case Key::Left:
            // Without Shift a selection collapses to its edge instead of moving one step: anchor 2
            // and caret 6 go to 2, not 5.
            if (hasSelection() && !shift)
                moveTo(std::min(anchor_, caret_));
            else
                moveTo(caret_ - 1);
            break;
        case Key::Right:
            if (hasSelection() && !shift)
                moveTo(std::max(anchor_, caret_));
            else
                moveTo(caret_ + 1);
            break;
        case Key::Home:
            moveTo(0);
            break;
        case Key::End:
            moveTo(length());
            break;
        case Key::Backspace:
            if (hasSelection()) {
                eraseSelection();
            } else if (caret_ > 0) {
                chars_.erase(caret_ - 1, 1);
                // Both must move together, or the deletion would leave a selection behind.
                anchor_ = --caret_;
            }
            break;
        case Key::Delete:
            if (hasSelection()) {
                eraseSelection();
            } else if (caret_ < length()) {
                chars_.erase(caret_, 1);
            }
            break;
        case Key::Enter:
        case Key::KeypadEnter:
            state_ = TextInputState::Entered;
            break;
        case Key::Escape:
            // Only the state changes; the characters edited so far stay in the box.
            if (options_.escCancels) state_ = TextInputState::Cancelled;
            break;
        // The letter keys act only with Ctrl; a plain letter reaches the box as typed text through
        // typeText.
        case Key::A:
            if (ctrl) {
                anchor_ = 0;
                caret_ = length();
            }
            break;
        case Key::C:
        case Key::X:
            if (ctrl && hasSelection() && setClipboard) {
                setClipboard(selectedText());
                if (key == Key::X) eraseSelection();
            }
            break;
        case Key::V:
            // Pasting takes the same route as typing, so the filter and the limit apply to it too.
            if (ctrl && getClipboard) typeText(getClipboard());
            break;
        default:
            break;
    }
}

std::string TextInputBox::text() const {
    return toUtf8(chars_);
}

// Emptying the box first gives the new text the whole limit. The state is left alone, so an ended
// box stays ended.
void TextInputBox::setText(std::string_view text) {
    chars_.clear();
    caret_ = anchor_ = 0;
    typeText(text);
    caret_ = anchor_ = length();
}

void TextInputBox::setCaret(int index) {
    caret_ = anchor_ = std::clamp(index, 0, length());
}

void TextInputBox::setSelection(int anchor, int caret) {
    anchor_ = std::clamp(anchor, 0, length());
    caret_ = std::clamp(caret, 0, length());
}

std::string TextInputBox::selectedText() const {
    const int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    return toUtf8(std::u32string_view(chars_).substr(a, b - a));
}

TextInputHandle TextInputTable::create(const TextInputSpec& options) {
    // Handles count up from 1 and are not reused after removal; 0 stands for no box.
    const TextInputHandle h = nextHandle_++;
    boxes_.emplace(h, TextInputBox(options));
    return h;
}

void TextInputTable::remove(TextInputHandle h) {
    boxes_.erase(h);
    if (active_ == h) active_ = 0;
}

TextInputBox* TextInputTable::find(TextInputHandle h) {
    auto it = boxes_.find(h);
    return it == boxes_.end() ? nullptr : &it->second;
}

const TextInputBox* TextInputTable::find(TextInputHandle h) const {
    auto it = boxes_.find(h);
    return it == boxes_.end() ? nullptr : &it->second;
}

void TextInputTable::setActive(TextInputHandle h) {
    TextInputBox* box = find(h);
    // An unknown handle, 0 included, leaves no box active. Activating the box that is already
    // active restarts its editing.
    active_ = box ? h : 0;
    if (box) box->activate();
}

void TextInputTable::keyDown(Key key, bool shift, bool ctrl,
                             const std::function<std::string()>& getClipboard,
                             const std::function<void(const std::string&)>& setClipboard) {
    TextInputBox* box = activeBox();
    if (box && box->state() == TextInputState::Editing) {
        box->pressKey(key, shift, ctrl, getClipboard, setClipboard);
    }
}

void TextInputTable::text(std::string_view utf8Text) {
    TextInputBox* box = activeBox();
    if (box && box->state() == TextInputState::Editing) box->typeText(utf8Text);
}

void drawTextInputBox(Kit& kit, TextInputBox& box, const TextInputColors& colors, bool active,
                      int x, int y, int w, int h) {
    const std::string text = box.text();
    const FontHandle font = box.font();
    const int size = kit.fontSize(font);
    // Width in pixels of the first so many characters; the index becomes a byte offset first,
    // since a character may take several bytes.
    auto widthTo = [&](int chars) {
        return kit.textWidth(std::string_view(text).substr(0, utf8::offsetOf(text, chars)), font);
    };
    const int pad = 2;
    const int caretX = widthTo(box.caret());
    // At least 1, so that a very narrow box still gives a usable scroll range. With w = 104 the
    // inner width is 100, and a caret at 150 scrolls an unscrolled box to 51, which shows the
    // caret at 99, the last inner column.
    const int inner = std::max(1, w - 2 * pad);
    // Scroll so that the caret stays within the area.
    if (caretX - box.scrollX > inner - 1) box.scrollX = caretX - inner + 1;
    if (caretX - box.scrollX < 0) box.scrollX = caretX;
    // Text that starts inside the area is never pushed to the right.
    box.scrollX = std::max(0, box.scrollX);

    kit.setClip(x, y, x + w, y + h);
    kit.drawBox(float(x), float(y), float(x + w), float(y + h), colors.background, Fill::Solid);
    const float tx = float(x + pad - box.scrollX);
    const float ty = float(y + std::max(0, (h - size) / 2));
    if (box.hasSelection()) {
        const int a = std::min(box.anchor(), box.caret()), b = std::max(box.anchor(), box.caret());
        kit.drawBox(tx + widthTo(a), ty, tx + widthTo(b), ty + size, colors.selectionBackground,
                    Fill::Solid);
    }
    // Drawn after the selection's background, which would otherwise cover it.
    kit.drawText(tx, ty, text, colors.text, font);
    if (box.hasSelection()) {
        // The selected characters again, in the selection's text colour, clipped to it.
        const int a = std::min(box.anchor(), box.caret()), b = std::max(box.anchor(), box.caret());
        const int sx0 = std::max(x, int(tx) + widthTo(a)),
                  sx1 = std::min(x + w, int(tx) + widthTo(b));
        if (sx1 > sx0) {
            kit.setClip(sx0, y, sx1, y + h);
            kit.drawText(tx, ty, text, colors.selectionText, font);
            // Back to the whole box, since the caret may lie outside the selection's clip.
            kit.setClip(x, y, x + w, y + h);
        }
    }
    if (active && box.state() == TextInputState::Editing) {
        kit.drawBox(tx + caretX, ty, tx + caretX + 1, ty + size, colors.caret, Fill::Solid);
    }
    kit.resetClip();
}

}  // namespace rv
