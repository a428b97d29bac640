// Message box layout, looks, buttons and the modal loop.
#include "ui/dialog_box.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "kit/kit_utf8.h"
#include "ui/dialog_icons.h"

namespace rv {

namespace {

// Lays out, draws and runs a message box on top of a Kit. create prepares the icons, buttons and
// text input; run then calls measure once, and each pass of its loop draws the body, the input and
// the buttons before it settles on a result. A modal call stays in that loop until there is an
// answer, whereas a single-frame call returns after one pass and relies on members to carry the
// showing over to the next call. The action for a closed window is shared by all boxes, and its
// default ends the process.
std::function<void()>& closedAction() {
    static std::function<void()> action = [] { std::exit(0); };
    return action;
}

// A single-frame box shown again within this time counts as the same showing.
constexpr std::int64_t kSameShowingMs = 250;

}  // namespace

void setWindowClosedAction(std::function<void()> action) { closedAction() = std::move(action); }
// An empty action is skipped, so after setWindowClosedAction({}) a closed window only makes the
// modal loop return 0.
void windowClosed() {
    if (closedAction()) closedAction()();
}

DialogBox::~DialogBox() { release(); }

// Deletes the sub-images before the strip they were cut from. Handles and kit_ are zeroed, so a
// second call does nothing and create can call this first to drop what an earlier create made.
void DialogBox::release() {
    if (kit_ == nullptr) return;
    for (ImageHandle& h : icons) {
        if (h != 0) kit_->deleteImage(h);
        h = 0;
    }
    if (iconStrip != 0) kit_->deleteImage(iconStrip);
    iconStrip = 0;
    if (input != 0) kit_->deleteTextInput(input);
    input = 0;
    kit_ = nullptr;
}

void DialogBox::create(Kit& kit, int size, FontHandle f) {
    release();
    kit_ = &kit;
    fontSize = size;
    font = f;
    titleFontSize = size;
    titleFont = f;
    buttonFontSize = size;
    buttonFont = f;
    title.clear();
    // Both products are truncated: size 16 gives a gap of 4 (from 4.8) and a margin of 16.
    lineGap = int(size * 0.3);
    innerMargin = int(size * 1.0);
    style = 2;
    floating = false;
    anchorMode = 0;
    fixedHeight = false;
    hasTextInput = false;
    closeOnClickOutside = false;
    dimAlpha = 0;
    background = 0;
    offsetX = offsetY = 0;

    TextInputSpec options;
    options.maxChars = kMaxInputChars;
    options.singleByteOnly = true;
    options.escCancels = false;
    input = kit.createTextInput(options);
    kit.setTextInputFont(input, font);

    iconStrip = kit.createImage(paintDialogIconStrip());
    for (int i = 0; i < kDialogIconCount; ++i) {
        icons[i] = kit.createSubImage(iconStrip, i * kIconCell, 0, kIconCell, kIconCell);
    }
    static constexpr const char* kNames[5] = {"Next", "Prev", "Yes", "No", "Bin"};
    for (int i = 0; i < 5; ++i) {
        Button& b = buttons[i];
        // A fresh Button also clears the flags and state left from earlier use.
        b = Button{};
        b.setLabel(kNames[i]);
        b.width = b.height = kButtonSize;
        b.pressOffset = 1;
        b.shadowDistance = 1;
        b.labelPlacement = 2;
        b.shadowImage = icons[kDialogIconShadow];
        b.labelFont = buttonFont;
        b.labelFontSize = buttonFontSize;
    }
    buttonSet = 0;

    screenWidth = kit.drawWidth();
    screenHeight = kit.drawHeight();
    const int letter = kit.textWidth("a", font);
    // Room for 50 letters "a" on a line; a font that measures 0 still gives a width of 50 pixels.
    width = 50 * (letter > 0 ? letter : 1);
    // Provisional layout: measure replaces the position, and the height too unless fixedHeight is
    // set.
    height = screenHeight / 3;
    x = (screenWidth - width) / 2;
    y = (screenHeight - screenHeight / 3) / 2;
}

void DialogBox::setTitle(std::string_view text) {
    title.assign(text.substr(0, utf8::offsetOf(text, kMaxTitleChars)));
}

void DialogBox::setButtons(int kind) {
    static constexpr const char* kNames[5] = {"Next", "Prev", "Yes", "No", "Bin"};
    // Restores the standard labels first, so an "OK" or "Return" from an earlier kind does not
    // survive the change.
    for (int i = 0; i < 5; ++i) buttons[i].setLabel(kNames[i]);
    // kind is the caller's code, while buttonSet is the number buttonPlaces switches on: 5 becomes
    // 4 (Yes and No), 8 becomes 2 (Prev alone) and 6 becomes 5 (Yes alone).
    switch (kind) {
    case 5:
        buttonSet = 4;
        buttons[kDialogYes].setLabel("OK");
        buttons[kDialogNo].setLabel("Cancel");
        break;
    case 8:
        buttonSet = 2;
        buttons[kDialogPrev].setLabel("Return");
        break;
    case 6:
        buttonSet = 5;
        buttons[kDialogYes].setLabel("OK");
        break;
    default:
        buttonSet = 0;
        break;
    }
}

void DialogBox::measure(Kit& kit, std::string_view message) {
    screenWidth = kit.drawWidth();
    screenHeight = kit.drawHeight();
    const int maxWidth = width - 2 * innerMargin;
    const auto charWidth = [&](std::string_view ch) { return kit.textWidth(ch, font); };
    lines.clear();
    for (std::string_view l : wrapText(message, maxWidth, charWidth)) lines.emplace_back(l);
    const int n = static_cast<int>(lines.size());
    const int lineHeight = fontSize + lineGap;
    const int titleLine = title.empty() ? 0 : lineHeight;

    // With font size 16, gap 4 and margin 16, three lines and a title need 60 + 32 + 20 = 112; a
    // button row adds 70 and a text input 34, giving 216. These sums must agree with the offsets
    // in moveTo, or the buttons no longer end one margin above the lower edge.
    if (!fixedHeight) {
        height = lineHeight * n + 2 * innerMargin + titleLine;
        if (buttonSet != 0) height += kFrameThickness + kButtonSize;
        if (hasTextInput) height += fontSize + 3 * kFrameThickness;
    }
    inputWidth = width * 2 / 3;
    inputHeight = kFrameThickness + fontSize;

    int px, py;
    if (floating) {
        const int mx = kit.mouseX(), my = kit.mouseY();
        if (anchorMode == 1) {
            px = mx + 5 + offsetX;
            py = my + 5 + offsetY;
            // Flips to the other side of the pointer when the box would cross the lower or right
            // screen edge. With a screen height of 600, the pointer at 580, a height of 100 and no
            // offset, 685 is too low and py becomes 475.
            if (py + height > screenHeight) py = my - 5 - height + offsetY;
            if (px + width > screenWidth) px = mx - 5 - width + offsetX;
        } else {
            px = mx + offsetX;
            py = my - height + offsetY;
        }
    } else {
        px = (screenWidth - width) / 2 + offsetX;
        py = (screenHeight - height) / 2 + offsetY;
    }
    moveTo(px, py);
}

// Uses the lines, height and input size that measure has set, so measure must have run for the
// current message.
void DialogBox::moveTo(int px, int py) {
    x = px;
    y = py;
    const int lineHeight = fontSize + lineGap;
    const int titleLine = title.empty() ? 0 : lineHeight;
    const int n = static_cast<int>(lines.size());
    // The input sits under the text (and under the title's line when there is one).
    inputX = x + (width - inputWidth) / 2;
    inputY = y + kFrameThickness + lineHeight * n + innerMargin + titleLine;
    // A fixed height ties the row to the lower edge, whatever the number of lines.
    if (fixedHeight) {
        buttonRowY = y + height - kFrameThickness - kButtonSize;
    } else if (hasTextInput) {
        buttonRowY = inputY + inputHeight + 2 * kFrameThickness;
    } else {
        buttonRowY = inputY;
    }
}

// Rewrites the colours and draw switches from style and baseTextColor on every call, so a value
// set directly in textColor, frameColor or fillAlpha lasts only until the next frame. dimColor
// keeps the base colour even where a style lightens the text.
void DialogBox::applyStyle(std::int64_t nowMs) {
    textColor = baseTextColor;
    dimColor = baseTextColor;
    frameColor = rgb(0, 180, 255);
    fillColor = rgb(255, 255, 255);
    fillAlpha = 255;
    drawFill = true;
    drawFrame = true;
    switch (style) {
    case 0: {
        // One pulse per second: e is 0 at 0 ms (pure red), 90 at 250 ms and 180 at 500 ms (pale
        // red), then falls back.
        const double phase = 2 * std::numbers::pi * double(nowMs % 1000) / 1000.0;
        const int e = 180 - int((std::cos(phase) + 1) * 90);
        frameColor = rgb(255, e, e);
        break;
    }
    case 1:
        textColor = rgb(255, 255, 255);
        fillColor = rgb(0, 180, 255);
        frameColor = rgb(0, 180, 255);
        break;
    case 3:
        fillAlpha = 128;
        drawFrame = false;
        break;
    case 4:
        drawFrame = false;
        break;
    case 5:
        drawFill = false;
        drawFrame = false;
        break;
    case 6:
        textColor = rgb(250, 250, 250);
        drawFill = false;
        drawFrame = false;
        break;
    default:
        break;
    }
}

// Paints from back to front, so each layer covers the one before; the input and buttons are drawn
// later by the caller.
void DialogBox::drawBody(Kit& kit, std::int64_t nowMs) {
    applyStyle(nowMs);
    if (background != 0) kit.drawImageStretched(0, 0, screenWidth, screenHeight, background);
    if (dimAlpha != 0) {
        kit.drawBox(0, 0, screenWidth, screenHeight, withAlpha(dimColor, dimAlpha), Fill::Solid);
    }
    if (drawFill) kit.drawBox(x, y, x + width, y + height, withAlpha(fillColor, fillAlpha), Fill::Solid);
    if (drawFrame) {
        kit.drawBox(x, y, x + width, y + height, frameColor, Fill::Outline, kFrameThickness, Aa::On);
    }
    const int lineHeight = fontSize + lineGap;
    int top = y + innerMargin;
    if (!title.empty()) {
        kit.drawText(x + innerMargin, top, title, textColor, titleFont);
        top += lineHeight;
    }
    const int n = static_cast<int>(lines.size());
    int perColumn = n;
    int columnWidth = width;
    if (fixedHeight && n > 0) {
        // A fixed box spreads its lines over columns. With room for 4 rows, 10 lines need (10 + 3)
        // / 4 = 3 columns, and line index 9 lands in column 2, row 1. The minimum of 1 prevents a
        // division by zero when not even one row fits.
        perColumn = std::max(1, (y + height - innerMargin - top) / lineHeight);
        const int columns = (n + perColumn - 1) / perColumn;
        columnWidth = width / std::max(1, columns);
    }
    for (int i = 0; i < n; ++i) {
        const int column = perColumn > 0 ? i / perColumn : 0;
        const int row = perColumn > 0 ? i % perColumn : i;
        kit.drawText(x + innerMargin + column * columnWidth, top + lineHeight * row, lines[i],
                     textColor, font);
    }
}

std::vector<DialogBox::ButtonPlace> DialogBox::buttonPlaces() const {
    // Centres two buttons with a gap of one frame thickness: in a box 400 wide they start at 133
    // and 203, leaving 133 on the right.
    const int pairX = x + (width - 2 * kButtonSize - kFrameThickness) / 2;
    const int pairX2 = pairX + kButtonSize + kFrameThickness;
    const int singleX = x + (width - kButtonSize) / 2;
    switch (buttonSet) {
    case 1:
        return {{kDialogPrev, kDialogIconPrev, pairX, -1}, {kDialogNext, kDialogIconNext, pairX2, 1}};
    case 2:
        return {{kDialogPrev, kDialogIconPrev, singleX, -1}};
    case 4:
        return {{kDialogYes, kDialogIconYes, pairX, 1}, {kDialogNo, kDialogIconNo, pairX2, -1}};
    case 5:
        return {{kDialogYes, kDialogIconYes, singleX, 1}};
    default:
        return {};
    }
}

int DialogBox::updateButtons(Kit& kit) {
    int result = 0;
    for (const ButtonPlace& p : buttonPlaces()) {
        buttons[p.button].labelFont = buttonFont;
        buttons[p.button].labelFontSize = buttonFontSize;
        // State 0 is passed in every frame, so a nonzero return means a click in this very frame.
        // The loop goes on after a click because update also draws the remaining buttons; the
        // first click keeps its result.
        if (buttons[p.button].update(kit, p.x, buttonRowY, icons[p.icon], 0) != 0 && result == 0) {
            result = p.result;
        }
    }
    return result;
}

void DialogBox::drawInput(Kit& kit) {
    kit.setTextInputFont(input, font);
    kit.drawTextInput(input, inputX, inputY, inputWidth, inputHeight);
    const Color grey = rgb(160, 160, 160);
    kit.drawLine(inputX - 3, inputY - 3, inputX - 3, inputY + inputHeight - 3, grey);
    kit.drawLine(inputX - 3, inputY + inputHeight - 3, inputX + inputWidth - 3,
                 inputY + inputHeight - 3, grey);
}

std::string DialogBox::takeInputText(Kit& kit) {
    if (input == 0) return {};
    std::string text = kit.textInputText(input);
    // Emptied so that the next showing does not start with the old text.
    kit.setTextInputText(input, "");
    return text;
}

void DialogBox::finish(Kit& kit, TextInputHandle callerInput) {
    if (hasTextInput) kit.setActiveTextInput(callerInput);
    inputActivated_ = false;
    outsideArmed_ = false;
    // Makes the next run a new showing, even within kSameShowingMs.
    showing_ = false;
}

int DialogBox::run(Kit& kit, std::string_view message, int singleFrame, TextInputHandle callerInput) {
    std::int64_t now = kit.nowMs();
    // A single-frame box returns without finish when unanswered, so only a pause tells that it was
    // gone. Calls 16 ms apart continue the showing and its ENTER delay; a pause of 300 ms starts
    // both afresh.
    if (!showing_ || singleFrame == 0 || now - lastFrameMs_ > kSameShowingMs) {
        // A new showing: its text input is activated again and a click outside must re-arm.
        shownSinceMs_ = now;
        inputActivated_ = false;
        outsideArmed_ = false;
    }
    showing_ = true;
    // Laid out once per call: a floating modal box stays where it opened instead of following
    // the pointer (which could then never reach its buttons); a single-frame box, called every
    // frame, still follows it.
    measure(kit, message);
    for (;;) {
        now = kit.nowMs();
        lastFrameMs_ = now;
        drawBody(kit, now);
        // Keeps an ENTER still held or just pressed when the box opens from answering it at once:
        // opened at 1000 ms with the default delay, it accepts ENTER from 1400 ms.
        const bool enterAllowed = now - shownSinceMs_ >= keyDebounceMs;

        int result = 0;
        bool done = false;
        if (hasTextInput && input != 0) {
            // Activated once per showing, not every frame.
            if (!inputActivated_) {
                kit.setActiveTextInput(input);
                inputActivated_ = true;
            }
            drawInput(kit);
            if (kit.textInputState(input) != TextInputState::Editing) {
                if (enterAllowed) {
                    result = 1;
                    done = true;
                } else {
                    kit.setActiveTextInput(input);  // too soon after opening: keep editing
                }
            }
        }
        // Runs even when the input has already ended the box, so the buttons are drawn in the last
        // frame too; the earlier result stands.
        const int pressed = updateButtons(kit);
        if (!done && pressed != 0) {
            result = pressed;
            done = true;
        }
        if (!done && enterAllowed &&
            (kit.keyPressed(Key::Enter) || kit.keyPressed(Key::KeypadEnter))) {
            result = 1;
            done = true;
        }
        if (!done && closeOnClickOutside) {
            const InputSnapshot& in = kit.input();
            const bool onScreen = in.mouseInWindow && in.mouseX >= 0 && in.mouseY >= 0 &&
                                  in.mouseX < screenWidth && in.mouseY < screenHeight;
            const bool inBox = in.mouseX >= x && in.mouseX < x + width && in.mouseY >= y &&
                               in.mouseY < y + height;
            const bool down = in.button(MouseButton::Left);
            // Closing takes a frame outside with the button up and then a press there. Entering
            // the box or leaving the screen disarms, so a press begun inside and dragged out does
            // not close it.
            if (!onScreen || inBox) {
                outsideArmed_ = false;
            } else if (down && outsideArmed_) {
                result = 0;
                done = true;
            } else if (!down) {
                outsideArmed_ = true;
            }
        }
        if (done) {
            finish(kit, callerInput);
            return result;
        }
        // Leaves showing_ and the timers set for the next call; presenting the frame is left to
        // the caller.
        if (singleFrame != 0) return result;

        kit.present();
        kit.clear();
        kit.waitMs(1);
        if (kit.pumpMessages() == PumpResult::Closed) {
            // The state is reset before the action runs, because the default action does not
            // return.
            finish(kit, callerInput);
            windowClosed();
            return 0;
        }
    }
}

}  // namespace rv
