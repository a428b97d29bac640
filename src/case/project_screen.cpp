// The start, source and confirmation screens, and the folder creation after the confirmation.
#include "case/project_screen.h"

#include <unistd.h>
#include <filesystem>

#include "app/ui_text.h"

namespace rv {
namespace {

// Runs three modal screens, each a loop that lays itself out from the current font and window
// size, draws, reads the input, and either returns a result or ends the frame. The screens pass
// their choices on through ProjectScreens: the start screen picks what to open, the source screen
// turns the typed project name into paths and picks a source folder, and the confirmation screen
// shows both. Nothing is created or copied until the confirmation is accepted; finishConfirmation
// then makes the folders, copies the inputs, records the project path and changes the working
// directory, in that order.
constexpr Color kBlack = rgb(0, 0, 0);
constexpr Color kRed = rgb(255, 0, 0);
constexpr Color kLightGrey = rgb(235, 235, 235);
constexpr Color kGrey = rgb(100, 100, 100);
constexpr Color kHoverFill = rgba(0, 0, 0, 25);

// Half-open on both axes: x0 and y0 are inside, x1 and y1 are not, so rectangles that share an
// edge never both contain a point and a default Rect contains none.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

bool pointerIn(const Kit& kit, const Rect& r) {
    return kit.input().mouseInWindow && r.contains(kit.mouseX(), kit.mouseY());
}

bool escapePressed(const Kit& kit) {
    return kit.keyDown(Key::Escape);
}

// The box a text occupies with the hover margin around it.
Rect textRect(Kit& kit, int x, int y, std::string_view text, FontHandle font, int size, int g) {
    // With g 6, size 20 and a text 80 wide at (100, 50), the box is (94, 47) to (186, 73): a full
    // g at the sides, half of it above and below.
    return {x - g, y - g / 2, x + kit.textWidth(text, font) + g, y + size + g / 2};
}

// Call it before drawing the text it belongs to; the translucent fill would otherwise lie over the
// letters.
void hoverBox(Kit& kit, const Rect& r, int f) {
    kit.drawRoundBox(r.x0, r.y0, r.x1, r.y1, f / 2.0f, kHoverFill, Fill::Solid);
}

// Resolves against the current working directory, so relative paths must pass through here before
// chdir. "./" in /home/user/work becomes "/home/user/work/". Normalising is purely textual: "."
// and ".." are folded and symbolic links are not followed. If the path cannot be made absolute,
// the input comes back unchanged.
std::string absoluteFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(folder, ec);
    if (ec) return folder;
    std::string s = p.lexically_normal().string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// The project's folders made, the working directory moved there, the source files copied.
int finishConfirmation(ScreenEnv& env, ProjectScreens& ps) {
    const ProjectSetupResult made = makeProjectFolders(ps.paths, ps.newProject);
    if (!made.ok()) {
        // The message box closes on ENTER, so this pause gives the key that confirmed the screen
        // time to come up before the box opens.
        env.kit.waitMs(env.ctx.keyDebounceMs);
        showMessage(env, invalidProjectMessage(ps.paths.projectFolder));
        return -1;
    }
    // A relative path would point elsewhere after the chdir below, so it is made absolute first,
    // and inputFolder is rebuilt from it because the copy writes there.
    ps.paths.projectFolder = absoluteFolder(ps.paths.projectFolder);
    ps.paths.inputFolder = ps.paths.projectFolder + "input/";
    // Without a chosen source, sourceFolder still holds the default that sourceScreen put there,
    // so sourceChosen decides and not the folder's text. A failed copy returns before the
    // settings, the context or the working directory change.
    if (ps.newProject && ps.sourceChosen) {
        const ProjectSetupResult copied =
            copySourceInputs(absoluteFolder(ps.sourceFolder), ps.paths);
        if (!copied.ok()) {
            ps.failedFile = copied.file;
            showMessage(env, "[ERROR] This input file could not be copied into the new project: " +
                                 copied.file);
            return -1;
        }
    }
    // startScreen and sourceScreen append "input/" directly to this value, so it has to keep its
    // trailing '/'.
    env.settings.absProjPath = ps.paths.projectFolder;
    env.ctx.projectPath = ps.paths.projectFolder;
    if (::chdir(ps.paths.projectFolder.c_str()) != 0) {
        showMessage(env, invalidProjectMessage(ps.paths.projectFolder));
        return -1;
    }
    return 1;
}

}  // namespace

void ProjectScreens::setChosenFile(std::string path) {
    chosenInputFile = std::move(path);
}

std::string invalidProjectMessage(const std::string& projectFolder) {
    return "Project directory is not valid. [filepath] " + projectFolder;
}

FileDialogRequest sourceDialogRequest(const ScreenEnv& env) {
    FileDialogRequest r;
    r.mode = FileDialogMode::Open;
    r.title = env.text(42);
    r.filters = {{"Input files {*.txt; *.bmp; *.stl}", "*.txt;*.bmp;*.stl"},
                 {"All files {*.*}", "*.*"}};
    r.defaultExtension = ".txt";
    return r;
}

FileDialogRequest projectDialogRequest(const ScreenEnv& env, int startResult) {
    FileDialogRequest r;
    if (startResult == 2) {
        r.mode = FileDialogMode::Save;
        r.title = env.text(13);
        return r;
    }
    // Results 3 and 4 get the same request, which differs from the source screen's only in its
    // title. The save request above carries no filters, since a project name is typed there and
    // not an input file.
    r = sourceDialogRequest(env);
    r.title = env.text(12);
    return r;
}

// Loops until something is chosen and returns the code of that choice. It shows itself only while
// chosenInputFile is empty, so a caller that wants the screen again after a cancelled dialog must
// leave that string empty.
int startScreen(ScreenEnv& env, ProjectScreens& ps) {
    Kit& kit = env.kit;
    env.screenOpened();
    ps.buttons.setup(env);
    for (;;) {
        // A file picked through the window menu proceeds at once.
        if (!ps.chosenInputFile.empty()) return 1;
        // Read again in every frame, so a resized window is laid out anew at once.
        const int f = env.f(), g = env.g(), h = env.height(), w = env.width();
        const FontHandle big = env.fonts[FontId::Medium];
        const FontHandle small = env.fonts[FontId::Text];
        const int bigSize = env.fonts.size(FontId::Medium);
        const bool down = kit.mouseDown(MouseButton::Left);

        backgroundAnimation(kit, ps.animation, f);
        drawTitleBanner(env);
        const int bar = settingsBar(env, ps.settingsBar);

        const int x = f / 2 + 8 * g;
        int y = int(0.2 * h);
        // Distance between entries: the heading, its small line and three gaps. With bigSize 30, f
        // 18 and g 6 it is 66 pixels.
        const int step = bigSize + f + 3 * g;
        // "Create a new project"
        const Rect create = textRect(kit, x, y, env.text(15), big, bigSize, g);
        const bool overCreate = pointerIn(kit, create);
        if (overCreate) hoverBox(kit, create, f);
        kit.drawText(x, y, env.text(15), kBlack, big);
        kit.drawText(x + 2 * g, y + bigSize + g / 2, env.text(16), kGrey, small);
        // "Load existing project (Simulation mode)" and "Load in Analysis mode"
        y += step;
        const Rect load = textRect(kit, x, y, env.text(17), big, bigSize, g);
        // The hover margin of the second text reaches g back to the left, which leaves 2 g between
        // the two boxes: with load.x1 at 300 and g 6, the text starts at 318 and its box at 312.
        const int ax = load.x1 + 3 * g;
        const Rect analysis = textRect(kit, ax, y, env.text(19), big, bigSize, g);
        const bool overLoad = pointerIn(kit, load);
        const bool overAnalysis = !overLoad && pointerIn(kit, analysis);
        if (overLoad) hoverBox(kit, load, f);
        if (overAnalysis) hoverBox(kit, analysis, f);
        // The two modes share a row, so hovering one greys out the other to show which would open.
        kit.drawText(x, y, env.text(17), overAnalysis ? kLightGrey : kBlack, big);
        kit.drawText(ax, y, env.text(19),
                     overLoad       ? kLightGrey
                     : overAnalysis ? kRed
                                    : kBlack,
                     big);
        kit.drawText(x + 2 * g, y + bigSize + g / 2, env.text(18), kGrey, small);
        // "Proceed without choosing a project" with the previous project below
        y += step;
        const int line2 = y + bigSize + g / 2;
        const int line3 = line2 + f + g / 2;
        // Heading and small line act as one click target: the box takes the wider right edge and
        // the lower bottom edge. That bottom edge equals line3, so the red path below is outside
        // the target.
        Rect proceed = textRect(kit, x, y, env.text(21), big, bigSize, g);
        const Rect second = textRect(kit, x + 2 * g, line2, env.text(22), small, f, g);
        proceed.x1 = std::max(proceed.x1, second.x1);
        proceed.y1 = second.y1;
        const bool overProceed = pointerIn(kit, proceed);
        if (overProceed) hoverBox(kit, proceed, f);
        kit.drawText(x, y, env.text(21), kBlack, big);
        kit.drawText(x + 2 * g, line2, env.text(22), kGrey, small);
        kit.drawText(x + 2 * g, line3, withSlashes(env.settings.absProjPath), kRed, small);
        if (overCreate || overLoad || overAnalysis || overProceed) kit.setCursor(CursorShape::Hand);

        const int button = ps.buttons.update(env);
        const int b = uiSizes(f).buttonSize;
        fadingHints(env, StandardButtons::cancelX(w, b) - 2 * g, h - g, small, f + g / 2, 4000);

        // All four areas are updated before any return is considered. Each one arms and disarms
        // from what it sees frame by frame, so an update skipped by a short-circuit would leave it
        // with an outdated state.
        const bool clickCreate = ps.createItem.update(overCreate, down);
        const bool clickLoad = ps.loadItem.update(overLoad, down);
        const bool clickAnalysis = ps.analysisItem.update(overAnalysis, down);
        const bool clickProceed = ps.proceedItem.update(overProceed, down);

        // Leaving is tested first and wins over a choice made in the same frame. A settings-bar
        // click also ends up here, so the caller can start over with the changed settings.
        if (bar == -1 || button == -1 || escapePressed(kit)) return -1;
        if (clickCreate) return 2;
        if (clickLoad) return 3;
        if (clickAnalysis) return 4;
        if (clickProceed || button == 1 || env.enterAccepted()) {
            // Reopens the previous project by naming a file in its input folder, which is the form
            // projectPaths expects for an existing project: "/home/user/demo/" gives
            // "/home/user/demo/input/param.txt". Whether the file exists is not checked here.
            ps.setChosenFile(env.settings.absProjPath + "input/param.txt");
            ps.newProject = false;
            return 1;
        }
        if (!endFrame(kit)) return -1;
    }
}

// Expects chosenInputFile to hold the name typed for the new project. projectPaths must read it on
// entry, because proceeding overwrites it with the source folder.
int sourceScreen(ScreenEnv& env, ProjectScreens& ps) {
    Kit& kit = env.kit;
    env.screenOpened();
    ps.buttons.setup(env);
    projectPaths(ps.chosenInputFile, true, ps.paths);
    // Only a default to start from: the previous project's input folder, or the start directory
    // when the stored path is "./". It is not copied from unless sourceChosen becomes true below.
    ps.sourceFolder = env.settings.absProjPath == "./" ? env.startDirectory + "/"
                                                       : env.settings.absProjPath + "input/";
    ps.sourceChosen = false;
    kit.setFileDropEnabled(true);
    kit.takeDroppedFiles();  // drops from before this screen do not count
    // Each return of the loop goes through here, so file drops are switched off again however the
    // screen ends. A new return must do the same.
    auto leave = [&](int result) {
        kit.setFileDropEnabled(false);
        if (result == 1) ps.setChosenFile(ps.sourceFolder);
        return result;
    };
    for (;;) {
        const int f = env.f(), g = env.g(), h = env.height(), w = env.width();
        const FontHandle text = env.fonts[FontId::Text];
        const FontHandle large = env.fonts[FontId::Large];
        const int largeSize = env.fonts.size(FontId::Large);
        const bool down = kit.mouseDown(MouseButton::Left);

        backgroundAnimation(kit, ps.animation, f);
        // The upper area gets five sevenths of the height. With h 700 and g 6 the split is at 500,
        // the upper area spans 15 to 492 and the lower one 507 to 685.
        const int split = 5 * h / 7;
        const Rect upper{int(2.5 * g), int(2.5 * g), int(w - 2.5 * g), int(split - 1.25 * g)};
        const Rect lower{upper.x0, int(split + 1.25 * g), upper.x1, int(h - 2.5 * g)};
        // Updated before the areas are tested, because the buttons lie over the lower area:
        // without the hovered check, a click on Cancel would also count as a click there, which
        // means proceed.
        const int button = ps.buttons.update(env);
        const bool overUpper = !ps.buttons.hovered && pointerIn(kit, upper);
        const bool overLower = !ps.buttons.hovered && pointerIn(kit, lower);
        for (const auto& [r, over] : {std::pair{upper, overUpper}, std::pair{lower, overLower}}) {
            if (over) kit.drawBox(r.x0, r.y0, r.x1, r.y1, kHoverFill, Fill::Solid);
            kit.drawBox(r.x0, r.y0, r.x1, r.y1, rgb(160, 160, 160), Fill::Outline, 2.0f);
        }
        if (overUpper || overLower) kit.setCursor(CursorShape::Hand);
        drawTitleBanner(env);  // over the upper area's frame
        // Upper area: four centred lines, "Drop" in the large font.
        const int ids[4] = {37, 38, 39, 40};
        // Three normal lines and one large one, each with its gap: f 18, g 6 and largeSize 60 give
        // 138. The gap after the last line is counted too, so the text sits g / 2 above the exact
        // centre.
        const int total = 3 * (f + g) + largeSize + g;
        int y = (upper.y0 + upper.y1 - total) / 2;
        for (int id : ids) {
            const bool isDrop = id == 38;
            const FontHandle font = isDrop ? large : text;
            const int tw = kit.textWidth(env.text(id), font);
            kit.drawText((upper.x0 + upper.x1 - tw) / 2, y, env.text(id),
                         overUpper ? kGrey : (isDrop ? rgb(0, 176, 240) : kBlack), font);
            y += (isDrop ? largeSize : f) + g;
        }
        const int lw = kit.textWidth(env.text(41), text);
        kit.drawText((lower.x0 + lower.x1 - lw) / 2, (lower.y0 + lower.y1 - f) / 2, env.text(41),
                     overLower ? kGrey : kBlack, text);
        // The buttons again over the areas' fill, so that they stay on top.
        drawButton(kit, ps.buttons.cancel, env.images.buttonTiles[kTileCancel], Highlight::Off);
        drawButton(kit, ps.buttons.proceed, env.images.buttonTiles[kTileProceed], Highlight::Off);

        const bool clickUpper = ps.upperArea.update(overUpper, down);
        const bool clickLower = ps.lowerArea.update(overLower, down);

        const std::vector<std::string> dropped = kit.takeDroppedFiles();
        // A drop counts anywhere in the window, not just over the upper area, and is handled
        // before the buttons. Only the first file matters, and only for its folder.
        if (!dropped.empty()) {
            ps.sourceFolder = folderOf(dropped.front());
            ps.sourceChosen = true;
            return leave(1);
        }
        if (button == -1 || escapePressed(kit)) return leave(-1);
        // Without dialogs a click on the upper area does nothing; dropping a file still works.
        if (clickUpper && env.dialogs != nullptr) {
            std::string file;
            if (env.dialogs->show(kit, sourceDialogRequest(env), file) == kFileChosen) {
                // Later relative paths are resolved against the working directory, so it is set
                // back to the start directory once the dialog has closed.
                if (!env.startDirectory.empty()) (void)::chdir(env.startDirectory.c_str());
                ps.sourceFolder = folderOf(file);
                ps.sourceChosen = true;
                return leave(1);
            }
            // Restarts the ENTER delay after a cancelled dialog. Otherwise an ENTER still held
            // from the dialog could pass the check just below and proceed without a source.
            env.screenOpened();
        }
        // Proceeding this way leaves sourceChosen false, so the new project is made without copied
        // input files.
        if (button == 1 || clickLower || env.enterAccepted()) return leave(1);
        if (!endFrame(kit)) return leave(-1);
    }
}

// Returns −1 both for a cancel and for a failed setup; after a failed copy, failedFile names the
// file.
int confirmScreen(ScreenEnv& env, ProjectScreens& ps) {
    Kit& kit = env.kit;
    env.screenOpened();
    ps.buttons.setup(env);
    // For a new project the paths were set by sourceScreen and must not be derived again:
    // chosenInputFile holds the source folder by now, not the project's name.
    if (!ps.newProject) projectPaths(ps.chosenInputFile, false, ps.paths);
    const bool copying = ps.newProject && ps.sourceChosen;
    for (;;) {
        const int f = env.f(), g = env.g(), h = env.height(), w = env.width();
        const FontHandle text = env.fonts[FontId::Text];
        const FontHandle bold = env.fonts[FontId::TextBold];
        backgroundAnimation(kit, ps.animation, f);
        drawTitleBanner(env);
        const int x = f / 2 + 8 * g;
        int y = int(0.15 * h);
        const int line = f + g;
        // From here on y is advanced inside the draw calls, so each line moves down before it is
        // drawn. No other argument of those calls may read y, as the order in which arguments are
        // evaluated is not fixed.
        kit.drawText(x, y, env.text(24), kBlack, bold);
        kit.drawText(x + 2 * g, y += line, ps.paths.projectName, kRed, text);
        const std::string mode = std::string(env.text(ps.newProject ? 25 : 26)) +
                                 env.text(env.ctx.analysisMode ? 31 : 30);
        kit.drawText(x, y += line + g, mode, kBlack, text);
        kit.drawText(x, y += line + g, env.text(28), kBlack, bold);
        kit.drawText(x + 2 * g, y += line, withSlashes(ps.paths.projectFolder), kRed, text);
        if (copying) {
            kit.drawText(x, y += line + g, env.text(29), kBlack, bold);
            kit.drawText(x + 2 * g, y += line, withSlashes(ps.sourceFolder), kRed, text);
        }
        kit.drawText(x, y += line + 2 * g, env.text(copying ? 33 : 32), kBlack, text);

        const int button = ps.buttons.update(env);
        const int b = uiSizes(f).buttonSize;
        fadingHints(env, StandardButtons::cancelX(w, b) - 2 * g, h - g, text, f + g / 2, 2500);

        // Cancel is tested before proceed, so it wins when both arrive in one frame.
        if (button == -1 || escapePressed(kit)) return -1;
        if (button == 1 || env.enterAccepted()) return finishConfirmation(env, ps);
        if (!endFrame(kit)) return -1;
    }
}

}  // namespace rv
