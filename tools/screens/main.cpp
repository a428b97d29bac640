// Renders the screens before the run off-screen, each with a short script of input that ends
// with ESC (or with the frame to be shown), and writes one PNG per screen into a folder.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "case/param_file.h"
#include "case/parameter_editor.h"
#include "case/project_screen.h"
#include "kit/kit_scripted.h"
#include "ui/dialog_box.h"

namespace rv {
namespace {

constexpr int kF = 16;

bool writePng(Kit& kit, const std::string& path) {
    const RgbImage px = kit.readPixels(0, 0, kit.drawWidth(), kit.drawHeight());
    return !px.empty() && stbi_write_png(path.c_str(), px.width, px.height, 3, px.pixels.data(),
                                         px.width * 3) != 0;
}

struct Shot {
    std::string name;
    int width = 54 * kF, height = 28 * kF;
    std::vector<InputFrame> frames;
    std::function<void(ScreenEnv&)> run;
};

bool render(const Shot& shot, const std::string& folder) {
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(shot.width, shot.height, shot.frames, &error);
    if (!kit) {
        std::fprintf(stderr, "rvx-screens: %s\n", error.c_str());
        return false;
    }
    kit->setBackgroundColor(rgb(255, 255, 255));
    kit->clear();
    kit->setTextInputColors(TextInputColors{});
    AppContext ctx;
    ctx.fontSize = kF;
    AppSettings settings;
    settings.absProjPath = "/home/user/projects/cavity flow/";
    AppFonts fonts;
    createFonts(*kit, fonts, kF, false);
    ImageResources images;
    createImageResources(*kit, images);
    ScreenEnv env{*kit, ctx, settings, fonts, images, std::filesystem::current_path().string()};
    shot.run(env);
    const std::string path = folder + "/" + shot.name + ".png";
    const bool ok = writePng(*kit, path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    deleteImageResources(*kit, images);
    deleteFonts(*kit, fonts);
    return ok;
}

// Frames that hover (x, y) for a while, then press ESC there.
std::vector<InputFrame> hoverThenEscape(int x, int y, int frames = 3) {
    std::vector<InputFrame> f(frames, InputFrame::mouse(x, y));
    InputFrame esc = InputFrame::mouse(x, y);
    esc.keys = {Key::Escape};
    f.push_back(esc);
    return f;
}

std::vector<Shot> shots() {
    std::vector<Shot> s;
    s.push_back({"start", 54 * kF, 28 * kF, hoverThenEscape(430, 145), [](ScreenEnv& env) {
                     ProjectScreens ps;
                     startScreen(env, ps);
                 }});
    s.push_back({"start_hover_create", 54 * kF, 28 * kF, hoverThenEscape(60, 95), [](ScreenEnv& env) {
                     ProjectScreens ps;
                     startScreen(env, ps);
                 }});
    s.push_back({"source", 54 * kF, 28 * kF, hoverThenEscape(300, 150), [](ScreenEnv& env) {
                     ProjectScreens ps;
                     ps.chosenInputFile = "/home/user/projects/new case";
                     ps.newProject = true;
                     sourceScreen(env, ps);
                 }});
    s.push_back({"confirm", 54 * kF, 28 * kF, hoverThenEscape(1, 1), [](ScreenEnv& env) {
                     ProjectScreens ps;
                     ps.newProject = true;
                     ps.sourceChosen = true;
                     ps.sourceFolder = "/home/user/projects/cavity flow/input/";
                     projectPaths("/home/user/projects/new case", true, ps.paths);
                     confirmScreen(env, ps);
                 }});
    // The editor on a new project's parameter file, a choice row selected, a row hovered.
    auto editor = [](ScreenEnv& env) {
        const auto dir = std::filesystem::temp_directory_path() / "rvx_screens_project";
        std::filesystem::create_directories(dir / "input");
        const auto old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        writeNewProjectParamFile(0, false);
        ParameterEditor ed;
        parameterEditor(env, ed);
        std::filesystem::current_path(old);
    };
    std::vector<InputFrame> keys(30, InputFrame::mouse(300, 200));
    for (int i = 0; i < 3; ++i) {
        InputFrame down = InputFrame::mouse(300, 200);
        down.keys = {Key::Down};
        keys.push_back(down);
        keys.push_back(InputFrame::mouse(300, 200));
    }
    for (int i = 0; i < 250; ++i) keys.push_back(InputFrame::mouse(300, 200));
    InputFrame esc = InputFrame::mouse(300, 200);
    esc.keys = {Key::Escape};
    keys.push_back(esc);
    s.push_back({"editor", 54 * kF, 28 * kF, keys, editor});
    // The in-window file dialog over the start screen's size, in a small tree.
    std::vector<InputFrame> dialogKeys(2);
    for (Key k : {Key::Down, Key::Enter, Key::Down, Key::Down}) {
        InputFrame press;
        press.keys = {k};
        dialogKeys.push_back(press);
        dialogKeys.push_back(InputFrame{});
    }
    InputFrame escape;
    escape.keys = {Key::Escape};
    dialogKeys.push_back(escape);
    s.push_back({"file_dialog", 54 * kF, 28 * kF, dialogKeys, [](ScreenEnv& env) {
                     const auto dir = std::filesystem::temp_directory_path() / "rvx_screens_tree";
                     std::filesystem::create_directories(dir / "cavity flow" / "input");
                     std::filesystem::create_directories(dir / "channel");
                     for (const char* f : {"cavity flow/input/param.txt", "cavity flow/input/bcXY0.bmp",
                                           "cavity flow/input/viz.txt", "cavity flow/input/notes.md"}) {
                         std::FILE* out = std::fopen((dir / f).c_str(), "w");
                         if (out) std::fclose(out);
                     }
                     ProjectScreens ps;
                     auto dialogs = createInWindowFileDialogs(env.fonts[FontId::Text], kF);
                     FileDialogRequest r = projectDialogRequest(env, 3);
                     r.startFolder = dir.string();
                     std::string chosen;
                     dialogs->show(env.kit, r, chosen);
                 }});
    return s;
}

}  // namespace
}  // namespace rv

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rvx-screens OUTDIR [NAME]\n");
        return 2;
    }
    rv::setWindowClosedAction([] {});
    std::filesystem::create_directories(argv[1]);
    int failed = 0;
    for (const rv::Shot& shot : rv::shots()) {
        if (argc > 2 && shot.name.find(argv[2]) == std::string::npos) continue;
        if (!rv::render(shot, argv[1])) ++failed;
    }
    return failed == 0 ? 0 : 1;
}
