// The desktop cycle in a real window (run under a virtual X server): the cavity example through
// the domain preview into the run, with scripted input; a presented frame of the run is read
// back and checked by sampled pixels (menu bar, view, status line) and written as a picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/desktop.h"
#include "app/desktop_front_end.h"
#include "app/menu_bar.h"
#include "base/image_file.h"
#include "desktop_stand_ins.h"
#include "scripted_input_kit.h"
#include "ui/dialog_box.h"
#include "wiring_for_tests.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using namespace rv::test;

TEST(DesktopWindow, CavityRunsInARealWindowWithTheMenuBar) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    std::string error;
    std::unique_ptr<Kit> window = createWindowKit(startWindowOptions(false), &error);
    if (!window) GTEST_SKIP() << error;

    const fs::path previous = fs::current_path();
    const fs::path start = fs::temp_directory_path() / ("rv_window_" + std::to_string(getpid()));
    fs::remove_all(start);
    fs::create_directories(start);
    const fs::path project = start / "cavity";
    fs::copy(fs::path(RV_SOURCE_DIR) / "examples/cavity2d", project, fs::copy_options::recursive);
    setParameters(project, {{"parallel", "0"}, {"latts", "1000"}, {"nfile", "0"}, {"nfig", "0"}});
    std::ofstream(start / ".history") << "fontSize 16\nlangFlag 1\nabsProjPath " << project.string()
                                      << "/\ndx11_use 1\n";
    fs::current_path(start);
    setWindowClosedAction([] { throw StopCycles{}; });

    // Proceed through every screen with ENTER (each ignores it for 400 ms), then 60 run frames.
    std::vector<InputFrame> frames;
    for (int screen = 0; screen < 6; ++screen) {
        append(frames, idle(30));
        frames.push_back(key(Key::Enter));
        frames.push_back(InputFrame::mouse(600, 300));
    }
    append(frames, idle(60));
    ScriptedInputKit scripted(*window, frames);
    MenuKit kit(scripted);
    std::unique_ptr<CycleScreens> screens = makeScreensForTests(kit);
    std::unique_ptr<CycleViews> views = makeViewsForTests(kit);
    RecordingLauncher launcher;
    Desktop desktop(kit, *screens, *views, launcher);

    RgbImage shot;
    int shotStep = -1;
    scripted.afterPresent = [&](Kit& w) {
        Cycle* c = desktop.cycle();
        if (!c || !c->solver || c->ctx.currentStep < 40 || !shot.empty()) return;
        shot = w.readPixels(0, 0, w.drawWidth(), w.drawHeight());
        shotStep = c->ctx.currentStep;
    };
    EXPECT_THROW(desktop.run(), StopCycles);
    setWindowClosedAction([] { std::exit(0); });
    fs::current_path(previous);
    fs::remove_all(start);

    ASSERT_FALSE(shot.empty()) << "no run frame was presented";
    if (const char* dir = std::getenv("RV_PICTURE_DIR"))
        writePngFile(std::string(dir) + "/desktop_window.png", shot.width, shot.height, 3,
                     shot.pixels.data());
    // The menu bar: its light band along the top with dark text in it.
    const int bar = MenuBar::barHeight(16);
    EXPECT_EQ(shot.rgb(shot.width - 5, 2), 0xF0F0F0u);
    int dark = 0;
    for (int x = 8; x < 120; ++x)
        for (int y = 2; y < bar - 2; ++y)
            if ((shot.rgb(x, y) & 0xFF) < 90) ++dark;
    EXPECT_GT(dark, 20) << "no menu text";
    checkRunPicture(shot, bar);
    EXPECT_GE(shotStep, 40);
}

}  // namespace
}  // namespace rv
