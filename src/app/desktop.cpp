// The desktop cycle: start, screens, boundary stage, domain preview, run, cycle end.
#include "app/desktop.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "app/desktop_front_end.h"
#include "app/input_reader.h"
#include "app/palette.h"
#include "app/run_driver.h"
#include "app/ui_text.h"
#include "base/files.h"
#include "boundary/domain_3d.h"
#include "boundary/stl_placement.h"
#include "case/param_file.h"
#include "case/viz_settings.h"
#include "output/logs.h"
#include "ui/button.h"
#include "ui/dialog_box.h"
#include "ui/radio_group.h"
#include "view/side_panel.h"

#ifndef RV_HELP_DIR
#define RV_HELP_DIR ""
#endif
#ifndef RV_HELP_RELDIR
// Joined to the program's folder with "/../", so it is relative to the parent of that folder: a
// program in /opt/x/bin looks in /opt/x/share/doc/help.
#define RV_HELP_RELDIR "share/doc/help"
#endif
#ifndef RV_BUILD_HELP_DIR
#define RV_BUILD_HELP_DIR ""
#endif

namespace rv {

namespace {

constexpr Color kStartBackground = rgb(255, 255, 255);

// An empty result means getcwd failed. runCycle stores it as the start directory, and cycleEnd
// then ends the program, as there is no folder to return to.
std::string workingDirectory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? std::string(path) : std::string();
}

// Year first and fixed-width fields make the names sort by time: 5 March 2024, 14:07:09 gives
// "20240305_14.07.09".
std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y%m%d_%H.%M.%S", &local);
    return text;
}

// The rectangle of figures and snapshots: the view without the message bar.
bool saveViewJpeg(Kit& kit, const std::string& path, int fontSize, int quality) {
    // Relative to the working directory, which is the project folder once the confirm screen has
    // passed.
    makeDirectories("./figs");
    // The strip left out at the bottom is the font size plus a third, in integer division: font
    // size 16 drops 16 + 5 = 21 pixel rows.
    const int w = kit.drawWidth(), h = kit.drawHeight() - fontSize - fontSize / 3;
    return kit.saveJpeg(path, 0, 0, w, h, quality);
}

// The interface button of a tile, as the cycle's screens make them.
void makeInterfaceButton(Button& b, const Cycle& c, const char* label) {
    // Assigning a fresh Button drops whatever state an earlier use left in it, so the caller gets
    // just the settings made here.
    b = Button{};
    b.width = b.height = c.buttonSize();
    b.pressOffset = 1;
    b.labelFont = c.fonts[FontId::MonoSmall];
    b.labelFontSize = c.fonts.size(FontId::MonoSmall);
    b.setLabel(label);
}

// A one-shot button: true in the frame it was clicked.
bool clicked(Button& b, Kit& kit, int x, int y, ImageHandle image) {
    return b.update(kit, x, y, image, 0) == 1;
}

}  // namespace

int Cycle::buttonSize() const { return uiSizes(ctx.fontSize).buttonSize; }

std::string windowTitle(const AppContext& ctx, bool withProject) {
    std::string title = ctx.productName + " (" + ctx.version + ")";
    if (withProject)
        title += " | " + ctx.projectPath +
                 (ctx.analysisMode ? " | Analysis Mode" : " | Simulation Mode");
    return title;
}

std::string defaultHelpAddress() { return helpAddressFor(currentExecutable()); }

// Tries three folders in turn and takes the first that holds param_en.html, so an existing folder
// without that page does not count. The program's own folder comes first, which lets a moved
// installation find its own help.
std::string helpAddressFor(const std::string& exe) {
    const std::size_t slash = exe.rfind('/');
    if (slash != std::string::npos) {
        const std::string beside = exe.substr(0, slash) + "/../" RV_HELP_RELDIR;
        char resolved[PATH_MAX];
        // realpath removes the "/../", so the address holds the plain folder:
        // /opt/x/bin/../share/doc/help becomes /opt/x/share/doc/help.
        if (fileExists(beside + "/param_en.html") && realpath(beside.c_str(), resolved))
            return fileAddress(resolved);
    }
    const std::string installed = RV_HELP_DIR;
    if (!installed.empty() && fileExists(installed + "/param_en.html")) return fileAddress(installed);
    const std::string built = RV_BUILD_HELP_DIR;
    if (!built.empty() && fileExists(built + "/param_en.html")) return fileAddress(built);
    // No folder had the page; the configured install folder is returned unchecked, so callers
    // still get an address.
    return fileAddress(installed);
}

