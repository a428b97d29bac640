// The desktop cycle in a real window (run under a virtual X server) with the program's screens
// and views: the cavity example from the start screen (ENTER: the previous project), the
// confirmation screen, the parameter editor, the bitmap review and the domain preview into the
// run, with scripted input; a presented frame of the run is read back and checked by sampled
// pixels (menu bar, colour map, message bar), on the X server's screen too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/desktop.h"
#include "app/desktop_front_end.h"
#include "app/menu_bar.h"
#include "base/clock.h"
#include "base/image_file.h"
#include "desktop_stand_ins.h"
#include "scripted_input_kit.h"
#include "xvfb_screen.h"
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
    for (int screen = 0; screen < 8; ++screen) {
        append(frames, idle(30));
        frames.push_back(key(Key::Enter));
        frames.push_back(InputFrame::mouse(600, 300));
    }
    append(frames, idle(60));
    // A held button holds the run, and a held run is presented every frame: the picture is
    // taken then, however slowly the window presents.
    for (int i = 0; i < 5; ++i) frames.push_back(InputFrame::mouse(600, 400, kLeftButton));
    frames.push_back(InputFrame::mouse(600, 400));
    // Then File > Exit with the mouse: the bar is above the drawing (negative y); the popup
    // opens over the drawing, Exit its fourth row (after New, Load and the separator).
    const int f = 16, barRows = MenuBar::barHeight(f);
    const int exitY = f / 4 + 2 * (f + f / 2) + f / 2 + (f + f / 2) / 2;  // below the bar
    for (unsigned buttons : {0u, kLeftButton, 0u}) frames.push_back(InputFrame::mouse(30, -barRows / 2, buttons));
    for (unsigned buttons : {0u, 0u, kLeftButton, 0u}) frames.push_back(InputFrame::mouse(60, exitY, buttons));
    const int exitFrames = static_cast<int>(frames.size());
    append(frames, idle(40));
    ScriptedInputKit scripted(*window, frames);
    MenuKit kit(scripted);
    std::unique_ptr<CycleScreens> screens = makeScreensForTests(kit);
    std::unique_ptr<CycleViews> views = makeViewsForTests(kit);
    RecordingLauncher launcher;
    Desktop desktop(kit, *screens, *views, launcher);

    RgbImage shot, bar;
    std::optional<RgbImage> screen;
    int shotStep = -1;
    const char* fbdir = std::getenv("RV_XVFB_FBDIR");
    const int barHeight = MenuBar::barHeight(16);
    scripted.afterPresent = [&](Kit& w) {
        Cycle* c = desktop.cycle();
        if (!c || !c->solver || c->ctx.currentStep < 40 || !shot.empty()) return;
        shot = w.readPixels(0, 0, w.drawWidth(), w.drawHeight());
        // The menu bar has a band of its own above the drawing.
        ASSERT_NE(kit.bandSurface(), 0);
        w.setDrawTarget(kit.bandSurface());
        bar = w.readPixels(0, 0, w.drawWidth(), barHeight);
        w.setDrawTarget(0);
        shotStep = c->ctx.currentStep;
        // What the X server shows: wait (up to two seconds) until the frame reached it.
        if (fbdir) {
            int x = 0, y = 0;
            w.windowPosition(x, y);
            const std::int64_t until = nowMs() + 2000;
            do {
                w.pumpMessages();
                screen = readXvfbScreen(std::string(fbdir) + "/Xvfb_screen0", x, y, w.drawWidth(),
                                        w.drawHeight() + barHeight);
                if (screen && screen->rgb(screen->width - 5, 2) == 0xF0F0F0u &&
                    screen->rgb(screen->width - 3, screen->height - 3) == 0x293955u)
                    break;
                sleepMs(20);
            } while (nowMs() < until);
        }
    };
    EXPECT_THROW(desktop.run(), StopCycles);
    // Exit closed the window: the program ended before the script did.
    EXPECT_LE(scripted.framesPlayed(), exitFrames);
    setWindowClosedAction([] { std::exit(0); });
    fs::current_path(previous);
    fs::remove_all(start);

    ASSERT_FALSE(shot.empty()) << "no run frame was presented";
    ASSERT_EQ(bar.width, shot.width);
    if (const char* dir = std::getenv("RV_PICTURE_DIR")) {
        // The window as the user sees it: the band, then the drawing.
        std::vector<std::uint8_t> whole(bar.pixels);
        whole.insert(whole.end(), shot.pixels.begin(), shot.pixels.end());
        writePngFile(std::string(dir) + "/desktop_window.png", shot.width,
                     shot.height + bar.height, 3, whole.data());
    }
    // The menu bar: light grey with dark text ("File (F)  Help (H)") at its left.
    EXPECT_EQ(bar.rgb(bar.width - 5, 2), 0xF0F0F0u);
    int dark = 0;
    for (int x = 8; x < 120; ++x)
        for (int y = 2; y < barHeight - 2; ++y)
            if ((bar.rgb(x, y) & 0xFF) < 90) ++dark;
    EXPECT_GT(dark, 20) << "no menu text";
    checkRunPicture(shot, 0);
    // On the X server's screen: the band at the top of the window, the drawing below it.
    if (fbdir) {
        ASSERT_TRUE(screen.has_value()) << "the virtual screen could not be read";
        if (const char* dir = std::getenv("RV_PICTURE_DIR"))
            writePngFile(std::string(dir) + "/desktop_screen.png", screen->width, screen->height,
                         3, screen->pixels.data());
        EXPECT_EQ(screen->rgb(screen->width - 5, 2), 0xF0F0F0u);
        for (int y = barHeight; y < screen->height; y += 97)
            for (int x = 0; x < screen->width; x += 89)
                ASSERT_EQ(screen->rgb(x, y), shot.rgb(x, y - barHeight)) << x << ", " << y;
    }
    EXPECT_GE(shotStep, 40);
}

}  // namespace
}  // namespace rv
