// rvx-screens OUTDIR [NAME]: renders the screens before the run off-screen (input from their
// scripts on a virtual clock) and writes one PNG per screen.
#include <cstdio>
#include <filesystem>

#include "screen_shots.h"
#include "support/scripted_input_kit.h"
#include "ui/dialog_box.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rvx-screens OUTDIR [NAME]\n");
        return 2;
    }
    rv::setWindowClosedAction([] {});
    std::filesystem::create_directories(argv[1]);
    int failed = 0;
    for (const rv::ScreenShot& shot : rv::screenShots()) {
        if (argc > 2 && shot.name.find(argv[2]) == std::string::npos) continue;
        std::string error;
        std::unique_ptr<rv::Kit> offscreen =
            rv::createOffscreenKit(shot.width, shot.height, &error);
        if (!offscreen) {
            std::fprintf(stderr, "rvx-screens: %s\n", error.c_str());
            return 1;
        }
        rv::test::ScriptedInputKit kit(*offscreen, shot.frames);
        rv::runScreenShot(kit, shot);
        const std::string path = std::string(argv[1]) + "/" + shot.name + ".png";
        const bool ok = rv::writePng(*offscreen, path);
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
        if (!ok) ++failed;
    }
    return failed == 0 ? 0 : 1;
}