bool softwareRenderingChosen(const std::string& path) {
    const std::optional<std::string> text = readFile(path);
    if (!text) return false;
    std::istringstream lines(*text);
    std::string line;
    bool software = false;
    // Blank and malformed lines count towards the ten as well, since n advances before they are
    // skipped.
    for (int n = 0; n < 10 && std::getline(lines, line); ++n) {
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key >> value)) continue;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char above 127 may have.
        for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // A later dx11_use line overrides an earlier one. atoi yields 0 for a word that is not a
        // number, so such a value also selects software rendering.
        if (key == "dx11_use") software = std::atoi(value.c_str()) == 0;
    }
    return software;
}

WindowOptions startWindowOptions(bool softwareRendering) {
    WindowOptions o;
    o.title = kProductName;
    o.width = 640;
    o.height = 320;
    o.resizable = true;
    o.background = rgb(0, 176, 240);
    o.softwareRendering = softwareRendering;
    return o;
}

Desktop::Desktop(MenuKit& kit, CycleScreens& screens, CycleViews& views, Launcher& launcher,
                 DesktopOptions options)
    : kit_(kit), screens_(screens), views_(views), launcher_(launcher), options_(std::move(options)) {
    if (options_.helpAddress.empty()) options_.helpAddress = defaultHelpAddress();
    createImageResources(kit_, images_);
    kit_.setFileDropEnabled(true);
    // The handler captures this, so the Desktop must outlive its registration; the destructor
    // removes it first.
    kit_.setCommandHandler([this](int id) { onMenuCommand(id); });
}

Desktop::~Desktop() {
    kit_.setCommandHandler(nullptr);
    deleteImageResources(kit_, images_);
}

// Callers must release what the cycle does not own and leave their loop on false, since the code
// after windowClosed still has to be correct if that call returns.
bool Desktop::pump() {
    if (kit_.pumpMessages() == PumpResult::Running) return true;
    windowClosed();
    return false;
}

// Runs inside pumpMessages, so it can act in the middle of a screen. It records the choice in
// process_, from which startScreens copies it into the cycle; with no current cycle the dialog is
// skipped but the flags are still set.
void Desktop::onMenuCommand(int id) {
    switch (id) {
        case kMenuNewProject:
            if (cycle_) screens_.saveNewProjectDialog(*cycle_);
            process_.newProject = true;
            process_.analysisMode = false;
            break;
        case kMenuLoadSimulation:
        case kMenuLoadAnalysis:
            if (cycle_) screens_.openInputFileDialog(*cycle_);
            process_.newProject = false;
            // Both load commands share this case and differ in this flag alone.
            process_.analysisMode = id == kMenuLoadAnalysis;
            break;
        case kMenuHelpParameters:
        case kMenuHelpInterface:
        case kMenuHelpExamples:
        case kMenuHelpUpdates:
            // Opened without checking the result, as a browser that cannot start says so itself.
            launcher_.launch(
                helpPageCommand(options_.helpAddress, helpPageName(id, process_.uiJapanese)));
            break;
        default:
            break;
    }
}

// Only Next starts another cycle; the other three ends all give exit code 0, including a relaunch
// that could not start.
int Desktop::run() {
    for (;;) {
        switch (runCycle()) {
            case CycleEnd::Next:
                continue;
            case CycleEnd::Relaunch:
            case CycleEnd::Exit:
            case CycleEnd::WindowClosed:
                return 0;
        }
    }
}

