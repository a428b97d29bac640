// The scripted screens and their rendering.
#include "screen_shots.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "base/files.h"
#include "base/image_file.h"
#include "boundary/bitmap_list_screen.h"
#include "boundary/review_screen.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "case/parameter_editor.h"
#include "case/project_screen.h"
#include "kit/kit_scripted.h"
#include "ui/dialog_box.h"

namespace rv {
namespace {

// Builds the list of scripted screens, each with a name, a pixel size, its input frames and a
// callback that opens the screen, and renders one of them into a kit. The caller loads the frames
// into the kit, then runScreenShot prepares fonts, images and settings around the callback, and
// writePng saves the pixels afterwards. Each script ends with an Escape press. Callbacks that need
// files build a small project or folder tree under the temp directory. kF is both the font size
// and the unit of the screen sizes, so 54 by 28 units give 864 by 448 pixels.
constexpr int kF = 16;

// Frames that hover (x, y) for a while, then press ESC there.
std::vector<InputFrame> hoverThenEscape(int x, int y, int frames = 3) {
    // With the default count this makes three hover frames plus the Escape frame, four in all. The
    // pointer stays at the same spot for the key press, so the hovered item does not change at the
    // end.
    std::vector<InputFrame> f(frames, InputFrame::mouse(x, y));
    InputFrame esc = InputFrame::mouse(x, y);
    esc.keys = {Key::Escape};
    f.push_back(esc);
    return f;
}

}  // namespace

std::vector<ScreenShot> screenShots() {
    std::vector<ScreenShot> s;
    s.push_back({"start", 54 * kF, 28 * kF, hoverThenEscape(560, 150), [](ScreenEnv& env) {
                     ProjectScreens ps;
                     startScreen(env, ps);
                 }});
    // Differs from the entry before only in the pointer position.
    s.push_back(
        {"start_hover_create", 54 * kF, 28 * kF, hoverThenEscape(60, 95), [](ScreenEnv& env) {
             ProjectScreens ps;
             startScreen(env, ps);
         }});
    // The trailing true sets the japanese flag, which runScreenShot turns into the font choice,
    // uiJapanese and langFlag 2.
    s.push_back({"start_ja", 54 * kF, 28 * kF, hoverThenEscape(60, 95),
                 [](ScreenEnv& env) {
                     ProjectScreens ps;
                     startScreen(env, ps);
                 },
                 true});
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
        // writeNewProjectParamFile is given no folder, so the current directory must be the temp
        // project before the call. It is restored at the end because the process goes on to other
        // shots, and a relative output path would otherwise resolve inside the temp project.
        const auto old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        writeNewProjectParamFile(0, false);
        ParameterEditor ed;
        parameterEditor(env, ed);
        std::filesystem::current_path(old);
    };
    // 30 still frames, three Down presses each followed by a frame without a key, 250 more still
    // frames and the Escape make 30 + 6 + 250 + 1 = 287 frames.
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
    // The empty frame after each press keeps the two Downs in a row apart as separate presses.
    // With the two leading frames and the final Escape the script has 2 + 8 + 1 = 11 frames.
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
                     for (const char* f :
                          {"cavity flow/input/param.txt", "cavity flow/input/bcXY0.bmp",
                           "cavity flow/input/viz.txt", "cavity flow/input/notes.md"}) {
                         // Mode "w" creates the file empty or truncates an old one, so a repeated
                         // run finds the same tree.
                         std::FILE* out = std::fopen((dir / f).c_str(), "w");
                         if (out) std::fclose(out);
                     }
                     ProjectScreens ps;
                     auto dialogs = createInWindowFileDialogs(env.fonts[FontId::Text], kF);
                     FileDialogRequest r = projectDialogRequest(env, 3);
                     // Replaces the start folder of the request, so the dialog opens in the tree
                     // built above.
                     r.startFolder = dir.string();
                     std::string chosen;
                     dialogs->show(env.kit, r, chosen);
                 }});
    // A project with two painted bitmaps, for the review screen and the bitmap list.
    auto project = [] {
        const auto dir = std::filesystem::temp_directory_path() / "rvx_screens_review";
        std::filesystem::create_directories(dir / "input");
        RgbImage img = filledRgbImage(300, 150, 0xFFFFFF);
        // Fills a rectangle whose x1 and y1 are exclusive, splitting the colour into three bytes
        // from the high one down. Nothing clips, so the rectangle must lie inside the image. Pixel
        // (120, 55) starts at byte (55 * 300 + 120) * 3 = 49860.
        auto paint = [&](int x0, int y0, int x1, int y1, std::uint32_t c) {
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 3];
                    p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8),
                    p[2] = std::uint8_t(c);
                }
            }
        };
        // The black bands cover rows 0 to 7 and 142 to 149. The blue and red strips, 6 pixels
        // wide, fill the left and right ends of the rows between, and the grey block is 40 by 40.
        paint(0, 0, 300, 8, 0x000000);
        paint(0, 142, 300, 150, 0x000000);
        paint(0, 8, 6, 142, 0x0000FF);
        paint(294, 8, 300, 142, 0xFF0000);
        paint(120, 55, 160, 95, 0x808080);
        writeFileAtomic((dir / "input" / "bcXY0.bmp").string(), encodeBmp(img));
        // The bitmap_list entry names this file as lastCreated, so the two names must stay the
        // same.
        writeFileAtomic((dir / "input" / "bcYZ0.bmp").string(),
                        encodeBmp(filledRgbImage(150, 150, 0xFFFFFF)));
        return dir;
    };
    std::vector<InputFrame> review = {InputFrame::mouse(20, 20)};
    {
        InputFrame esc = InputFrame::mouse(20, 20);
        esc.keys = {Key::Escape};
        review.push_back(esc);
    }
    // The lambda is captured by copy because the callback runs after screenShots has returned.
    s.push_back({"review", 54 * kF, 28 * kF, review, [project](ScreenEnv& env) {
                     const auto dir = project();
                     const auto old = std::filesystem::current_path();
                     std::filesystem::current_path(dir);
                     CaseParameters cs;
                     VizSettings viz;
                     std::vector<ParameterEntry> rows = newProjectRows(0, false);
                     // Rows are matched by name, and the others keep their new-project values. The
                     // edits, nz to "1" and domx to "900", must come before deriveCase, which
                     // works from these rows.
                     for (ParameterEntry& r : rows) {
                         if (r.name == "nz") r.value.assign(1, '1');
                         if (r.name == "domx") r.value.assign(std::to_string(900));
                     }
                     deriveCase(rows, cs, viz);
                     BoundaryReview r;
                     BoundaryImages images;
                     std::array<int, kNumBcClasses> present{};
                     runBoundaryReview(env, r, cs, images, present);
                     std::filesystem::current_path(old);
                 }});
    std::vector<InputFrame> listFrames(3, InputFrame::mouse(400, 365));
    {
        InputFrame esc = InputFrame::mouse(400, 365);
        esc.keys = {Key::Escape};
        listFrames.push_back(esc);
    }
    s.push_back({"bitmap_list", 54 * kF, 28 * kF, listFrames, [project](ScreenEnv& env) {
                     const auto dir = project();
                     const auto old = std::filesystem::current_path();
                     std::filesystem::current_path(dir);
                     BitmapList list;
                     list.lastCreated = "bcYZ0.bmp";
                     runBitmapList(env, list);
                     std::filesystem::current_path(old);
                 }});
    return s;
}

