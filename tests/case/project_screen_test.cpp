// The start, source and confirmation screens on the scripted kit: the return code of every
// item, button and key, the ENTER debounce, drops, the source dialog, and the folders made
// (or refused) after the confirmation.
#include "case/project_screen.h"

#include <fstream>

#include "base/files.h"
#include "screen_fixture.h"
#include "support/bmp_writer.h"

namespace rv {
namespace {

using test::ScreenTest;

// Layout at F = 16 on the scripted kit (ASCII advance = size / 2): items at x = 48, the first at
// y = 89, one every 50 pixels; the standard buttons (b = 51) on the row y = 356.
constexpr int kItemX = 55;
// Each y lies 6 pixels below the top of its item: 89 + 6 = 95, then one step of 50 for each
// further item.
constexpr int kCreateY = 95, kLoadY = 145, kProceedY = 195;
// The analysis item shares the row of the load item, so only x tells code 4 from code 3.
constexpr int kAnalysisX = 425;
// The button row starts at y = 356 and is 51 high, so 381 is its middle (356 + 25).
constexpr int kCancelX = 746, kProceedX = 802, kButtonY = 381;

// Adds nothing to the fixture; the subclass only gives these tests a suite name of their own.
class ProjectScreenTest : public ScreenTest {};

// Runs the screen once for each case on a new scripted kit. An item or button needs the three
// frames of a click, while ESC works from a single frame. A click on the settings bar gives the
// same -1 as a cancel.
TEST_F(ProjectScreenTest, StartScreenItemsAndKeysGiveTheirCodes) {
    struct Case {
        const char* what;
        std::vector<InputFrame> frames;
        int expected;
    };
    const Case cases[] = {
        {"create", clickAt(kItemX, kCreateY), 2},
        {"load", clickAt(kItemX, kLoadY), 3},
        {"analysis", clickAt(kAnalysisX, kLoadY), 4},
        {"previous project", clickAt(kItemX, kProceedY), 1},
        {"Proceed button", clickAt(kProceedX, kButtonY), 1},
        {"Cancel button", clickAt(kCancelX, kButtonY), -1},
        {"ESC", {keys({Key::Escape})}, -1},
        {"settings bar", clickAt(40, 15), -1},
    };
    for (const Case& c : cases) {
        ProjectScreens ps;
        // The settings belong to the fixture and outlive one pass of the loop, so each case starts
        // again from the defaults plus the path of the previous project.
        settings = AppSettings{};
        settings.absProjPath = "/data/caseA/";
        ScreenEnv& env = start(c.frames);
        EXPECT_EQ(startScreen(env, ps), c.expected) << c.what;
        if (c.expected == 1) {
            // Code 1 is the only one that fills in the file: the stored project path with
            // input/param.txt appended.
            EXPECT_EQ(ps.chosenInputFile, "/data/caseA/input/param.txt") << c.what;
            EXPECT_FALSE(ps.newProject);
        } else {
            EXPECT_TRUE(ps.chosenInputFile.empty()) << c.what;
        }
        // The next start() replaces the kit, so the images and fonts made on this one are released
        // while it still exists.
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
    // The counter rises when a script runs out. Zero shows that each case ended through its own
    // item, button or key and not through the end of its frames.
    EXPECT_EQ(closed, 0);
}

TEST_F(ProjectScreenTest, StartScreenIgnoresEnterForItsFirst400Ms) {
    // 20 frames of 16 ms with ENTER held: still too early; then the script ends (window closed).
    {
        ProjectScreens ps;
        // 20 × 16 ms = 320 ms, which is short of the 400 ms.
        ScreenEnv& env = start(std::vector<InputFrame>(20, keys({Key::Enter})));
        EXPECT_EQ(startScreen(env, ps), -1);
        // Running out of frames calls the window-closed action, which the fixture has replaced
        // with a counter.
        EXPECT_EQ(closed, 1);
        EXPECT_TRUE(ps.chosenInputFile.empty());
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
    ProjectScreens ps;
    // 40 frames are more than the 25 needed, so the screen ends by accepting ENTER and not because
    // the script is used up.
    ScreenEnv& env = start(std::vector<InputFrame>(40, keys({Key::Enter})));
    EXPECT_EQ(startScreen(env, ps), 1);
    EXPECT_EQ(kit->framesPumped(), 25);  // 25 × 16 ms = 400 ms
    EXPECT_EQ(ps.chosenInputFile, "./input/param.txt");
}

// A file that is already set when the screen is entered makes it return 1 before it pumps a frame,
// so the three idle frames stay unused and the path is kept as it was.
TEST_F(ProjectScreenTest, StartScreenProceedsAtOnceWithAFileChosenElsewhere) {
    ProjectScreens ps;
    ps.chosenInputFile = "/data/caseB/input/param.txt";
    ScreenEnv& env = start(idle(3));
    EXPECT_EQ(startScreen(env, ps), 1);
    EXPECT_EQ(kit->framesPumped(), 0);
    EXPECT_EQ(ps.chosenInputFile, "/data/caseB/input/param.txt");
}

TEST_F(ProjectScreenTest, StartScreenShowsItsTextsAndThePreviousProject) {
    settings.absProjPath = "/data/My caseA/";
    ProjectScreens ps;
    // The frame with ESC keeps the pointer on the analysis item. textCall looks only at the
    // current frame, so the hover colours checked below would be lost if the pointer went back to
    // (1, 1).
    ScreenEnv& env =
        start({InputFrame::mouse(kAnalysisX, kLoadY), keys({Key::Escape}, kAnalysisX, kLoadY)});
    EXPECT_EQ(startScreen(env, ps), -1);
    // The pointer has to be checked with ASSERT, because the next lines read through it.
    ASSERT_NE(textCall("Create a new project"), nullptr);
    EXPECT_EQ(textCall("Create a new project")->x0, 48);
    EXPECT_EQ(textCall("Create a new project")->y0, 89);
    ASSERT_NE(textCall("/data/My caseA/"), nullptr);
    EXPECT_EQ(textCall("/data/My caseA/")->color, rgb(255, 0, 0));
    // The analysis item hovered: drawn red, the simulation item light grey, hand cursor.
    EXPECT_EQ(textCall("Load in Analysis mode")->color, rgb(255, 0, 0));
    EXPECT_EQ(textCall("Load existing project (Simulation mode)")->color, rgb(235, 235, 235));
    EXPECT_EQ(kit->cursor(), CursorShape::Hand);
    // Unlike textCall, drewText also searches the frames already presented and accepts a part of a
    // text.
    EXPECT_TRUE(drewText("Enter/Arrow button : Proceed"));
}

TEST_F(ProjectScreenTest, HintsFadeAfterTheirDelayAndTheCirclesMove) {
    // No screen loop runs here; the environment is only needed to call the two drawing functions
    // directly.
    ScreenEnv& env = start(idle(1));
    struct Case {
        std::int64_t elapsed;
        int alpha;
    };
    // After the delay of 4000 ms the alpha falls by one every 2 ms: at 4100 it is 255 - 100 / 2 =
    // 205, at 4508 it is 255 - 254 = 1. At 4510 it would reach 0 and the hint is no longer drawn,
    // which the table writes as -1.
    const Case cases[] = {{0, 255}, {4000, 255}, {4100, 205}, {4508, 1}, {4510, -1}};
    for (const Case& c : cases) {
        kit->clear();
        // The opening time is moved back instead of the clock forward, so each case has its exact
        // age whatever the order of the cases.
        ctx.screenOpenedMs = kit->nowMs() - c.elapsed;
        fadingHints(env, 700, 400, 0, 20, 4000);
        const DrawCall* hint = textCall("Enter/Arrow button : Proceed");
        if (c.alpha < 0) {
            EXPECT_EQ(hint, nullptr) << c.elapsed;
            continue;
        }
        ASSERT_NE(hint, nullptr) << c.elapsed;
        EXPECT_EQ(hint->color.a, c.alpha) << c.elapsed;
        EXPECT_EQ(hint->x1, 700) << c.elapsed;  // right-aligned
        // The base line is 400 and the line height 20, hence 400 - 2 × 20 = 360.
        EXPECT_EQ(hint->y0, 360) << c.elapsed;  // two line heights above the base line
    }
    // 49 rows × 2 moving circles and the large one, of 32 segments.
    kit->clear();
    BackgroundAnimation anim;
    backgroundAnimation(*kit, anim, kF);
    int circles = 0;
    for (const DrawCall& c : kit->calls())
        circles += c.kind == DrawKind::Circle && c.segments == 32;
    EXPECT_EQ(circles, 49 * 2 + 1);
    // Column j moves 0.02 · j pixels a millisecond, its radius j · 0.3 F.
    std::fill(anim.x.begin(), anim.x.end(), 100.0f);
    // Restarting the animation clock here makes the wait below the whole elapsed time.
    anim.startMs = kit->nowMs();
    kit->waitMs(1000);
    // Drops the circles of the first call, so that the first two collected below are columns 1 and
    // 2 at their new places.
    kit->clear();
    backgroundAnimation(*kit, anim, kF);
    std::vector<DrawCall> drawn;
    for (const DrawCall& c : kit->calls()) {
        if (c.kind == DrawKind::Circle) drawn.push_back(c);
    }
    ASSERT_GE(drawn.size(), 2u);
    // Column 1 moves 0.02 × 1 × 1000 = 20 pixels from 100, and column 2 moves 40.
    EXPECT_NEAR(drawn[0].x0, 120.0f, 0.01f);
    EXPECT_NEAR(drawn[1].x0, 140.0f, 0.01f);
    // For column 2 at F = 16 the radius is 2 × 0.3 × 16 = 9.6.
    EXPECT_NEAR(drawn[1].radius, 2 * 0.3f * kF, 0.01f);
}

// Clicks one button of the bar in each pass and then reads the history file back, so the test
// covers what was stored and not just the settings in memory.
TEST_F(ProjectScreenTest, SettingsBarClickWritesHistoryAndEndsTheScreen) {
    struct Case {
        int x;
        int fontSize, langFlag;
        bool dx11, restart;
    };
    // "-", "+", "AT", "EN", "JP", "DX11", "DX9" at x = 5, 35, 75, 105, 135, 175, 230 (25 high).
    const Case cases[] = {{10, 15, 1, true, false},  {40, 17, 1, true, false},
                          {80, 16, 0, true, false},  {140, 16, 2, true, false},
                          {190, 16, 1, false, true}, {240, 16, 1, false, true}};
    for (const Case& c : cases) {
        settings = AppSettings{};
        settings.langFlag = 1;
        // The flag lives in the shared context, so a restart asked for in one pass would otherwise
        // still be set in the next.
        ctx.restartRequested = false;
        ProjectScreens ps;
        ScreenEnv& env = start(clickAt(c.x, 15));
        EXPECT_EQ(startScreen(env, ps), -1);
        AppSettings read;
        // Zero is expected by no case, so a history file that was not read cannot pass on the
        // default font size.
        read.fontSize = 0;
        historyFile(HistoryAccess::Read, read, dir.string());
        EXPECT_EQ(read.fontSize, c.fontSize) << c.x;
        EXPECT_EQ(read.langFlag, c.langFlag) << c.x;
        EXPECT_EQ(read.dx11_use, c.dx11) << c.x;
        EXPECT_EQ(ctx.restartRequested, c.restart) << c.x;
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
        // Without this the next pass could read the history left by the one before.
        std::filesystem::remove(dir / ".history");
    }
}

// At size 1 the click still ends the screen with -1, but the size stays where it is instead of
// reaching 0.
TEST_F(ProjectScreenTest, FontSizeMinusStopsAtOne) {
    settings.fontSize = 1;
    ProjectScreens ps;
    ScreenEnv& env = start(clickAt(10, 15));
    EXPECT_EQ(startScreen(env, ps), -1);
    EXPECT_EQ(settings.fontSize, 1);
}

TEST_F(ProjectScreenTest, SourceScreenDefaultsToTheStartDirectoryOnFirstUse) {
    ProjectScreens ps;
    ps.chosenInputFile = (dir / "newCase").string();
    ps.newProject = true;
    ScreenEnv& env = start(clickAt(kProceedX, kButtonY));
    EXPECT_EQ(sourceScreen(env, ps), 1);
    EXPECT_FALSE(ps.sourceChosen);
    EXPECT_EQ(ps.sourceFolder, dir.string() + "/");
    // The screen overwrites the chosen file with the source folder. The name typed for the new
    // project therefore has to be resolved into ps.paths before that, which the next check
    // confirms.
    EXPECT_EQ(ps.chosenInputFile, dir.string() + "/");
    EXPECT_EQ(ps.paths.projectName, "newCase");
}

TEST_F(ProjectScreenTest, SourceScreenTakesTheFolderOfTheFirstDroppedFile) {
    ProjectScreens ps;
    ps.chosenInputFile = "/data/newCase";
    settings.absProjPath = "/data/old/";
    InputFrame drop = InputFrame::mouse(1, 1);
    drop.droppedFiles = {"/data/My src/input/bcXY0.bmp", "/elsewhere/input/param.txt"};
    // No frame presses a button or key, so the code 1 can only come from the drop.
    ScreenEnv& env = start({InputFrame::mouse(1, 1), drop, InputFrame::mouse(1, 1)});
    EXPECT_EQ(sourceScreen(env, ps), 1);
    EXPECT_TRUE(ps.sourceChosen);
    // Only the first dropped file counts, and it also takes the place of the folder from the
    // previous project.
    EXPECT_EQ(ps.sourceFolder, "/data/My src/input/");
}

TEST_F(ProjectScreenTest, SourceScreenCodesForAreasButtonsAndKeys) {
    struct Case {
        const char* what;
        std::vector<InputFrame> frames;
        int expected;
    };
    // The lower area spans y = 326 … 435 at H = 448 (5/7 H = 320); the upper one ends at 313.
    std::vector<InputFrame> enter = idle(1);
    // The key is held for 30 × 16 = 480 ms, longer than the 400 ms for which the start screen
    // ignores it.
    add(enter, std::vector<InputFrame>(30, keys({Key::Enter})));
    // The lower area accepts the offered folder without a dialog. Cancel at y = 381 lies within
    // the rows of that area and must still give -1.
    const Case cases[] = {{"lower area", clickAt(200, 330), 1},
                          {"Cancel", clickAt(kCancelX, kButtonY), -1},
                          {"ESC", {keys({Key::Escape})}, -1},
                          {"ENTER", enter, 1}};
    for (const Case& c : cases) {
        ProjectScreens ps;
        ps.chosenInputFile = "/data/newCase";
        settings.absProjPath = "/data/old/";
        ScreenEnv& env = start(c.frames);
        EXPECT_EQ(sourceScreen(env, ps), c.expected) << c.what;
        EXPECT_FALSE(ps.sourceChosen) << c.what;
        // The folder of the previous project is filled in on every way out, also after Cancel and
        // ESC, so a caller has to go by the return code and not by whether a folder is set.
        EXPECT_EQ(ps.sourceFolder, "/data/old/input/") << c.what;
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
}

// A file dialog that answers with a fixed path (or a cancel) and remembers the request.
class FixedDialogs : public FileDialogs {
public:
    explicit FixedDialogs(std::string answer) : answer_(std::move(answer)) {}
    // Writes the chosen path only when there is an answer; on a cancel the caller's string is left
    // as it was.
    int show(Kit&, const FileDialogRequest& request, std::string& chosen) override {
        // Stored in a member so that the test can look at the request after the screen has
        // returned.
        last = request;
        ++shown;
        if (answer_.empty()) return kFileCancelled;
        chosen = answer_;
        return kFileChosen;
    }
    FileDialogRequest last;
    int shown = 0;

private:
    std::string answer_;
};

TEST_F(ProjectScreenTest, SourceScreenUpperAreaOpensTheDialog) {
    FixedDialogs chosen("/data/src/input/param.txt");
    ProjectScreens ps;
    ps.chosenInputFile = "/data/newCase";
    ScreenEnv& env = start(clickAt(200, 100));
    // start() builds the environment without a dialog, so it has to be set afterwards. Only a
    // pointer is kept, and the dialog must live until the screen returns.
    env.dialogs = &chosen;
    EXPECT_EQ(sourceScreen(env, ps), 1);
    EXPECT_EQ(chosen.shown, 1);
    EXPECT_EQ(chosen.last.title,
              "Choose one of the input files (eg. param.txt) from the source project.");
    ASSERT_EQ(chosen.last.filters.size(), 2u);
    EXPECT_EQ(chosen.last.filters[0].patterns, "*.txt;*.bmp;*.stl");
    EXPECT_EQ(chosen.last.defaultExtension, ".txt");
    EXPECT_TRUE(ps.sourceChosen);
    // The screen keeps the folder of the picked file and drops the file name.
    EXPECT_EQ(ps.sourceFolder, "/data/src/input/");
    deleteImageResources(*kit, images);
    deleteFonts(*kit, fonts);

    // A cancelled dialog changes nothing: the screen goes on until ESC.
    FixedDialogs cancelled("");
    ProjectScreens ps2;
    ps2.chosenInputFile = "/data/newCase";
    std::vector<InputFrame> frames = clickAt(200, 100);
    frames.push_back(keys({Key::Escape}));
    // start() replaces the first kit and environment, so env must not be used from here on.
    ScreenEnv& env2 = start(frames);
    env2.dialogs = &cancelled;
    EXPECT_EQ(sourceScreen(env2, ps2), -1);
    EXPECT_EQ(cancelled.shown, 1);
    EXPECT_FALSE(ps2.sourceChosen);
}

std::vector<InputFrame> enterAfterDebounce() {
    // 26 × 16 ms = 416 ms, one frame more than the 25 after which the start screen takes ENTER.
    std::vector<InputFrame> f(26, InputFrame::pressKeys({Key::Enter}));
    return f;
}

TEST_F(ProjectScreenTest, ConfirmingANewProjectMakesItsFoldersAndCopiesTheSource) {
    const auto src = dir / "src project" / "input";
    std::filesystem::create_directories(src);
    const std::string bmp = test::encodeBmp(4, 3, [](int, int) { return 0x000000u; });
    ASSERT_TRUE(writeFileAtomic((src / "bcXY0.bmp").string(), bmp));
    // The name fits an input image but the content does not, so this file must be left out without
    // stopping the creation.
    ASSERT_TRUE(writeFileAtomic((src / "bcYZ3.bmp").string(), "not an image"));
    ASSERT_TRUE(writeFileAtomic((src / "param.txt").string(), "nx 10\n"));
    ASSERT_TRUE(writeFileAtomic((src / "viz.txt").string(), "x\n"));

    ProjectScreens ps;
    ps.newProject = true;
    ps.sourceChosen = true;
    ps.sourceFolder = src.string() + "/";
    projectPaths((dir / "new 'case' é").string(), true, ps.paths);
    ScreenEnv& env = start(enterAfterDebounce());
    EXPECT_EQ(confirmScreen(env, ps), 1);
    const auto made = dir / "new 'case' é";
    EXPECT_TRUE(std::filesystem::is_directory(made / "figs"));
    EXPECT_TRUE(std::filesystem::is_directory(made / "dump"));
    // value_or turns a missing file into an empty string, which fails the comparison instead of
    // being dereferenced.
    EXPECT_EQ(readFile((made / "input" / "bcXY0.bmp").string()).value_or(""), bmp);
    EXPECT_EQ(readFile((made / "input" / "param.txt").string()).value_or(""), "nx 10\n");
    EXPECT_FALSE(std::filesystem::exists(made / "input" / "bcYZ3.bmp"));
    EXPECT_FALSE(std::filesystem::exists(made / "input" / "viz.txt"));
    EXPECT_EQ(settings.absProjPath, made.string() + "/");
    // Confirming moves the working directory into the project, which is what later ./input paths
    // depend on. TearDown changes back before it deletes the folder.
    EXPECT_EQ(std::filesystem::current_path(), made);
    EXPECT_TRUE(drewText(
        "Project files will be created, and the input files will be copied and then loaded."));
    EXPECT_TRUE(drewText("[New project/Simulation mode]"));
}

TEST_F(ProjectScreenTest, AnExistingFolderNameIsRefusedAndNothingIsMade) {
    const auto taken = dir / "caseA";
    std::filesystem::create_directories(taken);
    ProjectScreens ps;
    ps.newProject = true;
    projectPaths(taken.string(), true, ps.paths);
    std::vector<InputFrame> frames = enterAfterDebounce();
    // The idle frames release the key, so the ENTER after them is a new press for the message box
    // and not the one that confirmed the screen.
    add(frames, idle(30));
    frames.push_back(InputFrame::pressKeys({Key::Enter}));  // closes the message box
    ScreenEnv& env = start(frames);
    // Taken before the screen runs, to show that a refused project does not become the stored one.
    const std::string before = settings.absProjPath;
    EXPECT_EQ(confirmScreen(env, ps), -1);
    // The box wraps its message: the bracketed item begins a line of its own.
    EXPECT_TRUE(drewText("Project directory is not valid."));
    EXPECT_TRUE(drewText("[filepath]"));
    EXPECT_TRUE(drewText("caseA/"));
    EXPECT_EQ(invalidProjectMessage("/x/caseA/"),
              "Project directory is not valid. [filepath] /x/caseA/");
    EXPECT_FALSE(std::filesystem::exists(taken / "input"));
    EXPECT_EQ(settings.absProjPath, before);
    // The message box was closed by the last ENTER and not by the end of the script.
    EXPECT_EQ(closed, 0);
}

TEST_F(ProjectScreenTest, ConfirmScreenCancelsAndOpensAnExistingProject) {
    const auto input = dir / "caseA" / "input";
    std::filesystem::create_directories(input);
    {
        ProjectScreens ps;
        ps.chosenInputFile = (input / "bcXY0.bmp").string();
        ScreenEnv& env = start({keys({Key::Escape})});
        EXPECT_EQ(confirmScreen(env, ps), -1);
        // Cancelling must leave an existing project as it was, without the output folders.
        EXPECT_FALSE(std::filesystem::exists(dir / "caseA" / "dump"));
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
    ProjectScreens ps;
    ps.chosenInputFile = (input / "bcXY0.bmp").string();
    ctx.analysisMode = true;
    ScreenEnv& env = start(clickAt(kProceedX, kButtonY));
    EXPECT_EQ(confirmScreen(env, ps), 1);
    // The test never fills ps.paths, so the screen itself derives them from the chosen file.
    EXPECT_EQ(ps.paths.projectName, "caseA");
    EXPECT_TRUE(drewText("[Existing project/Analysis mode]"));
    EXPECT_TRUE(drewText("Proceed to next. The input files will be loaded."));
    EXPECT_EQ(std::filesystem::current_path(), dir / "caseA");
    // Only the input folder existed before, so opening a project also makes the output folders it
    // lacks.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "caseA" / "figs"));
}

}  // namespace
}  // namespace rv
