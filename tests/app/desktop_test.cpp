// The desktop cycle over the scripted kit, with simple stand-ins for the screens before the run
// and for the scene: a whole cycle on a copy of the cavity example, paging through dumps in the
// analysis mode, closing the window mid-run, and the relaunch after the graphics choice changed.
#include "app/desktop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>

#include "app/desktop_front_end.h"
#include "app/run_driver.h"
#include "app/ui_text.h"
#include "base/files.h"
#include "boundary/domain_3d.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "kit/kit_scripted.h"
#include "output/dump.h"
#include "ui/dialog_box.h"
#include "desktop_stand_ins.h"
#include "scripted_input_kit.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
using namespace rv::test;

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        previous_ = fs::current_path();
        // A death test's child runs the test again in a new process: it takes the parent's
        // folder, so the parent sees what the child wrote.
        const char* inherited = std::getenv("RV_DESKTOP_TEST_DIR");
        start_ = inherited ? fs::path(inherited)
                           : fs::temp_directory_path() / ("rv_desktop_" + std::string(info->name()) +
                                                          "_" + std::to_string(getpid()));
        setenv("RV_DESKTOP_TEST_DIR", start_.c_str(), 1);
        fs::remove_all(start_);
        fs::create_directories(start_);
        project_ = start_ / "cavity";
        fs::copy(fs::path(RV_SOURCE_DIR) / "examples/cavity2d", project_, fs::copy_options::recursive);
        setParameters(project_, {{"parallel", "0"}, {"nx", "48"}, {"ny", "48"}, {"latts", "200"},
                                 {"nfile", "10"}, {"nfig", "0"}});
        std::ofstream(start_ / ".history") << "fontSize 16\nlangFlag 1\nabsProjPath "
                                           << project_.string() << "/\ndx11_use 1\n";
        fs::current_path(start_);
        setWindowClosedAction([] { throw StopCycles{}; });
    }
    void TearDown() override {
        setWindowClosedAction([] { std::exit(0); });
        unsetenv("RV_DESKTOP_TEST_DIR");
        fs::current_path(previous_);
        fs::remove_all(start_);
    }
    bool dumpAt(int step) const {
        char name[16];
        std::snprintf(name, sizeof name, "%08d", step);
        return fs::exists(project_ / "dump" / name / "info.txt");
    }
    std::string rawOf(int step, const char* file) const {
        char name[16];
        std::snprintf(name, sizeof name, "%08d", step);
        return readFile((project_ / "dump" / name / file).string()).value_or("");
    }

    // The frames up to and including the domain preview's ENTER (ENTER counts only 400 ms
    // after the preview opened; the splash and the wait of a new project use virtual time).
    static std::vector<InputFrame> throughPreview() {
        std::vector<InputFrame> f = idle(40);
        f.push_back(key(Key::Enter));
        return f;
    }

    fs::path previous_, start_, project_;
    StandInScreens screens_;
    StandInViews views_;
    RecordingLauncher launcher_;
};

// Where the termination question's OK button is, laid out as the run lays it out.
std::pair<int, int> okButtonCentre(Cycle& c) {
    DialogBox probe;
    setUpTerminationQuestion(probe, c.kit, c);
    probe.measure(c.kit, uiText(43, 0));
    for (const DialogBox::ButtonPlace& p : probe.buttonPlaces())
        if (p.result == 1) return {p.x + DialogBox::kButtonSize / 2, probe.buttonRowY + DialogBox::kButtonSize / 2};
    return {-1, -1};
}