void Desktop::initialiseContext(Cycle& c) {
    AppContext& ctx = c.ctx;
    ctx.keyDebounceMs = 400;
    ctx.screenOpenedMs = kit_.nowMs();
    // The first cycle shows the product name and version.
    if (process_.cycles == 1 && options_.splash) {
        // The menu is loaded after the splash.
        kit_.setMenuShown(false);
        showSplash(kit_, c.fonts, ctx.productName, ctx.version);
        kit_.setMenuShown(true);
    }
    // Must come before the language, font size and window size below, which are all derived from
    // these settings.
    historyFile(HistoryAccess::Read, c.settings);
    const UiLanguage lang = resolveLanguage(c.settings.langFlag, systemIsJapanese());
    ctx.uiJapanese = lang.uiJapanese;
    ctx.menuJapanese = lang.menuJapanese;
    // Keeps a zero or negative size from the settings out of the layout, whose window and button
    // sizes are computed from it.
    ctx.fontSize = std::max(1, c.settings.fontSize);
    const UiSizes sizes = uiSizes(ctx.fontSize);
    kit_.setDrawSize(sizes.startWindowWidth, sizes.startWindowHeight);
    kit_.setResizable(true);
    kit_.setWindowTitle(ctx.productName);
    kit_.setBackgroundColor(kStartBackground);
    kit_.setDrawTarget(0);
    createFonts(kit_, c.fonts, ctx.fontSize, ctx.uiJapanese);
    kit_.setTextInputColors(textInputColorsFromPalette());
}

CycleEnd Desktop::runCycle() {
    // Cycle start: a solver left from the previous cycle went with that cycle's objects.
    kit_.setDrawTarget(0);
    process_.newProject = false;
    process_.analysisMode = false;
    process_.chosenInputFile.clear();
    // Counted before initialiseContext, which shows the splash when the count is 1.
    ++process_.cycles;

    Cycle c(kit_, process_, images_);
    // Points at a local object, so both ways out of this function must set it back to null before
    // the cycle is destroyed.
    cycle_ = &c;
    initialiseContext(c);
    // Copied to the process state because the help commands pick the page language from there.
    process_.uiJapanese = c.ctx.uiJapanese;
    process_.menuJapanese = c.ctx.menuJapanese;
    kit_.setWindowTitle(windowTitle(c.ctx, false));
    // Taken before the confirm screen makes the project folder the working directory; cycleEnd
    // returns to this one.
    process_.startDirectory = workingDirectory();
    screens_.beginCycle(c);
    kit_.menu().reset();
    kit_.menu().setLanguage(c.ctx.menuJapanese);

    CycleEnd end = CycleEnd::Next;
    // Each stage runs only if the one before returned true. A stage that stops early leaves end at
    // Next unless the window was closed, so a cancel goes through cycleEnd and normally leads back
    // to a new start screen.
    if (startScreens(c, end) && boundaryStage(c, end) && domainPreview(c, end))
        end = runStage(c);
    // A closed window still releases the cycle's objects, but skips the return to the start
    // directory and the relaunch.
    if (end == CycleEnd::WindowClosed) {
        tidyRun(c);
        cycle_ = nullptr;
        return end;
    }
    end = cycleEnd(c);
    cycle_ = nullptr;
    return end;
}

// Answer 1 changes no flags here, so the mode is the one a menu command set, or a simulation of an
// existing project after the reset in runCycle.
bool Desktop::startScreens(Cycle& c, CycleEnd& end) {
    for (;;) {
        const int r = screens_.startScreen(c);
        if (r == 2) {
            // A cancelled dialog shows the start screen again and leaves the flags untouched.
            if (screens_.saveNewProjectDialog(c) != 0) continue;
            process_.newProject = true;
            process_.analysisMode = false;
        } else if (r == 3 || r == 4) {
            if (screens_.openInputFileDialog(c) != 0) continue;
            process_.newProject = false;
            process_.analysisMode = r == 4;
        } else if (r == -1) {
            end = CycleEnd::Next;
            return false;
        }
        break;
    }
    c.ctx.screenOpenedMs = kit_.nowMs();
    // The project is settled from here on, so the menu may no longer change it while the cycle
    // runs.
    for (int id : {kMenuNewProject, kMenuLoadSimulation, kMenuLoadAnalysis})
        kit_.menu().enableItem(id, false);

    c.newProject = process_.newProject;
    c.ctx.analysisMode = process_.analysisMode;
    if (c.newProject && screens_.sourceScreen(c) != 1) return false;
    if (screens_.confirmScreen(c) != 1) return false;

    // Written after the confirm screen, which fills in the project path. The start directory is
    // passed because the working directory is now the project folder.
    historyFile(HistoryAccess::Write, c.settings, process_.startDirectory);
    kit_.setWindowTitle(windowTitle(c.ctx, true));

    // A new project without copied input files gets the default parameter file before the
    // editor reads it.
    if (c.newProject && !c.inputFilesCopied) {
        writeNewProjectParamFile(0, c.ctx.uiJapanese);
        kit_.waitMs(1000);
    }
    screens_.createParameterEditor(c);
    return screens_.parameterEditor(c) == 1;
}