// The kit must already carry the frames of this shot. Fonts and images live only for this call and
// are deleted after the callback, while the kit stays with the caller so its pixels can still be
// read.
void runScreenShot(Kit& kit, const ScreenShot& shot) {
    kit.setBackgroundColor(rgb(255, 255, 255));
    kit.clear();
    kit.setTextInputColors(TextInputColors{});
    AppContext ctx;
    ctx.fontSize = kF;
    ctx.uiJapanese = shot.japanese;
    AppSettings settings;
    settings.absProjPath = "/home/user/projects/cavity flow/";
    settings.langFlag = shot.japanese ? 2 : 1;
    AppFonts fonts;
    createFonts(kit, fonts, kF, shot.japanese);
    ImageResources images;
    createImageResources(kit, images);
    ScreenEnv env{kit, ctx, settings, fonts, images, std::filesystem::current_path().string()};
    shot.run(env);
    deleteImageResources(kit, images);
    deleteFonts(kit, fonts);
}

// An empty readback returns false before the encoder is called, and the encoder itself returns 0
// on failure. Rows are packed without padding at three bytes a pixel, so a width of 864 gives a
// stride of 2592.
bool writePng(Kit& kit, const std::string& path) {
    const RgbImage px = kit.readPixels(0, 0, kit.drawWidth(), kit.drawHeight());
    return !px.empty() && stbi_write_png(path.c_str(), px.width, px.height, 3, px.pixels.data(),
                                         px.width * 3) != 0;
}

}  // namespace rv
