// The message box: a modal (or single-frame) box with a wrapped message, an optional title, an
// optional one-line text input and a row of image buttons, in one of seven looks. `run` returns
// 1 (Yes/OK/Next, ENTER, end of the text input), −1 (No/Cancel/Prev) or 0 (no buttons, a click
// outside, a single frame). Depends on kit/kit.h, ui/button.h, ui/text_wrap.h and
// ui/dialog_icons.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "ui/button.h"
#include "ui/text_wrap.h"

namespace rv {

// What a modal loop does when message pumping reports the window closed. By default the program
// ends at once with exit code 0 and nothing saved; tests replace it, and the loop then returns 0.
void setWindowClosedAction(std::function<void()> action);
void windowClosed();

enum DialogButtonIndex : int { kDialogNext = 0, kDialogPrev = 1, kDialogYes = 2, kDialogNo = 3, kDialogBin = 4 };

// The box keeps the kit it was created with to release its images and text input; the kit must
// outlive the box.
class DialogBox {
public:
    static constexpr int kFrameThickness = 6;
    static constexpr int kButtonSize = 64;
    static constexpr int kIconCell = 64;
    static constexpr int kMaxInputChars = 400;
    static constexpr int kMaxTitleChars = 400;

    DialogBox() = default;
    ~DialogBox();
    DialogBox(const DialogBox&) = delete;
    DialogBox& operator=(const DialogBox&) = delete;

    // Defaults, the text-input box, the icons and the centred layout for this font.
    void create(Kit& kit, int fontSize, FontHandle font);
    // Kind 5: Yes/No labelled "OK"/"Cancel"; 6: Yes labelled "OK"; 8: Prev labelled "Return";
    // any other: no buttons.
    void setButtons(int kind);
    // Shows the message until answered, or for this one frame when singleFrame is not 0. The
    // caller's text-input box (0: none) is made active again when a box with a text input closes.
    // Each frame of the box:
    //
    //   this frame's input                                   run returns
    //   ---------------------------------------------------  ---------------------------------
    //   ENTER pressed, 400 ms or more after the box appeared  1 (any button set)
    //   ENTER within the first 400 ms                         ignored (the text input too)
    //   ENTER ending the text input                           1
    //   click on Yes / Next                                   1
    //   click on No / Prev                                    -1
    //   press outside after the pointer rested outside        0 (close on a click outside only)
    //   nothing of the above, single frame                    0 at once
    //   nothing of the above, modal                           next frame (present, clear, pump)
    //   window closed while modal                             the window-closed action, then 0
    int run(Kit& kit, std::string_view message, int singleFrame, TextInputHandle callerInput);

    // Steps of `run`, usable on their own (the gallery draws boxes at chosen places).
    // Wraps the message and sets height, position, input area and button row.
    void measure(Kit& kit, std::string_view message);
    // Applies the style for the time and draws background, dimming, fill, frame, title and text.
    void drawBody(Kit& kit, std::int64_t nowMs);
    // Moves the laid-out box to (x, y) with its input area and button row.
    void moveTo(int x, int y);
    // Draws the text-input box in the input area with its sunken edge.
    void drawInput(Kit& kit);
    // The buttons the current set shows: which button, its icon and its x (on the button row).
    struct ButtonPlace {
        int button;
        int icon;
        int x;
        int result;  // what a click on it returns
    };
    std::vector<ButtonPlace> buttonPlaces() const;
    // The result of the button row this frame (0 none); draws the buttons.
    int updateButtons(Kit& kit);
    // The typed text, and the box emptied (after a 1 from a box with a text input).
    std::string takeInputText(Kit& kit);

    // Sets the title (cut at kMaxTitleChars characters, never inside one).
    void setTitle(std::string_view text);

    std::string title;  // empty by default
    int titleFontSize = 16;
    FontHandle titleFont = 0;
    int fontSize = 16;
    FontHandle font = 0;
    int buttonFontSize = 16;
    FontHandle buttonFont = 0;

    int lineGap = 4;      // int(font size · 0.3)
    int innerMargin = 16; // int(font size · 1.0)
    int width = 0, height = 0;
    int x = 0, y = 0;
    int offsetX = 0, offsetY = 0;
    int screenWidth = 0, screenHeight = 0;

    bool floating = false;        // placed at the pointer instead of centred
    int anchorMode = 0;           // floating: 0 above the pointer, 1 beside it
    bool fixedHeight = false;
    bool hasTextInput = false;
    bool closeOnClickOutside = false;

    int style = 2;  // 0 pulsing frame, 1 blue, 2 plain, 3 half-transparent, 4 no frame,
                    // 5 text only, 6 light text only
    Color baseTextColor = rgb(0, 0, 0);
    Color textColor = rgb(0, 0, 0);
    Color frameColor = rgb(0, 180, 255);
    Color fillColor = rgb(255, 255, 255);
    int fillAlpha = 255;
    bool drawFill = true;
    bool drawFrame = true;
    Color dimColor = rgb(0, 0, 0);
    int dimAlpha = 0;
    ImageHandle background = 0;

    TextInputHandle input = 0;
    int inputX = 0, inputY = 0, inputWidth = 0, inputHeight = 0;

    std::array<Button, 5> buttons;
    int buttonSet = 0;
    int buttonRowY = 0;
    std::array<ImageHandle, 10> icons{};
    ImageHandle iconStrip = 0;

    std::vector<std::string> lines;  // wrapped lines of the current message
    int keyDebounceMs = 400;         // ENTER is ignored this long after the box appears

private:
    void release();
    void applyStyle(std::int64_t nowMs);
    void finish(Kit& kit, TextInputHandle callerInput);

    Kit* kit_ = nullptr;
    bool inputActivated_ = false;
    bool outsideArmed_ = false;
    bool showing_ = false;
    std::int64_t shownSinceMs_ = 0;
    std::int64_t lastFrameMs_ = 0;
};

}  // namespace rv
