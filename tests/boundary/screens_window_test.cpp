// Every screen before the run in a real window (run under xvfb-run): each scripted screen is
// drawn through the window back end, its last frame saved as a PNG under screenshots/, and a
// few pixels checked: the banner, the Cancel and Proceed buttons, the editor's bottom bar, the
// review's legend and bitmap.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "screen_shots.h"
#include "support/scripted_input_kit.h"
#include "ui/dialog_box.h"

namespace rv {
namespace {

// A colour that must show at (x, y), or somewhere in the w × h box from there (text, whose
// exact glyph pixels depend on the installed face).
struct Probe {
    int x, y;
    Color expected;
    int tolerance;
    const char* what;
    int w = 1, h = 1;
};

bool near(std::uint32_t got, Color c, int tol);

bool shows(const RgbImage& img, const Probe& p) {
    for (int y = p.y; y < p.y + p.h && y < img.height; ++y) {
        for (int x = p.x; x < p.x + p.w && x < img.width; ++x) {
            if (near(img.rgb(x, y), p.expected, p.tolerance)) return true;
        }
    }
    return false;
}

bool near(std::uint32_t got, Color c, int tol) {
    const int r = int(got >> 16) & 255, g = int(got >> 8) & 255, b = int(got) & 255;
    return std::abs(r - c.r) <= tol && std::abs(g - c.g) <= tol && std::abs(b - c.b) <= tol;
}

TEST(ScreensWindow, EveryScreenDrawsInTheRealWindow) {
    WindowOptions options;
    options.width = 864;
    options.height = 448;
    options.background = rgb(255, 255, 255);
    std::string why;
    std::unique_ptr<Kit> window = createWindowKit(options, &why);
    if (!window) GTEST_SKIP() << why;
    setWindowClosedAction([] {});
    const auto out = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(out);

    // Pixels at F = 16 in the 864 × 448 screens: the Cancel button's red cross and the Proceed
    // button's green arrow at the lower right, the banner's blue letters at the top right.
    const Probe cancel{746, 381, rgb(230, 0, 82), 60, "Cancel cross"};
    const Probe proceed{808, 381, rgb(34, 177, 76), 60, "Proceed arrow"};
    const Probe banner{600, 8, rgb(0, 176, 240), 30, "banner", 250, 40};
    const std::map<std::string, std::vector<Probe>> probes = {
        {"start", {cancel, proceed, banner, {3, 440, rgb(255, 255, 255), 20, "background"}}},
        {"source", {cancel, proceed}},
        {"confirm", {cancel, proceed, banner}},
        {"editor", {{5, 440, rgb(41, 57, 85), 0, "bottom bar"}, cancel, proceed}},
        {"file_dialog", {{60, 60, rgb(250, 250, 250), 0, "dialog fill"}}},
        {"review",
         {{1100, 3, rgb(250, 250, 255), 0, "legend"},
          {50, 200, rgb(0, 0, 255), 30, "blue inflow"}}},
        {"bitmap_list", {{300, 200, rgb(255, 255, 255), 0, "list panel"}}},
    };
    int shown = 0;
    for (const ScreenShot& shot : screenShots()) {
        window->setDrawSize(shot.width, shot.height);
        test::ScriptedInputKit kit(*window, shot.frames);
        runScreenShot(kit, shot);
        const std::string path = (out / (shot.name + ".png")).string();
        ASSERT_TRUE(writePng(*window, path)) << path;
        const RgbImage img = window->readPixels(0, 0, window->drawWidth(), window->drawHeight());
        ASSERT_FALSE(img.empty()) << shot.name;
        const auto it = probes.find(shot.name);
        if (it == probes.end()) continue;
        ++shown;
        for (const Probe& p : it->second) {
            ASSERT_LT(p.x, img.width) << shot.name;
            EXPECT_TRUE(shows(img, p)) << shot.name << ": " << p.what << " at (" << p.x << ", "
                                       << p.y << ") is " << std::hex << img.rgb(p.x, p.y);
        }
    }
    EXPECT_EQ(shown, int(probes.size()));
    window->present();
    setWindowClosedAction([] {});
}

}  // namespace
}  // namespace rv
