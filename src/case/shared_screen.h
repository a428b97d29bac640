// Pieces every screen before the run shares: what a screen is given (ScreenEnv), the
// standard Cancel and Proceed buttons, the end of a frame, the ENTER debounce, click areas,
// the moving circles behind the start screens (backgroundAnimation), the title banner and the
// fading key hints (fadingHints). Depends on the kit, the widgets and the interface fonts,
// images and texts of app/.
//
// How a cycle uses the screens: a ScreenEnv over the window kit, the cycle's AppContext and
// AppSettings, the fonts and images, the start directory, and dialogs from
// createFileDialogs(fonts[FontId::Text], fontSize). startScreen (project_screen.h) → for 2 the
// save dialog, for 3/4 the open dialog (projectDialogRequest; a cancel shows the start screen
// again), the chosen path into ProjectScreens::chosenInputFile and newProject set → for a new
// project sourceScreen → confirmScreen → historyFile(Write) → for a new project without a
// source writeNewProjectParamFile → parameterEditor (parameter_editor.h; its bitmapList set to
// call runBitmapList of boundary/bitmap_list_screen.h) → runBoundaryReview
// (boundary/review_screen.h) in a loop with the 3D preview on 0, then writeBmpTxt on 1.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/fonts.h"
#include "app/images.h"
#include "case/history_file.h"
#include "kit/kit.h"
#include "ui/button.h"
#include "ui/file_dialog.h"

namespace rv {

// Starts another program with an argument vector and waits for it while the window keeps
// being pumped; returns false when it could not be started. Screens use it for the file
// manager and the image editor; tests replace it.
using ProgramRunner =
    std::function<bool(Kit& kit, const std::vector<std::string>& argv, bool wait)>;
// The default runner (posix_spawnp, never a shell).
bool runProgram(Kit& kit, const std::vector<std::string>& argv, bool wait);

// What a screen is given by the run driver.
struct ScreenEnv {
    Kit& kit;
    AppContext& ctx;        // fontSize, uiJapanese, analysisMode, screenOpenedMs, keyDebounceMs …
    AppSettings& settings;  // the .history settings (absProjPath, langFlag, dx11_use)
    const AppFonts& fonts;  // made for ctx.fontSize
    const ImageResources& images;
    std::string startDirectory;      // absolute, without a trailing '/'
    FileDialogs* dialogs = nullptr;  // open/save dialogs (sourceScreen)
    ProgramRunner runner = runProgram;

    int language() const { return ctx.uiJapanese ? 1 : 0; }
    const char* text(int id) const;
    int f() const { return ctx.fontSize; }
    int g() const { return ctx.fontSize / 3; }
    int width() const { return kit.drawWidth(); }
    int height() const { return kit.drawHeight(); }
    // Marks the screen as opened now (ENTER is ignored for keyDebounceMs).
    void screenOpened() { ctx.screenOpenedMs = kit.nowMs(); }
    // ENTER (either key) held and keyDebounceMs passed since the screen opened.
    bool enterAccepted() const;
};

// Ends a frame: present, clear, pump. False when the window was closed (the window-closed
// action has then run); the screen returns −1.
bool endFrame(Kit& kit);

// The standard Cancel and Proceed buttons at (W − 2.8 b, H − 1.8 b) and (W − 1.8 b + g, same
// row), one-shot clicks.
struct StandardButtons {
    Button cancel, proceed;
    bool hovered = false;  // either button under the pointer this frame
    void setup(const ScreenEnv& env);
    // −1 Cancel clicked, 1 Proceed clicked, 0 none. `areaWidth` (default: the window's) is
    // the width whose right edge the buttons keep to.
    int update(ScreenEnv& env, int areaWidth = -1);
    static int cancelX(int w, int b) { return int(w - 2.8 * b); }
    static int proceedX(int w, int b, int g) { return int(w - 1.8 * b + g); }
    static int rowY(int h, int b) { return int(h - 1.8 * b); }
};

// A clickable area: a click is the left button going down over the area after the pointer
// rested on it with the button up.
struct ClickArea {
    bool armed = false;
    // Returns true on a click this frame.
    bool update(bool inside, bool down);
};

// The circles drawn behind the start screens: 50 rows × 3 columns of x, y, amplitude, phase.
struct BackgroundAnimation {
    static constexpr int kRows = 50;
    static constexpr int kColumns = 3;
    std::vector<float> x, y, amplitude, phase;
    bool initialised = false;
    std::int64_t startMs = 0;
    std::mt19937 random;
};
void backgroundAnimation(Kit& kit, BackgroundAnimation& anim, int fontSize);

// The product name and version at the top right of the start screens.
void drawTitleBanner(ScreenEnv& env);

// "Enter/Arrow button : Proceed" two line heights and "ESC/'x' button: Cancel" one line height
// above the base line, right-aligned at x; after `delayMs` on screen they fade out with alpha
// 255 − (elapsed − delay) / 2.
void fadingHints(ScreenEnv& env, int rightX, int baseY, FontHandle font, int lineHeight,
                 int delayMs);

// A modal message box over the current screen, dimmed, closing on its button (kind 6: "OK",
// 8: "Return"), ENTER or a click outside.
void showMessage(ScreenEnv& env, const std::string& message, int buttonKind = 6);

}  // namespace rv
