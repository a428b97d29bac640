// The parameter editor on the scripted kit: opening without param.txt, the add / remove / swap
// round trip through param.txt, value filtering, key repeat, the limits of adding and
// removing, analysis mode, and the CFL message.
#include "case/parameter_editor.h"

#include "base/files.h"
#include "case/param_file.h"
#include "screen_fixture.h"

namespace rv {
namespace {

using test::ScreenTest;

// Layout at F = 16, 864 × 448: row i at y = 6 + 21 i; buttons b = 51 in the columns x = 721 and
// 777, rows y = 99, 167, 220, 288, 356.
constexpr int kRowX = 100;
// Centre line of row i for clicking: rows are 21 pixels apart and 10 is about half of that. Row 2
// gives 6 + 42 + 10 = 58.
int rowY(int i) {
    return 6 + 21 * i + 10;
}
// Button centres, the left edge plus half of b: 721 + 25 = 746 and 777 + 25 = 802.
constexpr int kLeft = 746, kRight = 802;
// Centres again, for example 99 + 25 = 124. As used below, the left column has BMP at index 0,
// Down at 2 and Add at 3; the right column has Proj dir at 0, Swap down at 2, Remove at 3 and
// Proceed at 4.
constexpr int kRowsY[5] = {124, 192, 245, 313, 381};

// A test writes param.txt, builds the whole input script as a list of frames, passes it to
// start(), and runs the editor to its end. Results are then read from the return value, the file,
// the editor object and the recorded draw calls.
class ParameterEditorTest : public ScreenTest {
protected:
    // The base set-up must run first, since the input folder is created below its dir. Without
    // that folder the editor stops with the message about missing input files.
    void SetUp() override {
        ScreenTest::SetUp();
        std::filesystem::create_directories(dir / "input");
    }
    void writeRows(const std::vector<ParameterEntry>& rows) {
        // A fatal assertion leaves only this helper, not the calling test, which goes on with
        // whatever file is there.
        ASSERT_TRUE(writeParamFile(rows, false));
    }
    std::vector<ParameterEntry> readRows() {
        std::vector<ParameterEntry> rows;
        // EXPECT is needed here because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_GE(readParamFile(rows, false), 0);
        return rows;
    }
    // The index counts headings, so it matches the editor's row index, but a heading itself is not
    // returned. The result is -1 when no parameter has the name.
    static int indexOf(const std::vector<ParameterEntry>& rows, const std::string& name) {
        for (int i = 0; i < int(rows.size()); ++i) {
            if (!rows[i].isHeading && rows[i].name == name) return i;
        }
        return -1;
    }
    // Frames after which the editor's 400 ms of opening have passed.
    static std::vector<InputFrame> opened() { return idle(30, 300, 440); }
    static void click(std::vector<InputFrame>& f, int x, int y) { add(f, clickAt(x, y)); }
    // A modal box: wait out its ENTER guard, type, press ENTER.
    static void answerBox(std::vector<InputFrame>& f, const std::string& typed = "") {
        add(f, idle(30, 300, 440));
        // With no text the box is simply confirmed, which serves for questions and messages as
        // well as for name entry.
        if (!typed.empty()) {
            InputFrame t = InputFrame::typing(typed);
            // The typing frame carries its own pointer position, so it is set to the resting place
            // used by the neighbouring frames, left of the button columns.
            t.mouseX = 300;
            t.mouseY = 440;
            f.push_back(t);
        }
        f.push_back(keys({Key::Enter}, 300, 440));
        // A frame without keys ends the press, so a later ENTER counts as a new one.
        f.push_back(InputFrame::mouse(300, 440));
    }
    // Each press is followed by a frame with the key up. Pressing in consecutive frames would be
    // one held key, which moves once and then waits 400 ms before repeating.
    static void tap(std::vector<InputFrame>& f, Key k, int times = 1) {
        for (int i = 0; i < times; ++i) {
            f.push_back(keys({k}, 300, 440));
            f.push_back(InputFrame::mouse(300, 440));
        }
    }
};

TEST_F(ParameterEditorTest, MissingParamFileIsReportedAndCancels) {
    // Undoes the folder creation of SetUp() to provoke the message. The idle frames that follow
    // let it accept ENTER, as in answerBox().
    std::filesystem::remove_all(dir / "input");
    std::vector<InputFrame> f = idle(40);
    f.push_back(keys({Key::Enter}));
    ParameterEditor ed;
    ScreenEnv& env = start(f);
    EXPECT_EQ(parameterEditor(env, ed), -1);
    EXPECT_TRUE(drewText("Input files do not exist."));
    EXPECT_EQ(closed, 0);
}

TEST_F(ParameterEditorTest, AddRemoveAndSwapRoundTripThroughParamTxt) {
    const std::vector<ParameterEntry> original = newProjectRows(0, false);
    writeRows(original);
    const std::string r2 = original[2].name, r3 = original[3].name;
    // The last check looks for r2 with indexOf(), which skips headings, so it would pass without
    // proving anything if row 2 were a heading.
    ASSERT_FALSE(original[2].isHeading);

    // Starting from r0 r1 r2 r3, the list becomes r0 r1 - r2 r3, then r0 r1 myParam - r2 r3, since
    // an added row is selected and the next one goes above it. Swapping gives r0 r1 - myParam r2
    // r3, Down selects r2, and removing it leaves r0 r1 - myParam r3: one row more than at the
    // start.
    std::vector<InputFrame> f = opened();
    click(f, kRowX, rowY(2));    // select row 2
    click(f, kLeft, kRowsY[3]);  // Add: a heading "-" above it
    answerBox(f, "-");
    click(f, kLeft, kRowsY[3]);  // Add: an unknown name, blanks removed
    answerBox(f, " my Param ");
    click(f, kRight, kRowsY[2]);  // Swap down: the new row below the heading
    tap(f, Key::Down);            // select the old row 2
    click(f, kRight, kRowsY[3]);  // Remove it (confirmed)
    answerBox(f);
    click(f, kRight, kRowsY[4]);  // Proceed
    ParameterEditor ed;
    ScreenEnv& env = start(f);
    ASSERT_EQ(parameterEditor(env, ed), 1);

    // The rows are read back from disk, so the checks cover what Proceed wrote and not just the
    // editor's memory.
    const std::vector<ParameterEntry> rows = readRows();
    ASSERT_EQ(rows.size(), original.size() + 1);
    EXPECT_EQ(rows[0].name, original[0].name);
    EXPECT_EQ(rows[1].name, original[1].name);
    EXPECT_TRUE(rows[2].isHeading);
    // A heading keeps its text in description, not in name.
    EXPECT_EQ(rows[2].description, "-");
    // Blanks inside the typed name are dropped as well as those at its ends. The name is accepted
    // although the catalogue lacks it, with the value "0".
    EXPECT_EQ(rows[3].name, "myParam");
    EXPECT_EQ(rows[3].number, kUnknownParameter);
    EXPECT_EQ(rows[3].value, "0");
    EXPECT_EQ(rows[4].name, r3);
    EXPECT_EQ(indexOf(rows, r2), -1);
    EXPECT_EQ(closed, 0);
}

TEST_F(ParameterEditorTest, TypedValueKeepsOnlyNumberCharacters) {
    writeRows(newProjectRows(0, false));
    const int lx = indexOf(newProjectRows(0, false), "lx");
    ASSERT_GE(lx, 0);
    const std::string old = newProjectRows(0, false)[lx].value;
    std::vector<InputFrame> f = opened();
    // Selection starts at row 0 and moves one row per press, headings included, so the index of lx
    // is also the number of presses needed.
    tap(f, Key::Down, lx);
    // One Backspace per character empties the field; otherwise the typed text would be joined to
    // the old value.
    tap(f, Key::Backspace, int(old.size()));
    // The whole text arrives in one frame, and the filter works per character: the e and the minus
    // sign stay, the m goes.
    InputFrame t = InputFrame::typing("1.5e-3m");
    f.push_back(t);
    click(f, kRight, kRowsY[4]);
    ParameterEditor ed;
    ScreenEnv& env = start(f);
    ASSERT_EQ(parameterEditor(env, ed), 1);
    EXPECT_EQ(readRows()[lx].value, "1.5e-3");
    // Proceed also hands the value on to the case parameters, not just to the file.
    EXPECT_DOUBLE_EQ(ctx.caseParams.lx, 1.5e-3);
}

TEST_F(ParameterEditorTest, HeldDownKeyRepeatsAfter400MsThenEveryFrame) {
    writeRows(newProjectRows(0, false));
    // Frames are 16 ms: the first move at once, the second after 400 ms (25 frames later),
    // then one per frame (400 / 35 ms apart at most).
    struct Case {
        int heldFrames, selected;
    };
    // With 25 frames held, the last is 24 × 16 = 384 ms after the first, too early to repeat.
    // Frame 26 comes at 400 ms and makes the second move; 30 frames give 1 + 5 = 6.
    const Case cases[] = {{1, 1}, {25, 1}, {26, 2}, {30, 6}};
    for (const Case& c : cases) {
        std::vector<InputFrame> f = opened();
        for (int i = 0; i < c.heldFrames; ++i) f.push_back(keys({Key::Down}, 300, 440));
        f.push_back(InputFrame::mouse(300, 440));
        f.push_back(keys({Key::Escape}, 300, 440));
        // A new editor per case puts the selection back to row 0; Escape then ends the run and
        // leaves selected to be read.
        ParameterEditor ed;
        ScreenEnv& env = start(f);
        EXPECT_EQ(parameterEditor(env, ed), -1);
        EXPECT_EQ(ed.selected, c.selected) << c.heldFrames;
        // start() is called again for the next case within the same test, so the text focus,
        // images and fonts of this run are released first.
        env.kit.setActiveTextInput(0);
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
    // The "Down" button held repeats the same way.
    for (const Case& c : cases) {
        std::vector<InputFrame> f = opened();
        // The pointer rests on the button for one frame before the press, so that the press begins
        // over it.
        f.push_back(InputFrame::mouse(kLeft, kRowsY[2]));
        for (int i = 0; i < c.heldFrames; ++i)
            f.push_back(InputFrame::mouse(kLeft, kRowsY[2], kLeftButton));
        f.push_back(InputFrame::mouse(300, 440));
        f.push_back(keys({Key::Escape}, 300, 440));
        ParameterEditor ed;
        ScreenEnv& env = start(f);
        EXPECT_EQ(parameterEditor(env, ed), -1);
        EXPECT_EQ(ed.selected, c.selected) << "button held " << c.heldFrames;
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
}

// Both limits are checked by the absence of the box that would otherwise open: the button has no
// effect, and the following Escape closes the editor itself.
TEST_F(ParameterEditorTest, RemovingTheLastRowAndAddingTheHundredthAreRefused) {
    {
        writeRows({makeParameterRow("nx", "10", false)});
        std::vector<InputFrame> f = opened();
        click(f, kRight, kRowsY[3]);  // Remove
        f.push_back(keys({Key::Escape}, 300, 440));
        ParameterEditor ed;
        ScreenEnv& env = start(f);
        EXPECT_EQ(parameterEditor(env, ed), -1);
        EXPECT_FALSE(drewText("Do you want to remove this parameter from the list?"));
        EXPECT_EQ(ed.rows.size(), 1u);
        deleteImageResources(*kit, images);
        deleteFonts(*kit, fonts);
    }
    // Ninety-nine rows is the most the list takes. They may all carry the same name, as duplicates
    // are accepted here.
    std::vector<ParameterEntry> many(99, makeParameterRow("nx", "10", false));
    writeRows(many);
    std::vector<InputFrame> f = opened();
    click(f, kLeft, kRowsY[3]);  // Add
    f.push_back(keys({Key::Escape}, 300, 440));
    ParameterEditor ed;
    ScreenEnv& env = start(f);
    EXPECT_EQ(parameterEditor(env, ed), -1);
    EXPECT_FALSE(drewText("Enter a parameter name you want to add below."));
    EXPECT_EQ(ed.rows.size(), 99u);
}

TEST_F(ParameterEditorTest, AnalysisModeDerivesWithoutRewritingParamTxt) {
    writeRows(newProjectRows(0, false));
    // The extra line did not come from writeParamFile(), so the comparison at the end reveals a
    // rewrite that drops it.
    const std::string before = readFile("input/param.txt").value() + "\n// kept\n";
    ASSERT_TRUE(writeFileAtomic("input/param.txt", before));
    ctx.analysisMode = true;
    std::vector<InputFrame> f = opened();
    click(f, kRight, kRowsY[4]);
    ParameterEditor ed;
    ScreenEnv& env = start(f);
    EXPECT_EQ(parameterEditor(env, ed), 1);
    EXPECT_EQ(readFile("input/param.txt").value(), before);
    // An nx above 1 shows that Proceed still derived the case parameters from the rows, although
    // the file stayed as it was.
    EXPECT_GT(ctx.caseParams.nx, 1);
}

TEST_F(ParameterEditorTest, InvalidCflShowsItsMessageAndCancels) {
    std::vector<ParameterEntry> rows = newProjectRows(0, false);
    rows.push_back(makeParameterRow("cfl", "0", false));
    rows.push_back(makeParameterRow("deltat", "0", false));  // adaptive: cfl applies
    writeRows(rows);
    std::vector<InputFrame> f = opened();
    click(f, kRight, kRowsY[4]);
    // Proceed opens a message box that ENTER closes. The editor then returns -1, as it does for
    // Escape, and not the 1 of a successful Proceed.
    answerBox(f);
    ParameterEditor ed;
    ScreenEnv& env = start(f);
    EXPECT_EQ(parameterEditor(env, ed), -1);
    EXPECT_TRUE(drewText("[ERROR] Invalid \"cfl\" is specified."));
}

TEST_F(ParameterEditorTest, ProjDirOpensTheFolderAndBmpRunsTheListUntilItIsClosed) {
    writeRows(newProjectRows(0, false));
    std::vector<InputFrame> f = opened();
    click(f, kRight, kRowsY[0]);  // Proj dir
    click(f, kLeft, kRowsY[0]);   // BMP
    f.push_back(keys({Key::Escape}, 300, 440));
    ParameterEditor ed;
    int listRuns = 0;
    // The callback asks to be run again on its first and second call and returns 0 on the third,
    // so one click on BMP must lead to exactly three runs.
    ed.bitmapList = [&listRuns] { return ++listRuns < 3 ? kBitmapListAgain : 0; };
    ScreenEnv& env = start(f);
    std::vector<std::vector<std::string>> launched;
    // Starts as true so that the false expected below can come only from the runner.
    bool waited = true;
    // Replaces the launcher after start() has supplied env, recording the command instead of
    // opening a real file manager.
    env.runner = [&](Kit&, const std::vector<std::string>& argv, bool wait) {
        launched.push_back(argv);
        waited = wait;
        return true;
    };
    EXPECT_EQ(parameterEditor(env, ed), -1);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "."}));
    EXPECT_FALSE(waited);
    EXPECT_EQ(listRuns, 3);
}

TEST_F(ParameterEditorTest, RowsShowNumberBoxesHeadingsAndChoices) {
    std::vector<ParameterEntry> rows = {
        makeHeadingRow("----- Grid"), makeParameterRow("nx", "10", false),
        makeParameterRow("noSuchName", "3", false), makeParameterRow("cmode", "1", false)};
    rows[3].currentChoice = 1;  // a choice row is written as its current choice
    writeRows(rows);
    std::vector<InputFrame> f = opened();
    f.push_back(keys({Key::Escape}, 300, 440));
    ParameterEditor ed;
    ScreenEnv& env = start(f);
    EXPECT_EQ(parameterEditor(env, ed), -1);
    const DrawCall* heading = textCall("----- Grid");
    // Fatal, since the pointer is dereferenced on the next line.
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->color, rgb(0, 180, 255));
    // An unknown name has no display number, so dashes stand in its place.
    ASSERT_NE(textCall("  --. noSuchName"), nullptr);
    // Number boxes: the unknown name's is red.
    bool redBox = false;
    for (const DrawCall& c : kit->calls()) {
        // The unknown name is row 2, whose top is 6 + 42 = 48; its box begins one pixel lower, at
        // 49. Matching on y0 keeps a red box in another row from passing.
        if (c.kind == DrawKind::Box && c.color == rgb(255, 0, 0) && c.y0 == 6 + 21 * 2 + 1)
            redBox = true;
    }
    EXPECT_TRUE(redBox);
    EXPECT_NE(textCall("Editing param.txt..."), nullptr);
    // The radio groups are indexed by row, so cmode is at 3; the selection has gone through the
    // file and back.
    EXPECT_EQ(ed.radios[3].selected, 1);
}

}  // namespace
}  // namespace rv