TEST_F(DesktopTest, WholeCycleRunsThirtyFramesEndsOnOkAndStartsTheNextCycle) {
    std::vector<InputFrame> frames = throughPreview();
    append(frames, idle(30));
    frames.push_back(key(Key::Escape));
    ScriptedKit kit(864, 448, frames);
    MenuKit menuKit(kit);
    bool answered = false;
    std::string runTitle;
    views_.onRunFrame = [&](Cycle& c) {
        runTitle = kit.windowTitle();
        // The question is on screen: move to OK, press and release it there.
        if (c.ctx.terminatePending && !answered) {
            answered = true;
            const auto [x, y] = okButtonCentre(c);
            kit.appendFrames({InputFrame::mouse(x, y), InputFrame::mouse(x, y, kLeftButton),
                              InputFrame::mouse(x, y), InputFrame::mouse(x, y)});
            kit.appendFrames(idle(5));
        }
    };
    screens_.onStart = [&](Cycle&) {
        if (screens_.starts == 2) throw StopCycles{};
        return 1;  // the previous project of .history
    };
    Desktop desktop(menuKit, screens_, views_, launcher_);
    EXPECT_THROW(desktop.run(), StopCycles);

    EXPECT_EQ(screens_.starts, 2);  // the next cycle's start screen came up
    EXPECT_EQ(screens_.editors, 1);
    EXPECT_EQ(runTitle, "Rheovantic+ (2025R1.0) | " + project_.string() + "/ | Simulation Mode");
    EXPECT_EQ(kit.windowTitle(), "Rheovantic+ (2025R1.0)");
    EXPECT_EQ(fs::current_path(), start_);  // back in the start directory
    // 30 advancing frames (steps 0 … 29), then the held frames of the question at step 30.
    ASSERT_GE(views_.runSteps.size(), 31u);
    for (int s = 0; s < 30; ++s) ASSERT_EQ(views_.runSteps[s], s);
    for (std::size_t i = 30; i < views_.runSteps.size(); ++i) EXPECT_EQ(views_.runSteps[i], 30);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(dumpAt(0) && dumpAt(10) && dumpAt(20));
    EXPECT_FALSE(dumpAt(30));
    EXPECT_TRUE(fs::exists(project_ / "input/viz.txt"));
    EXPECT_TRUE(fs::exists(project_ / "input/bmp.txt"));
    // The preview drew in mode 0 before the run.
    ASSERT_FALSE(views_.modes.empty());
    EXPECT_EQ(views_.modes.front(), kDrawDomainPreview);

    // The dumps are the batch's: the same case run by the shared loop without a screen.
    const std::string u20 = rawOf(20, "ufld.raw"), p20 = rawOf(20, "pfld.raw");
    ASSERT_FALSE(u20.empty());
    fs::remove_all(project_ / "dump");
    fs::current_path(project_);
    {
        std::vector<ParameterEntry> rows;
        readParamFile(rows, false);
        AppContext ctx;
        CaseSetupOptions options;
        options.maxThreads = 1;
        ASSERT_EQ(deriveCase(rows, ctx.caseParams, ctx.viz, options), 1);
        ctx.caseParams.latts = 20;
        BoundaryImages images;
        std::unique_ptr<BoundaryData> bd = buildProjectBoundary(ctx.caseParams, images);
        prepareLogs(ctx.caseParams, ctx.viz, ctx.logs);
        auto solver = constructSolver(ctx.caseParams, *bd);
        FieldViews fields = takeFieldViews(*solver, ctx.caseParams);
        classifyCells(*bd, ctx.caseParams, ctx.viz);
        makeDirectories("./dump");
        RunFrontEnd batch;
        runFrames(ctx, *bd, *solver, fields, batch);
    }
    fs::current_path(start_);
    EXPECT_EQ(rawOf(20, "ufld.raw"), u20);
    EXPECT_EQ(rawOf(20, "pfld.raw"), p20);
}

TEST_F(DesktopTest, AnalysisModePagesThroughTheStoredDumps) {
    // Dumps at 0, 10 and 20 of a case whose last step is 20.
    setParameters(project_, {{"latts", "20"}});
    {
        std::vector<InputFrame> frames = throughPreview();
        append(frames, idle(40));
        ScriptedKit kit(864, 448, frames);
        MenuKit menuKit(kit);
        screens_.onStart = [&](Cycle&) {
            if (screens_.starts == 2) throw StopCycles{};
            return 1;
        };
        Desktop desktop(menuKit, screens_, views_, launcher_);
        EXPECT_THROW(desktop.run(), StopCycles);
        ASSERT_TRUE(dumpAt(0) && dumpAt(10) && dumpAt(20));
    }
    // Load in analysis mode: newest first, LEFT twice, RIGHT once, then ESC and Q.
    StandInScreens screens;
    StandInViews views;
    screens.dialogFile = (project_ / "input/param.txt").string();
    screens.onStart = [&](Cycle&) {
        if (screens.starts == 2) throw StopCycles{};
        return 4;
    };
    std::vector<InputFrame> frames = throughPreview();
    append(frames, idle(5));
    for (Key k : {Key::Left, Key::Left, Key::Right}) {
        frames.push_back(key(k));
        append(frames, idle(5));
    }
    frames.push_back(key(Key::Escape));
    append(frames, idle(2));
    frames.push_back(key(Key::Q));
    append(frames, idle(5));
    ScriptedKit kit(864, 448, frames);
    MenuKit menuKit(kit);
    Desktop desktop(menuKit, screens, views, launcher_);
    const auto u10 = rawOf(10, "ufld.raw");
    EXPECT_THROW(desktop.run(), StopCycles);

    // The steps shown, without repeats: 20, 10, 0, 10.
    std::vector<int> shown;
    for (int s : views.runSteps)
        if (shown.empty() || shown.back() != s) shown.push_back(s);
    EXPECT_EQ(shown, (std::vector<int>{20, 10, 0, 10}));
    // Nothing was computed or written in the analysis mode.
    EXPECT_EQ(rawOf(10, "ufld.raw"), u10);
    EXPECT_FALSE(dumpAt(30));
}

