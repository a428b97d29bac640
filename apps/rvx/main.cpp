// rvx: the desktop program. One window: the start and project screens, the parameter editor,
// the review of the boundary bitmaps, the domain preview and the run, cycle after cycle, with
// the menu bar in front. No command-line arguments; the graphics choice comes from .history.
#include <cstdio>
#include <memory>
#include <string>

#include "app/desktop.h"
#include "app/images.h"
#include "app/launcher.h"
#include "app/menu_bar.h"
#include "kit/kit.h"
#include "wiring.h"

int main() {
    const bool software = rv::softwareRenderingChosen(rv::historyPath(""));
    std::string error;
    std::unique_ptr<rv::Kit> window = rv::createWindowKit(rv::startWindowOptions(software), &error);
    if (!window) {
        std::fprintf(stderr, "rvx: cannot open the window: %s\n", error.c_str());
        return -1;
    }
    window->setWindowIcon(rv::paintWindowIcon(64));
    rv::MenuKit kit(*window);
    rv::setCurrentKit(&kit);
    std::unique_ptr<rv::CycleScreens> screens = rv::makeCycleScreens(kit);
    std::unique_ptr<rv::CycleViews> views = rv::makeCycleViews(kit);
    rv::SpawnLauncher launcher;
    rv::Desktop desktop(kit, *screens, *views, launcher);
    return desktop.run();
}
