// The settings bar: half-size text buttons in one row; the current language and back end are
// highlighted in green.
#include "case/settings_bar_screen.h"

#include <algorithm>

#include "app/palette.h"
#include "app/ui_text.h"

namespace rv {
namespace {

// Lays out, draws and applies a row of setting buttons in one call per frame. The buttons are
// built on the first call and keep the font and cell size of that moment for as long as the
// SettingsBar lives. A click changes the settings, saves them and returns −1, so the calling
// screen ends and can be built anew with the new values.
void makeButtons(const ScreenEnv& env, SettingsBar& bar) {
    const int half = uiSizes(env.f()).buttonSize / 2;
    for (int i = 0; i < SettingsBar::kButtons; ++i) {
        Button& b = bar.buttons[i];
        b = Button{};
        b.width = i >= 5 ? 2 * half : half;  // "DX11" and "DX9" need two cells
        b.height = half;
        b.labelFont = env.fonts[FontId::MonoSmall];
        b.labelFontSize = env.fonts.size(FontId::MonoSmall);
        b.highlightColor = palette::kCurrentSetting;
        b.setLabel(kSettingsBarLabels[i]);
    }
    bar.made = true;
}

}  // namespace

int settingsBar(ScreenEnv& env, SettingsBar& bar) {
    if (!bar.made) makeButtons(env, bar);
    const int g = env.g();
    AppSettings& s = env.settings;
    bar.y = g;
    int clicked = -1;
    bar.hovered = false;
    // With g 6 and a cell of 20 the left edges are 6, 32, 70, 96, 122, 160 and 206.
    int x = g;
    for (int i = 0; i < SettingsBar::kButtons; ++i) {
        if (i > 0) {
            const int gap = (i == 2 || i == 5) ? 3 * g : g;  // before "AT" and before "DX11"
            x += bar.buttons[i - 1].width + gap;
        }
        bar.x[i] = x;
        bool current = false;
        if (i >= 2 && i <= 4) current = s.langFlag == i - 2;
        if (i == 5) current = s.dx11_use;
        if (i == 6) current = !s.dx11_use;
        const int state = bar.buttons[i].update(env.kit, x, bar.y, 0, 0, ButtonDraw::Shown,
                                                current ? Highlight::On : Highlight::Off);
        bar.hovered = bar.hovered || bar.buttons[i].flags.hovered;
        // The loop goes on after a click so that the remaining buttons are still drawn; the first
        // one clicked counts.
        if (state == 1 && clicked < 0) clicked = i;
    }
    if (clicked < 0) return 1;
    switch (clicked) {
        case 0:
            // The size stops at 1, so it can't reach zero or below.
            s.fontSize = std::max(s.fontSize - 1, 1);
            break;
        case 1:
            s.fontSize = std::max(s.fontSize + 1, 1);
            break;
        case 2:
        case 3:
        case 4:
            s.langFlag = clicked - 2;
            break;
        default:
            s.dx11_use = !s.dx11_use;
            env.ctx.restartRequested = true;
            break;
    }
    // Saved before returning, because the caller leaves its screen on −1.
    historyFile(HistoryAccess::Write, s, env.startDirectory);
    return -1;
}

}  // namespace rv