void Desktop::setSimulationWindow(Cycle& c) {
    const CaseParameters& cs = c.ctx.caseParams;
    int x = 0, y = 0;
    kit_.windowPosition(x, y);
    // The old size is read before setDrawSize because the new position needs it. With x = 100, an
    // old width of 800 and a new one of 1000, x becomes 100 + 400 - 500 = 0, and the centre stays
    // at 500.
    const int oldW = kit_.drawWidth(), oldH = kit_.drawHeight();
    // A width or height of zero or less in the case keeps the present one.
    const int w = cs.windowWidth > 0 ? cs.windowWidth : oldW;
    const int h = cs.windowHeight > 0 ? cs.windowHeight : oldH;
    kit_.setDrawSize(w, h);
    // The centre stays where the previous screen's centre was.
    kit_.setWindowPosition(x + oldW / 2 - w / 2, y + oldH / 2 - h / 2);
    kit_.setDrawTarget(0);
    kit_.present();
    kit_.clear();
    createFonts(kit_, c.fonts, c.ctx.fontSize, c.ctx.uiJapanese);
}

// Repeats the bitmap review until it is accepted or cancelled. Every pass that is not cancelled
// builds a solver and sets up the scene; after a 3D preview both the solver and its views are
// dropped, and the next pass builds them anew.
bool Desktop::boundaryStage(Cycle& c, CycleEnd& end) {
    CaseParameters& cs = c.ctx.caseParams;
    c.boundary = createBoundaryData(cs);
    views_.createScene(c);
    prepareLogs(cs, c.ctx.viz, c.ctx.logs);

    for (;;) {
        // Cleared on each pass, so that a preview asked for earlier does not make an accepted
        // review skip buildBoundary.
        c.preview3d = false;
        const int r = screens_.runBoundaryReview(c);
        // Done before the scene is set up, so that setUpScene already finds the final window size.
        if (r == 1) setSimulationWindow(c);
        if (r == -1) return false;
        if (!c.preview3d) buildBoundary(cs, c.bitmaps, *c.boundary);
        c.solver = constructSolver(cs, *c.boundary);
        c.fields = takeFieldViews(*c.solver, cs);
        views_.setUpScene(c);
        if (r == 1) return true;

        // The 3D view of the bitmaps while the left button stays down.
        const int w = kit_.drawWidth(), h = kit_.drawHeight();
        // The scene goes to this surface first and is then copied to the screen, with the message
        // bar drawn over its bottom edge.
        const ImageHandle surface = kit_.createSurface(w, h);
        InputState input;
        const int f = c.ctx.fontSize;
        const int bar = uiSizes(f).messageBarHeight;
        char message[1024];
        std::snprintf(message, sizeof message, uiText(50, c.ctx.uiJapanese ? 1 : 0),
                      c.reviewBitmapName.c_str());
        while (kit_.mouseDown(MouseButton::Left)) {
            // Equal start and end times make the step time zero, as no solver step is run here.
            c.ctx.stepStartMs = c.ctx.stepEndMs = kit_.nowMs();
            readInput(kit_, c.ctx, input);
            controlTimeStep(c.ctx, *c.solver);
            kit_.setDrawTarget(surface);
            kit_.clear();
            views_.drawScene(c, kDrawBoundaryPreview);
            kit_.setDrawTarget(0);
            kit_.drawImage(0, 0, surface);
            kit_.drawBox(0, h - bar, w, h, cycleColors().messageBar, Fill::Solid);
            kit_.drawText(f / 2, h - bar, message, palette::kMessageText, c.fonts[FontId::Text]);
            kit_.present();
            kit_.clear();
            kit_.waitMs(c.ctx.frameWaitMs);
            if (!pump()) {
                // The surface belongs to this function and not to the cycle, so tidyRun would not
                // free it.
                kit_.deleteImage(surface);
                end = CycleEnd::WindowClosed;
                return false;
            }
        }
        kit_.deleteImage(surface);
        // The views were taken from the solver, so they are cleared before it is destroyed.
        c.fields = {};
        c.solver.reset();
    }
}

