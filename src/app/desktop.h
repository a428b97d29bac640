// The desktop program's run driver: program start (window settings, splash, title, the graphics
// choice of .history), then cycles (start screen, file dialogs, project screens, .history,
// parameter editor, boundary data and scene, logs, bitmap review, boundary construction,
// solver, scene set-up, side panel, bmp.txt and viz.txt, the domain preview with its STL
// buttons, the STL placement written back, classification, and the run or analysis through the
// same runFrames the batch uses), each ended by returning to the start directory, and the
// relaunch when the graphics choice changed. Closing the window ends the process at once with
// exit code 0 (windowClosed of the widgets) from any loop.
//
// The screens before the run and the views are reached through CycleScreens and CycleViews, so
// the cycle is the same with the real screens and with the stand-ins of the tests.
// Depends on the run loop, the case, boundary, solver and output libraries, the widgets, the
// menu bar, the input reader and the side panel.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/fonts.h"
#include "app/images.h"
#include "app/launcher.h"
#include "app/menu_bar.h"
#include "boundary/bc_colors.h"
#include "boundary/boundary_data.h"
#include "case/history_file.h"
#include "case/param_table.h"
#include "kit/kit.h"
#include "output/field_views.h"
#include "solver/solver.h"
#include "view/side_panel.h"

namespace rv {

// State of the process that outlives cycles and that the menu commands read and write.
struct ProcessState {
    std::string startDirectory;   // working directory at cycle start; "" ends the program
    std::string chosenInputFile;  // the file chosen with a menu file dialog, cleared every cycle
    bool newProject = false;
    bool analysisMode = false;
    bool uiJapanese = false;
    bool menuJapanese = false;
    bool restartRequested = false;
    int cycles = 0;  // cycles started so far (the first shows the splash)
};

// One cycle's objects: the context, the settings of .history, fonts, the parameter rows, the
// reviewed bitmaps, the boundary data, the solver and its field views.
struct Cycle {
    Cycle(Kit& kit, ProcessState& process, ImageResources& images)
        : kit(kit), process(process), images(images) {}
    Kit& kit;
    ProcessState& process;
    ImageResources& images;

    AppContext ctx;
    AppSettings settings;
    AppFonts fonts;
    bool newProject = false;
    bool inputFilesCopied = false;  // a new project took its input files from another one

    std::vector<ParameterEntry> rows;  // param.txt as the parameter editor holds it
    BoundaryImages bitmaps;            // what the bitmap review produced
    bool preview3d = false;            // the review only asked for the 3D view of a bitmap
    std::string reviewBitmapName;      // the bitmap being loaded (boundary-preview message)
    ImageHandle reviewImage = 0;       // its picture for the 3D view (owned by the screens)
    int reviewPlaneKind = 0;           // 0 XY, 1 YZ, 2 ZX
    std::unique_ptr<BoundaryData> boundary;
    std::unique_ptr<solverCommon> solver;
    FieldViews fields{};
    // Made for the domain preview and kept for the run.
    std::unique_ptr<SidePanel> sidePanel;

