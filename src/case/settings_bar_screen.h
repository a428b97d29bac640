// The settings bar of the start screens: "-" and "+" (font size), "AT", "EN", "JP" (language),
// "DX11" and "DX9" (hardware or software OpenGL; a switch asks the driver to start a fresh copy
// of the program). Depends on shared_screen.h and the .history file.
#pragma once

#include <array>

#include "case/shared_screen.h"

namespace rv {

struct SettingsBar {
    static constexpr int kButtons = 7;  // "-", "+", "AT", "EN", "JP", "DX11", "DX9"
    std::array<Button, kButtons> buttons;
    std::array<int, kButtons> x{};  // left edges of the last layout
    int y = 0;
    bool hovered = false;  // a button is under the pointer
    bool made = false;
};

// One frame of the bar: draws it at the top left and applies a click.
// Returns −1 when one of its buttons was clicked this frame (the settings have then been
// written to "<startDirectory>/.history" and, for "DX11"/"DX9", ctx.restartRequested set),
// 1 otherwise.
int settingsBar(ScreenEnv& env, SettingsBar& bar);

}  // namespace rv
