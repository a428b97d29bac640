#include "app/input_reader.h"

#include <gtest/gtest.h>

#include "boundary/bc_colors.h"
#include "kit/kit_scripted.h"

namespace rv {
namespace {

// Plays the frames through the reader, one read per frame; the last read's result.
int play(AppContext& ctx, InputState& state, const std::vector<InputFrame>& frames) {
    ScriptedKit kit(200, 100, frames);
    int result = 1;
    // Frame 0 is the kit's state before the first pumping.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        result = readInput(kit, ctx, state);
        if (result == -1) break;
        kit.pumpMessages();
    }
    return result;
}

InputFrame keys(std::vector<Key> held) { return InputFrame::pressKeys(std::move(held)); }

TEST(InputReader, HeldKeyTogglesOnceAndAgainAfterRelease) {
    AppContext ctx;
    InputState state;
    play(ctx, state, {keys({Key::V}), keys({Key::V}), keys({Key::V})});
    EXPECT_EQ(ctx.viz.showVectorFlag, 1);
    play(ctx, state, {keys({}), keys({Key::V})});
    EXPECT_EQ(ctx.viz.showVectorFlag, 0);
}

TEST(InputReader, DigitsChooseTheQuantityByMode) {
    struct Case {
        std::vector<Key> held;
        int cmode, nz, expected;
    };
    const Case cases[] = {
        {{Key::Num9}, 0, 1, 9},
        {{Key::LeftShift, Key::Num9}, 0, 1, 10},
        {{Key::Num6}, 0, 1, 0},
        {{Key::Keypad6}, 1, 1, 6},
        {{Key::Num1}, 0, 1, 0},
        {{Key::Num1}, 1, 1, 1},
        {{Key::Num4}, 0, 1, 0},
        {{Key::Keypad4}, 0, 8, 4},
        {{Key::Num8}, 0, 1, 8},
    };
    for (const Case& c : cases) {
        AppContext ctx;
        ctx.caseParams.cmode = c.cmode;
        ctx.caseParams.nz = c.nz;
        InputState state;
        play(ctx, state, {keys(c.held)});
        EXPECT_EQ(ctx.viz.dispQuantFlag, c.expected) << "cmode " << c.cmode << " nz " << c.nz;
    }
}

TEST(InputReader, LettersWithModifiersAndClassToggles) {
    AppContext ctx;
    InputState state;
    const int blue = ctx.caseParams.showBoundary[kBcBlue];
    const int ghost = ctx.viz.showGhostSolidFlag;
    play(ctx, state, {keys({Key::B}), keys({}), keys({Key::LeftShift, Key::B}), keys({})});
    EXPECT_NE(ctx.caseParams.showBoundary[kBcBlue], blue);
    EXPECT_NE(ctx.viz.showGhostSolidFlag, ghost);
    // A key marked "without modifiers" does nothing while Ctrl is held.
    const int axes = ctx.viz.showOrientationAxesFlag;
    play(ctx, state, {keys({Key::LeftCtrl, Key::A}), keys({})});
    EXPECT_EQ(ctx.viz.showOrientationAxesFlag, axes);
    // Ctrl+V: uncorrelated vectors; L with Shift: streamlines of kind 2, then off.
    play(ctx, state, {keys({Key::RightCtrl, Key::V}), keys({}), keys({Key::LeftShift, Key::L}),
                      keys({})});
    EXPECT_EQ(ctx.viz.showCorrVectorFlag, 1);
    EXPECT_EQ(ctx.viz.showStreamlineFlag, 2);
    play(ctx, state, {keys({Key::L}), keys({})});
    EXPECT_EQ(ctx.viz.showStreamlineFlag, 0);
    // X held with Y: the XY plane; Y with Z: YZ; X with Z: XZ.
    const int xy = ctx.viz.showCrosssectionXYFlag, yz = ctx.viz.showCrosssectionYZFlag;
    play(ctx, state, {keys({Key::X, Key::Y}), keys({}), keys({Key::Y, Key::Z}), keys({})});
    EXPECT_NE(ctx.viz.showCrosssectionXYFlag, xy);
    EXPECT_NE(ctx.viz.showCrosssectionYZFlag, yz);
}

TEST(InputReader, EscapeEnterAndQDecideTheTermination) {
    AppContext ctx;
    InputState state;
    // Q without ESC first does nothing.
    EXPECT_EQ(play(ctx, state, {keys({Key::Q}), keys({})}), 1);
    EXPECT_FALSE(ctx.terminatePending);
    // ESC asks, ENTER resumes.
    play(ctx, state, {keys({Key::Escape}), keys({})});
    EXPECT_TRUE(ctx.terminatePending);
    play(ctx, state, {keys({Key::Enter}), keys({})});
    EXPECT_FALSE(ctx.terminatePending);
    // ESC then Q ends the run.
    EXPECT_EQ(play(ctx, state, {keys({Key::Escape}), keys({}), keys({Key::Q})}), -1);
    // A confirmed question ends it on the next read whatever is held.
    AppContext confirmed;
    confirmed.terminatePending = confirmed.terminateConfirmed = true;
    InputState fresh;
    EXPECT_EQ(play(confirmed, fresh, {keys({})}), -1);
}

TEST(InputReader, ArrowsRequestDumpsAndSpaceTheCameraReset) {
    AppContext ctx;
    InputState state;
    play(ctx, state, {keys({Key::Right})});
    EXPECT_EQ(ctx.dumpStepRequest, 1);
    play(ctx, state, {keys({}), keys({Key::Left})});
    EXPECT_EQ(ctx.dumpStepRequest, -1);
    play(ctx, state, {keys({}), keys({Key::Space})});
    EXPECT_TRUE(ctx.cameraResetRequest);
}

TEST(InputReader, PointerFlagsAndClicks) {
    AppContext ctx;
    InputState state;
    ScriptedKit kit(200, 100,
                    {InputFrame::mouse(50, 40), InputFrame::mouse(50, 40, kLeftButton),
                     InputFrame::mouse(50, 40), InputFrame::mouse(60, 40, kLeftButton),
                     InputFrame::mouse(61, 40), InputFrame::mouse(70, 20, kRightButton),
                     InputFrame::mouse(70, 20)});
    std::vector<InputFlags> seen;
    std::vector<bool> interacting;
    for (int i = 0; i < 7; ++i) {
        readInput(kit, ctx, state);
        seen.push_back(ctx.input);
        interacting.push_back(ctx.userInteracting);
        kit.pumpMessages();
    }
    EXPECT_TRUE(seen[0].inside);
    EXPECT_FALSE(interacting[0]);
    EXPECT_TRUE(seen[1].orbit);
    EXPECT_TRUE(interacting[1]);
    EXPECT_TRUE(seen[2].leftClick);          // released where it was pressed
    EXPECT_FALSE(seen[4].leftClick);         // released one pixel away: no click
    EXPECT_EQ(seen[4].previousMouseX, 60);
    EXPECT_TRUE(seen[5].pan);
    EXPECT_TRUE(seen[6].rightClick);
    // Shift held: interacting, no zoom, a left drag is not an orbit.
    ScriptedKit shifted(200, 100, {[] {
                            InputFrame f = InputFrame::mouse(10, 10, kLeftButton);
                            f.keys = {Key::LeftShift};
                            return f;
                        }()});
    readInput(shifted, ctx, state);
    EXPECT_TRUE(ctx.userInteracting);
    EXPECT_FALSE(ctx.input.zoomAllowed);
    EXPECT_FALSE(ctx.input.orbit);
}

}  // namespace
}  // namespace rv