    int buttonSize() const;
};

// The screens before the run. Codes as the screens return them.
class CycleScreens {
public:
    virtual ~CycleScreens() = default;
    // Creates the start-screen object of the cycle.
    virtual void beginCycle(Cycle& c) { (void)c; }
    // 1 proceed, 2 create a new project, 3 load in simulation mode, 4 load in analysis mode,
    // -1 start the cycle again.
    virtual int startScreen(Cycle& c) = 0;
    // 0 a file was chosen (process.chosenInputFile), -1 cancelled.
    virtual int saveNewProjectDialog(Cycle& c) = 0;
    virtual int openInputFileDialog(Cycle& c) = 0;
    // New projects: the source-files screen. 1 proceed.
    virtual int sourceScreen(Cycle& c) = 0;
    // The project check and creation screen: 1 proceed, with the project folder the working
    // directory, ctx.projectPath and settings.absProjPath set.
    virtual int confirmScreen(Cycle& c) = 0;
    // Creates the parameter-editor object (reads input/param.txt into c.rows).
    virtual void createParameterEditor(Cycle& c) = 0;
    // 1 proceed, with ctx.caseParams and ctx.viz derived from the rows (and viz.txt).
    virtual int parameterEditor(Cycle& c) = 0;
    // 1 all images accepted, 0 show the 3D preview (c.preview3d set), -1 cancel. Fills
    // c.bitmaps and c.boundary->colorPresent.
    virtual int runBoundaryReview(Cycle& c) = 0;
    // Destroys the screen objects of the cycle.
    virtual void endCycle(Cycle& c) { (void)c; }
};

// The views of a run: the scene (with its status line and readouts) for the three drawing modes.
class CycleViews {
public:
    virtual ~CycleViews() = default;
    virtual void createScene(Cycle& c) = 0;
    // After the solver exists: the scene set up for the case.
    virtual void setUpScene(Cycle& c) = 0;
    // Draws the scene: kDrawBoundaryPreview, kDrawDomainPreview or kDrawRun (status line and
    // readouts included).
    virtual void drawScene(Cycle& c, int mode) = 0;
    // The STL displacement the drag handles asked for since the last call (m, x y z).
    virtual std::array<double, 3> takeStlMove(Cycle& c) {
        (void)c;
        return {0, 0, 0};
    }
    // Whether the scene's status line keeps ctx.avgStepMs (else the front end keeps it).
    virtual bool keepsStepAverage() const { return false; }
    // Whether the scene shows the termination question itself (else the front end does).
    virtual bool drawsTerminationQuestion() const { return false; }
    virtual void destroyScene(Cycle& c) = 0;
};

// Settings of the desktop program outside .history.
struct DesktopOptions {
    // Where the help pages are: "file://<installed folder>" by default.
    std::string helpAddress;
    // Milliseconds of the splash; the default wait follows the interface's debounce.
    bool splash = true;
};

// How a cycle ended.
enum class CycleEnd { Next, Relaunch, Exit, WindowClosed };

class Desktop {
public:
    Desktop(MenuKit& kit, CycleScreens& screens, CycleViews& views, Launcher& launcher,
            DesktopOptions options = {});
    ~Desktop();

    // Runs cycles until the program ends; the process exit code (0).
    int run();
    // One cycle, from cycle start to cycle end (and the relaunch).
    CycleEnd runCycle();

    ProcessState& process() { return process_; }
    // The current cycle (null between cycles): the menu commands act on it.
    Cycle* cycle() { return cycle_; }
    // Relaunch error code of the last relaunch (0 when it started).
    int relaunchError() const { return relaunchError_; }

    // A menu command (the menu kit calls this during message pumping).
    void onMenuCommand(int id);

private:
    void initialiseContext(Cycle& c);
    // The loops of the cycle; false when the cycle ends early.
    bool startScreens(Cycle& c, CycleEnd& end);
    bool boundaryStage(Cycle& c, CycleEnd& end);
    bool domainPreview(Cycle& c, CycleEnd& end);
    CycleEnd runStage(Cycle& c);
    CycleEnd cycleEnd(Cycle& c);
    void setSimulationWindow(Cycle& c);
    void tidyRun(Cycle& c);
    // Pumps messages; false (after the window-closed action) when the window is gone.
    bool pump();

    MenuKit& kit_;
    CycleScreens& screens_;
    CycleViews& views_;
    Launcher& launcher_;
    DesktopOptions options_;
    ProcessState process_;
    ImageResources images_;
    Cycle* cycle_ = nullptr;
    int relaunchError_ = 0;
};

// The title of the window: "Rheovantic+ (2025R1.0)", and with a project
// "Rheovantic+ (2025R1.0) | <path> | Simulation Mode" (or "Analysis Mode").
std::string windowTitle(const AppContext& ctx, bool withProject);

// The default help address: the help folder installed beside the program (<prefix>/bin/rvx ->
// <prefix>/<docdir>/help), else the configured install folder, else the one in the build tree.
std::string defaultHelpAddress();
// The same for a program at `executable`.
std::string helpAddressFor(const std::string& executable);

// Whether .history (at `path`) chooses the software back end: at most ten lines of two words
// are read, and only dx11_use 0 does (a missing file or key keeps the hardware back end).
bool softwareRenderingChosen(const std::string& path);

// The window of program start: 640 x 320, resizable, title "Rheovantic+", sky-blue background,
// the software rasterizer when .history chooses it.
WindowOptions startWindowOptions(bool softwareRendering);

}  // namespace rv
