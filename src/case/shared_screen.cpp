// Shared pieces of the screens before the run.
#include "case/shared_screen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui_text.h"
#include "base/process.h"
#include "ui/dialog_box.h"

namespace rv {

// Supplies what the start screens do in each frame or between frames: buttons, click areas, moving
// background, banner, hints, message box and waiting for another program. A screen calls
// screenOpened and StandardButtons::setup when it opens, draws and updates in its loop, and
// finishes each pass with endFrame. The ENTER delay and the fading hints both count from
// ctx.screenOpenedMs, so resetting that time restarts both.
bool runProgram(Kit& kit, const std::vector<std::string>& argv, bool wait) {
    ChildProcess child;
    if (!wait) return launchDetached(argv);
    if (!child.start(argv)) return false;
    // The window keeps being pumped (and redrawn as it was) while the program runs.
    while (child.running()) {
        // Polls about every 30 ms. Closing the window ends the wait but still returns true, since
        // the program did start.
        kit.waitMs(30);
        if (kit.pumpMessages() == PumpResult::Closed) {
            windowClosed();
            return true;
        }
    }
    return true;
}

const char* ScreenEnv::text(int id) const {
    return uiText(id, language());
}

bool ScreenEnv::enterAccepted() const {
    const bool enter = kit.keyDown(Key::Enter) || kit.keyDown(Key::KeypadEnter);
    // The key's held state is tested, not a new press, so an ENTER still down from the previous
    // screen would confirm this one at once without the delay. Opened at 1000 with a delay of 300,
    // the screen accepts ENTER from 1300 on.
    return enter && kit.nowMs() - ctx.screenOpenedMs >= ctx.keyDebounceMs;
}

bool endFrame(Kit& kit) {
    kit.present();
    // The next frame starts blank, so a screen must redraw everything in each pass.
    kit.clear();
    if (kit.pumpMessages() == PumpResult::Closed) {
        windowClosed();
        return false;
    }
    return true;
}

void StandardButtons::setup(const ScreenEnv& env) {
    const int b = uiSizes(env.f()).buttonSize;
    // The screens share one StandardButtons, so each button is reset to drop the state left by the
    // screen before.
    for (Button* button : {&cancel, &proceed}) {
        *button = Button{};
        button->width = button->height = b;
        button->pressOffset = 1;
        button->shadowImage = env.images.buttonTiles[kTileShadow];
        button->shadowDistance = 2;
        button->labelFont = env.fonts[FontId::MonoSmall];
        button->labelFontSize = env.fonts.size(FontId::MonoSmall);
    }
    cancel.setLabel("Cancel");
    proceed.setLabel("Proceed");
}

// Both buttons are updated before either result is looked at, so both are drawn, and Cancel wins
// over Proceed. With w 1000, h 700, b 100 and g 6 they sit at x 720 and 826, y 520.
int StandardButtons::update(ScreenEnv& env, int areaWidth) {
    const int b = uiSizes(env.f()).buttonSize;
    const int w = areaWidth > 0 ? areaWidth : env.width(), h = env.height(), g = env.g();
    const int y = rowY(h, b);
    const int c = cancel.update(env.kit, cancelX(w, b), y, env.images.buttonTiles[kTileCancel], 0);
    const int p =
        proceed.update(env.kit, proceedX(w, b, g), y, env.images.buttonTiles[kTileProceed], 0);
    hovered = cancel.flags.hovered || proceed.flags.hovered;
    if (c == 1) return -1;
    if (p == 1) return 1;
    return 0;
}

// Needs one frame with the pointer inside and the button up before a press counts. A press begun
// outside and dragged in therefore does nothing, and a held button reports a single click.
bool ClickArea::update(bool inside, bool down) {
    if (!inside) {
        armed = false;
        return false;
    }
    if (!down) {
        armed = true;
        return false;
    }
    if (armed) {
        armed = false;
        return true;
    }
    return false;
}

void backgroundAnimation(Kit& kit, BackgroundAnimation& a, int fontSize) {
    constexpr int rows = BackgroundAnimation::kRows, cols = BackgroundAnimation::kColumns;
    const float w = float(kit.drawWidth()), h = float(kit.drawHeight());
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    if (!a.initialised) {
        std::random_device device;
        a.random.seed(device());
        const int n = rows * cols;
        a.x.resize(n);
        a.y.resize(n);
        a.amplitude.resize(n);
        a.phase.resize(n);
        for (int i = 0; i < n; ++i) {
            a.x[i] = unit(a.random) * w;
            a.y[i] = unit(a.random) * h;
            a.amplitude[i] = (unit(a.random) - 0.5f) * (h / 4);
            a.phase[i] = unit(a.random) * twoPi;
        }
        a.startMs = kit.nowMs();
        a.initialised = true;
    }
    const std::int64_t now = kit.nowMs();
    const float elapsed = float(now - a.startMs);
    // Runs from 0 to a full turn every 5 seconds; the cosine has the same value at both ends, so
    // the swing doesn't jump.
    const float wave = twoPi * float(now % 5000) / 5000.0f;
    const float unitRadius = 0.3f * float(fontSize);
    const Color pale = rgba(0, 150, 230, 18);
    // Column 0 is skipped because its radius, j times unitRadius, would be zero. Row 0 is skipped
    // because its last entry drives the large circle below.
    for (int i = 1; i < rows; ++i) {
        for (int j = 1; j < cols; ++j) {
            const int k = i * cols + j;
            float x = a.x[k] + elapsed * 0.02f * float(j);
            // Position is start plus elapsed drift, so moving a circle back means shifting its
            // start. With start 100, drift 1000, radius 10 and w 1070, x is 1100 and passes 1090;
            // the start becomes −1020 and x −20, two radii left of the edge.
            if (x > w + 2.0f * float(j) * unitRadius) {
                // Back to the left edge with a new height and swing.
                a.x[k] -= x + 2.0f * float(j) * unitRadius;
                a.y[k] = unit(a.random) * h;
                a.amplitude[k] = (unit(a.random) - 0.5f) * (h / 4);
                x = a.x[k] + elapsed * 0.02f * float(j);
            }
            const float y = a.y[k] + 0.5f * a.amplitude[k] * std::cos(a.phase[k] + wave);
            kit.drawCircle(x, y, float(j) * unitRadius, pale, Fill::Solid, 1.0f, 32);
        }
    }
    // The one large circle: the last of the first row, swinging around mid-height.
    const int k = cols - 1;
    const float big = float(cols) * unitRadius * 1.95f;
    float x = a.x[k] + elapsed * 0.02f * float(cols - 1);
    if (x > w + 2.0f * big) {
        a.x[k] -= x + 2.0f * big;
        x = a.x[k] + elapsed * 0.02f * float(cols - 1);
    }
    // Only 0.3 of the distance from the middle is kept: with h 800 and a stored height of 100, the
    // circle swings around 310.
    const float mid = h / 2;
    const float y =
        mid + 0.3f * (a.y[k] - mid) + 0.5f * a.amplitude[k] * std::cos(a.phase[k] + wave);
    kit.drawCircle(x, y, big, rgba(255, 120, 60, 22), Fill::Solid, 1.0f, 32);
}

void drawTitleBanner(ScreenEnv& env) {
    const int f = env.f(), g = env.g();
    const int logo = f * 5 / 2;
    const int nameWidth = env.kit.textWidth(env.ctx.productName, env.fonts[FontId::Logo]);
    // drawLogo centres the name left of x by a quarter of the logo size.
    const int x = env.width() - 3 * g - nameWidth / 2 + logo / 4;
    const int y = 3 * logo / 4 + g;
    drawLogo(env.kit, env.fonts, x, y, rgb(0, 176, 240), env.ctx.productName, env.ctx.version);
}

void fadingHints(ScreenEnv& env, int rightX, int baseY, FontHandle font, int lineHeight,
                 int delayMs) {
    const std::int64_t elapsed = env.kit.nowMs() - env.ctx.screenOpenedMs;
    int alpha = 255;
    // Loses one step of alpha every 2 ms: with a delay of 4000, alpha is 155 at 4200 and reaches 0
    // at 4510, after which nothing is drawn.
    if (elapsed > delayMs) alpha = int(255 - (elapsed - delayMs) / 2);
    if (alpha <= 0) return;
    alpha = std::min(alpha, 255);
    const Color c = rgba(100, 100, 100, alpha);
    const char* lines[2] = {env.text(34), env.text(35)};
    for (int i = 0; i < 2; ++i) {
        const int w = env.kit.textWidth(lines[i], font);
        env.kit.drawText(rightX - w, baseY - (2 - i) * lineHeight, lines[i], c, font);
    }
}

void showMessage(ScreenEnv& env, const std::string& message, int buttonKind) {
    Kit& kit = env.kit;
    const int w = env.width(), h = env.height();
    // The screen as it was, behind the box.
    const ImageHandle behind = kit.createSurface(w, h);
    kit.copyToImage(0, 0, w, h, behind);
    DialogBox box;
    box.create(kit, env.f(), env.fonts[FontId::Text]);
    box.style = 0;
    box.setButtons(buttonKind);
    box.dimAlpha = 128;
    box.closeOnClickOutside = true;
    // The box draws over this copy while it runs, so the image may be deleted only after run
    // returns.
    box.background = behind;
    box.run(kit, message, 0, 0);
    kit.deleteImage(behind);
    // Restarts the ENTER delay, so the key press that closed the box isn't taken by the screen
    // behind it.
    env.screenOpened();
}

}  // namespace rv