bool Desktop::domainPreview(Cycle& c, CycleEnd& end) {
    AppContext& ctx = c.ctx;
    CaseParameters& cs = ctx.caseParams;
    c.sidePanel = std::make_unique<SidePanel>();
    SidePanel& panel = *c.sidePanel;
    panel.create(kit_, sidePanelResources(c));
    writeBmpTxt(c.bitmaps.colors);
    vizFile(cs, ctx.viz, 1);

    const int b = c.buttonSize(), g = ctx.fontSize / 3, f = ctx.fontSize;
    Button cancel, proceed, rotX, rotY, rotZ, centering;
    makeInterfaceButton(cancel, c, "Cancel");
    makeInterfaceButton(proceed, c, "Proceed");
    makeInterfaceButton(rotX, c, "Rot STL");
    makeInterfaceButton(rotY, c, "Rot STL");
    makeInterfaceButton(rotZ, c, "Rot STL");
    makeInterfaceButton(centering, c, "Centering");
    RadioGroup unit;
    static constexpr const char* kUnits[5] = {"m", "cm", "mm", "inch", "feet"};
    unit.setup(5, c.fonts.size(FontId::MonoSmall), c.fonts[FontId::MonoSmall]);
    for (int i = 0; i < 5; ++i) unit.setLabel(i, kUnits[i]);
    unit.radius = f / 3;
    unit.gap = f / 2;
    // Keeps the index within the five labels: a unitSTL of 7 selects 4, "feet".
    unit.selected = std::clamp(cs.unitSTL, 0, 4);

    InputState input;
    ctx.screenOpenedMs = kit_.nowMs();
    StlModel& stl = c.boundary->surfaces[kBcStl];
    // Decides once, before the loop, whether the STL controls exist; an STL without facets counts
    // as none.
    const bool hasStl = cs.stlLoaded && stl.count() > 0;
    for (;;) {
        const int W = kit_.drawWidth(), H = kit_.drawHeight();
        const int rowY = static_cast<int>(H - 1.8 * b);
        ctx.stepStartMs = ctx.stepEndMs = kit_.nowMs();
        readInput(kit_, ctx, input);
        // ENTER and ESC are read directly here; the reader's run flags do not apply.
        ctx.terminatePending = false;
        controlTimeStep(ctx, *c.solver);
        views_.drawScene(c, kDrawDomainPreview);
        if (hasStl) {
            std::array<double, 3> move = views_.takeStlMove(c);
            if (move[0] != 0 || move[1] != 0 || move[2] != 0) {
                // The z displacement changes sign between the view and the model: a drag of 0.1 m
                // in z moves the STL by -0.1 m.
                move[2] = -move[2];
                moveStl(cs, stl, move[0], move[1], move[2]);
            }
        }
        panel.run(kit_, ctx);
        if (hasStl) {
            // Same x as the leftmost rotation button, so the unit row starts above it.
            unit.firstX = static_cast<int>(W - 5.8 * b - 5 * g);
            unit.rowY = static_cast<int>(H - 1.8 * b - 2 * g - f);
            const int chosen = unit.update(kit_);
            // Compared with the clamped value, so a unitSTL outside 0 to 4 does not count as a
            // change until the user picks another unit.
            if (chosen != std::clamp(cs.unitSTL, 0, 4)) changeStlUnit(cs, stl, chosen);
        }
        // Clearing the flag after saving gives one picture per request.
        if (ctx.snapshotRequest) {
            saveViewJpeg(kit_, snapshotPath(ctx.currentStep, localTimeText()), f, kFigureQuality);
            ctx.snapshotRequest = false;
        }
        bool proceedNow = false, cancelNow = false;
        // Tiles are b wide and placed from the right edge. With W = 1280, b = 60 and g = 5, Cancel
        // starts at 1112 and Proceed at 1177, which leaves a gap of g between them.
        if (clicked(cancel, kit_, static_cast<int>(W - 2.8 * b), rowY, images_.buttonTiles[kTileCancel]))
            cancelNow = true;
        if (clicked(proceed, kit_, static_cast<int>(W - 1.8 * b + g), rowY,
                    images_.buttonTiles[kTileProceed]))
            proceedNow = true;
        if (hasStl) {
            if (clicked(rotZ, kit_, static_cast<int>(W - 3.8 * b - 3 * g), rowY,
                        images_.buttonTiles[kTileRotateZ]))
                rotateStlQuarter(cs, stl, 2);
            if (clicked(rotY, kit_, static_cast<int>(W - 4.8 * b - 4 * g), rowY,
                        images_.buttonTiles[kTileRotateY]))
                rotateStlQuarter(cs, stl, 1);
            if (clicked(rotX, kit_, static_cast<int>(W - 5.8 * b - 5 * g), rowY,
                        images_.buttonTiles[kTileRotateX]))
                rotateStlQuarter(cs, stl, 0);
            if (clicked(centering, kit_, static_cast<int>(W - 6.8 * b - 6 * g), rowY,
                        images_.buttonTiles[kTileCentering]))
                centreStl(cs, stl);
        }
        // The delay keeps an Enter still held from the previous screen from passing this one at
        // once; with the default of 400 ms it counts from 400 ms after the preview opened.
        const bool enter = (kit_.keyDown(Key::Enter) || kit_.keyDown(Key::KeypadEnter)) &&
                           kit_.nowMs() - ctx.screenOpenedMs >= ctx.keyDebounceMs;
        const bool escape = kit_.keyDown(Key::Escape);
        kit_.present();
        kit_.clear();
        kit_.waitMs(ctx.frameWaitMs);
        // Pumped before the keys and buttons are acted on, so closing the window wins over them in
        // the same frame.
        if (!pump()) {
            end = CycleEnd::WindowClosed;
            return false;
        }
        // ENTER before ESC; of the buttons ESC beats "Proceed", which beats "Cancel".
        if (enter) break;
        if (escape || (cancelNow && !proceedNow)) return false;
        if (proceedNow) break;
    }
    // In analysis mode the parameter rows keep the placement they were read with.
    if (!ctx.analysisMode) updateStlPlacement(c.rows, cs, ctx.uiJapanese);
    // Follows the loop because the cells must be classified against the final position, rotation
    // and unit of the STL.
    classifyCells(*c.boundary, cs, ctx.viz);
    return true;
}