TEST_F(DesktopTest, ClosingTheWindowMidRunExitsWithZeroAndSavesNothingMore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setWindowClosedAction([] { std::exit(0); });
    EXPECT_EXIT(
        {
            // The script ends after 15 run frames: the window is gone.
            std::vector<InputFrame> frames = throughPreview();
            append(frames, idle(15));
            ScriptedKit kit(864, 448, frames);
            MenuKit menuKit(kit);
            Desktop desktop(menuKit, screens_, views_, launcher_);
            desktop.run();
            std::exit(3);  // not reached: closing ends the process at once
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(dumpAt(0));
    EXPECT_TRUE(dumpAt(10));
    EXPECT_FALSE(dumpAt(20));
    // .history was written at the start of the cycle with the project; nothing after.
    EXPECT_TRUE(fs::exists(start_ / ".history"));
}

TEST_F(DesktopTest, SwitchingToTheSoftwareChoiceRelaunchesTheProgramWithoutAShell) {
    ScriptedKit kit(864, 448, idle(20));
    MenuKit menuKit(kit);
    screens_.onStart = [&](Cycle& c) {
        // The settings bar's DX9: stored, then the cycle starts again.
        c.settings.dx11_use = false;
        historyFile(HistoryAccess::Write, c.settings);
        c.ctx.restartRequested = true;
        return -1;
    };
    Desktop desktop(menuKit, screens_, views_, launcher_);
    EXPECT_EQ(desktop.run(), 0);
    EXPECT_EQ(screens_.starts, 1);
    ASSERT_EQ(launcher_.commands.size(), 1u);
    const LaunchCommand& c = launcher_.commands[0];
    EXPECT_EQ(c.program, "/proc/self/exe");
    EXPECT_FALSE(c.searchPath);
    ASSERT_EQ(c.argv.size(), 1u);
    EXPECT_EQ(c.argv[0], currentExecutable());
    ASSERT_EQ(c.setEnv.size(), 1u);
    EXPECT_EQ(c.setEnv[0].first, kSoftwareGlVariable);
    EXPECT_EQ(c.setEnv[0].second, "1");
    EXPECT_EQ(fs::current_path(), start_);

    // And back to the hardware choice: the variable is removed from the new copy's environment.
    RecordingLauncher back;
    ScriptedKit kit2(864, 448, idle(20));
    MenuKit menuKit2(kit2);
    StandInScreens screens;
    screens.onStart = [&](Cycle& cycle) {
        cycle.settings.dx11_use = true;
        historyFile(HistoryAccess::Write, cycle.settings);
        cycle.ctx.restartRequested = true;
        return -1;
    };
    Desktop desktop2(menuKit2, screens, views_, back);
    desktop2.run();
    ASSERT_EQ(back.commands.size(), 1u);
    EXPECT_TRUE(back.commands[0].setEnv.empty());
    const std::vector<std::string> env = commandEnvironment(
        back.commands[0], {"HOME=/home/u", std::string(kSoftwareGlVariable) + "=1"});
    EXPECT_EQ(env, std::vector<std::string>{"HOME=/home/u"});
}

TEST_F(DesktopTest, MenuCommandsDuringTheStartScreenSetTheProjectFlags) {
    // While the start screen runs, File > Create New Project chooses a folder; the start screen
    // then returns 1 and the cycle goes on with a new project (source screen, default param.txt).
    ScriptedKit kit(864, 448, idle(2));
    MenuKit menuKit(kit);
    const fs::path fresh = start_ / "fresh";
    fs::create_directories(fresh / "input");
    screens_.dialogFile = (fresh / "input/param.txt").string();
    int sourceScreens = 0;
    struct CountingScreens : StandInScreens {
        int* sources = nullptr;
        int sourceScreen(Cycle&) override { return ++*sources, 1; }
        int parameterEditor(Cycle&) override { throw StopCycles{}; }
    } screens;
    screens.sources = &sourceScreens;
    screens.dialogFile = screens_.dialogFile;
    Desktop* running = nullptr;
    screens.onStart = [&](Cycle&) {
        running->onMenuCommand(kMenuNewProject);
        return 1;
    };
    Desktop desktop(menuKit, screens, views_, launcher_);
    running = &desktop;
    EXPECT_THROW(desktop.run(), StopCycles);
    EXPECT_EQ(sourceScreens, 1);
    EXPECT_TRUE(desktop.process().newProject);
    EXPECT_TRUE(fs::exists(fresh / "input/param.txt"));  // the new project's default file
    EXPECT_FALSE(menuKit.menu().itemEnabled(kMenuNewProject));  // disabled for the cycle
}

TEST_F(DesktopTest, HelpPagesOpenWithXdgOpenInTheWindowLanguage) {
    ScriptedKit kit(864, 448, idle(2));
    MenuKit menuKit(kit);
    DesktopOptions options;
    options.helpAddress = "file:///usr/share/doc/rvx/help";
    Desktop desktop(menuKit, screens_, views_, launcher_, options);
    desktop.process().uiJapanese = true;
    desktop.onMenuCommand(kMenuHelpParameters);
    desktop.process().uiJapanese = false;
    desktop.onMenuCommand(kMenuHelpExamples);
    ASSERT_EQ(launcher_.commands.size(), 2u);
    EXPECT_EQ(launcher_.commands[0].program, "xdg-open");
    EXPECT_TRUE(launcher_.commands[0].searchPath);
    EXPECT_EQ(launcher_.commands[0].argv,
              (std::vector<std::string>{"xdg-open", "file:///usr/share/doc/rvx/help/param.html"}));
    EXPECT_EQ(launcher_.commands[1].argv[1], "file:///usr/share/doc/rvx/help/examples_top_en.html");
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

TEST(DesktopStart, GraphicsChoiceOfHistory) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("rv_history_" + std::to_string(getpid()))).string();
    struct Case {
        const char* text;
        bool software;
    };
    const Case cases[] = {
        {"fontSize 16\ndx11_use 0\n", true},
        {"DX11_USE 0\n", true},
        {"dx11_use 1\n", false},
        {"fontSize 16\nlangFlag 1\n", false},
        // Only the first ten lines are read.
        {"a 1\nb 1\nc 1\nd 1\ne 1\nf 1\ng 1\nh 1\ni 1\nj 1\ndx11_use 0\n", false},
    };
    for (const Case& c : cases) {
        std::ofstream(path) << c.text;
        EXPECT_EQ(softwareRenderingChosen(path), c.software) << c.text;
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(softwareRenderingChosen(path));  // no file: the hardware back end
    const WindowOptions o = startWindowOptions(true);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 320);
    EXPECT_TRUE(o.resizable);
    EXPECT_TRUE(o.softwareRendering);
    EXPECT_EQ(o.background, rgb(0, 176, 240));
    EXPECT_EQ(o.title, "Rheovantic+");
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

using namespace rv::test;

TEST_F(DesktopTest, BoundaryPreviewWhileTheButtonIsHeldThenTheListResumes) {
    // The review asks for the 3D view once (left button held for 5 frames), then accepts.
    struct PreviewScreens : StandInScreens {
        int runBoundaryReview(Cycle& c) override {
            ++reviews;
            reviewAllBitmaps(c.ctx.caseParams, c.bitmaps, c.boundary->colorPresent);
            if (reviews == 1) {
                c.preview3d = true;
                c.reviewBitmapName = "bcXY0.bmp";
                return 0;
            }
            return 1;
        }
    } screens;
    screens.onStart = [&](Cycle&) {
        if (screens.starts == 2) throw StopCycles{};
        return 1;
    };
    std::vector<InputFrame> frames(5, InputFrame::mouse(400, 300, kLeftButton));
    frames.push_back(InputFrame::mouse(400, 300));
    append(frames, throughPreview());
    frames.push_back(key(Key::Escape));
    frames.push_back(key(Key::Q));
    append(frames, idle(3));
    ScriptedKit kit(864, 448, frames);
    MenuKit menuKit(kit);
    Desktop desktop(menuKit, screens, views_, launcher_);
    EXPECT_THROW(desktop.run(), StopCycles);
    EXPECT_EQ(screens.reviews, 2);
    // Boundary preview frames (mode -1) came before the domain preview (0) and the run (1).
    const auto firstPreview = std::find(views_.modes.begin(), views_.modes.end(), kDrawBoundaryPreview);
    const auto firstDomain = std::find(views_.modes.begin(), views_.modes.end(), kDrawDomainPreview);
    ASSERT_NE(firstPreview, views_.modes.end());
    EXPECT_LT(firstPreview, firstDomain);
    EXPECT_GE(std::count(views_.modes.begin(), views_.modes.end(), kDrawBoundaryPreview), 4);
    // The message bar of the preview named the bitmap.
    bool message = false;
    for (const auto& frame : kit.presentedFrames())
        for (const DrawCall& c : frame)
            message = message || (c.kind == DrawKind::Text &&
                                   c.text.find("Loading and processing bcXY0.bmp.") == 0);
    EXPECT_TRUE(message);
}

TEST_F(DesktopTest, EscapeInTheDomainPreviewEndsTheCycleWithoutARun) {
    screens_.onStart = [&](Cycle&) {
        if (screens_.starts == 2) throw StopCycles{};
        return 1;
    };
    std::vector<InputFrame> frames = idle(5);
    frames.push_back(key(Key::Escape));
    append(frames, idle(3));
    ScriptedKit kit(864, 448, frames);
    MenuKit menuKit(kit);
    Desktop desktop(menuKit, screens_, views_, launcher_);
    EXPECT_THROW(desktop.run(), StopCycles);
    EXPECT_EQ(screens_.starts, 2);
    EXPECT_TRUE(views_.runSteps.empty());
    EXPECT_FALSE(dumpAt(0));
    EXPECT_EQ(fs::current_path(), start_);
}

TEST_F(DesktopTest, ExitFromTheMenuDuringARunClosesTheWindow) {
    // Alt+F, X in the middle of the run: the window-closed action ends the program.
    std::vector<InputFrame> frames = throughPreview();
    append(frames, idle(12));
    InputFrame alt = key(Key::LeftAlt);
    InputFrame altF = InputFrame::pressKeys({Key::LeftAlt, Key::F});
    altF.mouseX = 600, altF.mouseY = 300;
    frames.push_back(alt);
    frames.push_back(altF);
    append(frames, idle(1));
    frames.push_back(key(Key::X));
    append(frames, idle(20));
    ScriptedKit kit(864, 448, frames);
    MenuKit menuKit(kit);
    Desktop desktop(menuKit, screens_, views_, launcher_);
    EXPECT_THROW(desktop.run(), StopCycles);
    EXPECT_EQ(screens_.starts, 1);  // no new cycle: the program ended
    // The run stopped there: the script still had frames left.
    EXPECT_LT(kit.framesPumped(), static_cast<int>(frames.size()) - 10);
    EXPECT_TRUE(dumpAt(10));
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

using namespace rv::test;

TEST_F(DesktopTest, StlButtonsOfTheDomainPreviewAndThePlacementWrittenBack) {
    // The sphere example: an STL model in a 3D box. A quarter turn about z in the preview, then
    // ENTER; the placement is written back into param.txt.
    const fs::path sphere = start_ / "sphere";
    fs::copy(fs::path(RV_SOURCE_DIR) / "examples/sphere3d", sphere, fs::copy_options::recursive);
    setParameters(sphere, {{"parallel", "0"}, {"nx", "24"}, {"ny", "12"}, {"nz", "12"},
                           {"latts", "0"}, {"nfile", "0"}});
    std::ofstream(start_ / ".history") << "fontSize 16\nlangFlag 1\nabsProjPath " << sphere.string()
                                       << "/\ndx11_use 1\n";
    screens_.onStart = [&](Cycle&) {
        if (screens_.starts == 2) throw StopCycles{};
        return 1;
    };
    ScriptedKit kit(864, 448, idle(3));
    bool clicked = false;
    int previewFrames = 0;
    struct PreviewViews : StandInViews {
        std::function<void(Cycle&)> onPreview;
        void drawScene(Cycle& c, int mode) override {
            StandInViews::drawScene(c, mode);
            if (mode == kDrawDomainPreview) onPreview(c);
        }
    } views;
    views.onPreview = [&](Cycle& c) {
        ++previewFrames;
        if (clicked) return;
        clicked = true;
        ASSERT_TRUE(c.ctx.caseParams.stlLoaded);
        const int W = kit.drawWidth(), H = kit.drawHeight(), b = c.buttonSize(), g = 16 / 3;
        const int zx = static_cast<int>(W - 3.8 * b - 3 * g) + b / 2;
        const int y = static_cast<int>(H - 1.8 * b) + b / 2;
        std::vector<InputFrame> f = {InputFrame::mouse(zx, y), InputFrame::mouse(zx, y, kLeftButton),
                                     InputFrame::mouse(zx, y), InputFrame::mouse(zx, y)};
        append(f, idle(30));
        f.push_back(key(Key::Enter));
        append(f, idle(5));
        kit.appendFrames(f);
    };
    MenuKit menuKit(kit);
    Desktop desktop(menuKit, screens_, views, launcher_);
    EXPECT_THROW(desktop.run(), StopCycles);
    EXPECT_TRUE(clicked);
    const std::string param = readFile((sphere / "input/param.txt").string()).value_or("");
    const std::size_t at = param.find("zRotSTL");
    ASSERT_NE(at, std::string::npos) << "the placement rows were not written back";
    EXPECT_NE(param.substr(at, 60).find("9.000000e+01"), std::string::npos) << param.substr(at, 60);
    // The one step of the run was drawn after the preview.
    EXPECT_EQ(views.runSteps, std::vector<int>{0});
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

using namespace rv::test;

TEST_F(DesktopTest, FiguresAndSnapshotsAreSavedFromTheView) {
    // On the off-screen renderer the run's figures (every nfig steps) and a snapshot taken with
    // the collapsed side panel's camera button are JPEG files of the view.
    setParameters(project_, {{"nfig", "10"}});
    const int b = uiSizes(16).buttonSize, g = 16 / 3, inset = MenuBar::barHeight(16);
    const int sx = b + 2 * g + b / 2, sy = inset + g + b / 2;
    std::vector<InputFrame> frames = throughPreview();
    append(frames, idle(12));
    for (unsigned buttons : {0u, kLeftButton, 0u, 0u}) frames.push_back(InputFrame::mouse(sx, sy, buttons));
    append(frames, idle(5));
    frames.push_back(key(Key::Escape));
    frames.push_back(key(Key::Q));
    append(frames, idle(3));
    std::string error;
    std::unique_ptr<Kit> offscreen = createOffscreenKit(864, 448, &error);
    if (!offscreen) GTEST_SKIP() << error;
    // Scripted input on a virtual clock, so that the screens' ENTER delays pass as scripted.
    ScriptedInputKit scripted(*offscreen, frames);
    MenuKit menuKit(scripted);
    screens_.onStart = [&](Cycle&) {
        if (screens_.starts == 2) throw StopCycles{};
        return 1;
    };
    Desktop desktop(menuKit, screens_, views_, launcher_);
    EXPECT_THROW(desktop.run(), StopCycles);
    EXPECT_TRUE(fs::exists(project_ / "figs/00000000.jpg"));
    EXPECT_TRUE(fs::exists(project_ / "figs/00000010.jpg"));
    int snapshots = 0;
    for (const auto& e : fs::directory_iterator(project_ / "figs")) {
        const std::string name = e.path().filename().string();
        // "snapshot_%08d_%Y%m%d_%H.%M.%S.jpg"
        if (name.rfind("snapshot_000000", 0) == 0 && name.size() == 39 && name.substr(35) == ".jpg")
            ++snapshots;
    }
    EXPECT_EQ(snapshots, 1);
    // A figure is a picture of the view, not an empty file.
    std::error_code ec;
    EXPECT_GT(fs::file_size(project_ / "figs/00000010.jpg", ec), 1000u);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

TEST(DesktopStart, HelpAddressIsTheFolderInstalledBesideTheProgram) {
    const fs::path prefix = fs::temp_directory_path() / ("rv_prefix_" + std::to_string(getpid()));
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/doc/rheovantic/help");
    std::ofstream(prefix / "share/doc/rheovantic/help/param_en.html") << "<html></html>";
    EXPECT_EQ(helpAddressFor((prefix / "bin/rvx").string()),
              "file://" + (prefix / "share/doc/rheovantic/help").string());
    fs::remove_all(prefix);
    // Elsewhere: the configured install folder or the build's pages, always a file address.
    EXPECT_EQ(helpAddressFor("/nowhere/bin/rvx").rfind("file:///", 0), 0u);
}

}  // namespace
}  // namespace rv