CycleEnd Desktop::runStage(Cycle& c) {
    makeDirectories("./dump");
    DesktopFrontEnd frontEnd(c, views_);
    const RunResult result =
        runFrames(c.ctx, *c.boundary, *c.solver, c.fields, frontEnd);
    if (result.end == RunEnd::WindowClosed) {
        windowClosed();
        return CycleEnd::WindowClosed;
    }
    // Combined with "or", so a request already recorded in the process state is not lost. cycleEnd
    // repeats this for cycles that stopped before the run.
    process_.restartRequested = process_.restartRequested || c.ctx.restartRequested;
    return CycleEnd::Next;
}

// Releases users before what they use: views before the solver, solver before the boundary data.
// It also runs after a cycle that stopped at the start screen, so destroyScene and endCycle must
// cope with a scene or screens that were never created.
void Desktop::tidyRun(Cycle& c) {
    c.sidePanel.reset();
    views_.destroyScene(c);
    c.fields = {};
    c.solver.reset();
    c.boundary.reset();
    screens_.endCycle(c);
    deleteFonts(kit_, c.fonts);
}

CycleEnd Desktop::cycleEnd(Cycle& c) {
    process_.restartRequested = process_.restartRequested || c.ctx.restartRequested;
    // Comes before the directory change, so the cycle's objects are released while the project
    // folder is still the working directory.
    tidyRun(c);
    if (process_.startDirectory.empty()) return CycleEnd::Exit;
    if (chdir(process_.startDirectory.c_str()) != 0) return CycleEnd::Exit;
    if (!process_.restartRequested) return CycleEnd::Next;
    // A fresh copy of the program with the graphics choice of .history.
    const bool software = fileExists(historyPath("")) ? softwareRenderingChosen(historyPath(""))
                                                      : !c.settings.dx11_use;
    // The error code is kept for relaunchError(); the cycle ends with Relaunch whether or not the
    // new program started.
    relaunchError_ = launcher_.launch(relaunchCommand(currentExecutable(), software));
    return CycleEnd::Relaunch;
}

}  // namespace rv
