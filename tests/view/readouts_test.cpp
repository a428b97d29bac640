// Wall readouts: which classes are walls, the readout text, and the click that records a wall.
#include <gtest/gtest.h>

#include <cstdio>

#include "kit/kit_scripted.h"
#include "output/logs.h"
#include "ui/dialog_box.h"
#include "view/readouts.h"
#include "view/scene.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::setViewGeometry;
using testing::TestBoundary;
using testing::TestFields;

TEST(Readouts, WallsAreBlackStlOtherAndRestingInflows) {
    CaseParameters cs = makeCase(5, 5, 1, 1.0, 1.0, 0.0);
    cs.bcU[kBcBlue] = 1;
    EXPECT_TRUE(isReadoutWall(cs, kBcBlack));
    EXPECT_TRUE(isReadoutWall(cs, kBcStl));
    EXPECT_TRUE(isReadoutWall(cs, kBcNonPreset));
    EXPECT_FALSE(isReadoutWall(cs, kBcBlue));
    EXPECT_TRUE(isReadoutWall(cs, kBcRed));
    EXPECT_FALSE(isReadoutWall(cs, kBcFree));
}

TEST(Readouts, TextOfForceAndHeatWithRecordMarks) {
    VizSettings viz;
    viz.showForce = true;
    const LogVec3 f{1, 2, 3}, m{4, 5, 6};
    EXPECT_EQ(readoutText(viz, {0, 0, 0}, m, 1, true, true), "");
    EXPECT_EQ(readoutText(viz, f, m, 0, false, false),
              "[Fx] 1.000e+00 (N) [Fy] 2.000e+00 (N) [Fz] 3.000e+00 (N) [Mx] 4.000e+00 (Nm) "
              "[My] 5.000e+00 (Nm) [Mz] 6.000e+00 (Nm)");
    viz.showHeatLoss = true;
    const std::string both = readoutText(viz, f, m, 7, true, true);
    EXPECT_EQ(both.substr(both.find(" [*]")),
              " [*] Rec. to ./dump/force.txt [HFlux] 7.000e+00 (W/m^2) [*] Rec. to ./dump/heatLoss.txt");
    viz.showForce = false;
    EXPECT_EQ(readoutText(viz, f, m, 7, false, false), " [HFlux] 7.000e+00 (W/m^2)");
}

TEST(Readouts, ClickingAWallTwiceRemovesItFromBothSets) {
    AppContext ctx;
    ctx.caseParams = makeCase(17, 9, 1, 2.0, 1.0, 0.0);
    ctx.caseParams.domx = 400;
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    for (int j = 3; j <= 5; ++j)
        for (int i = 7; i <= 9; ++i) boundary.paint(i, j, 0, kBcBlack);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    ctx.viz.showForce = true;
    const CaseParameters& cs = ctx.caseParams;
    const int mx = int(cs.xScreen[8]), my = int(cs.yScreen[4]);
    ASSERT_EQ(classUnderCursor2D(cs, *boundary, mx, my), kBcBlack);
    EXPECT_EQ(classUnderCursor2D(cs, *boundary, int(cs.xScreen[2]), my), kBcFree);
    std::vector<InputFrame> frames;
    for (int n = 0; n < 2; ++n) {
        frames.push_back(InputFrame::mouse(mx, my));
        frames.push_back(InputFrame::mouse(mx, my, kLeftButton));
        frames.push_back(InputFrame::mouse(mx, my));
    }
    ScriptedKit kit(cs.windowWidth, cs.windowHeight, frames);
    Scene scene(kit, ctx, *boundary, {});
    std::vector<int> counts;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        kit.pumpMessages();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        if (n % 3 == 2) {
            counts.push_back(ctx.viz.numRecForce);
            EXPECT_EQ(ctx.logs.forceBits[kBcBlack], ctx.logs.heatBits[kBcBlack]);
        }
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 0}));
}

// Lines of the readout box: texts drawn in a frame that begin with a bracketed item.
std::vector<DrawCall> readoutLines(const std::vector<DrawCall>& calls) {
    std::vector<DrawCall> lines;
    for (const DrawCall& c : calls)
        if (c.kind == DrawKind::Text && !c.text.empty() && c.text[0] == '[') lines.push_back(c);
    return lines;
}

TEST(Readouts, WallUnderThePointerShowsItsForceInTheReadoutBoxOneItemALine) {
    AppContext ctx;
    ctx.caseParams = makeCase(17, 9, 1, 2.0, 1.0, 0.0);
    ctx.caseParams.domx = 800;
    setViewGeometry(ctx.caseParams);
    const CaseParameters& cs = ctx.caseParams;
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    // A black block in the middle and a grey one at the right edge, each with one outline
    // segment along its lower side: a uniform gauge pressure of 100 Pa pushes it down.
    for (int j = 3; j <= 5; ++j)
        for (int i = 7; i <= 9; ++i) boundary.paint(i, j, 0, kBcBlack);
    for (int j = 3; j <= 5; ++j)
        for (int i = 14; i <= 16; ++i) boundary.paint(i, j, 0, kBcNonPreset);
    boundary.classify(ctx.caseParams);
    for (int c : {kBcBlack, kBcNonPreset}) {
        const int i0 = c == kBcBlack ? 7 : 14, i1 = c == kBcBlack ? 9 : 16;
        boundary->outlines[c].pointX = {float(cs.xCoord[i0]), float(cs.xCoord[i1])};
        boundary->outlines[c].pointY = {float(cs.yCoord[3]), float(cs.yCoord[3])};
        boundary->outlines[c].referencePoint = {float(cs.xCoord[i0]), float(cs.yCoord[3])};
    }
    TestFields fields(ctx.caseParams);
    fields[kViewP].fill(100.0);
    ctx.viz.showForce = true;
    const int mx = int(cs.xScreen[8]), my = int(cs.yScreen[4]);
    const int ex = int(cs.xScreen[15]), ey = int(cs.yScreen[4]);
    InputFrame away = InputFrame::mouse(ex, ey);
    away.mouseInWindow = false;
    // Frame 0 is the input before the first message pumping; each drawn frame follows one.
    const std::vector<InputFrame> frames = {InputFrame::mouse(mx, my), InputFrame::mouse(mx, my),
                                            InputFrame::mouse(mx, my, kLeftButton), InputFrame::mouse(mx, my),
                                            InputFrame::mouse(ex, ey), away};
    ScriptedKit kit(cs.windowWidth, cs.windowHeight, frames);
    Scene scene(kit, ctx, *boundary, {});
    std::vector<std::vector<DrawCall>> drawn;
    std::vector<std::array<int, 4>> boxes;  // x, y, width, height of the readout box each frame
    for (std::size_t n = 0; n + 1 < frames.size(); ++n) {
        kit.pumpMessages();
        kit.clear();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        drawn.push_back(kit.calls());
        const DialogBox& shown = scene.readoutBox();
        boxes.push_back({shown.x, shown.y, shown.width, shown.height});
        // Only a recorded wall keeps its force for the logs.
        if (n == 0) EXPECT_EQ(ctx.logs.force[kBcBlack][1], 0.0f);
        if (n == 2) EXPECT_FLOAT_EQ(ctx.logs.force[kBcBlack][1], -25.0f);
        if (n == 0) {
            const DialogBox& box = scene.readoutBox();
            const std::vector<DrawCall> lines = readoutLines(kit.calls());
            // Force 0, -100 Pa x 0.25 m, 0 and the moment about the block's corner: one item a line.
            ASSERT_EQ(lines.size(), 6u);
            EXPECT_EQ(lines[0].text.rfind("[Fx] 0.000e+00 (N)", 0), 0u);
            EXPECT_EQ(lines[1].text.rfind("[Fy] -2.500e+01 (N)", 0), 0u);
            EXPECT_EQ(lines[5].text.rfind("[Mz] -3.125e+00 (Nm)", 0), 0u);
            // The box beside the pointer, as wide as its widest line, the lines inside it.
            EXPECT_EQ(box.x, mx + 5);
            EXPECT_EQ(box.y, my + 5);
            int widest = 0;
            for (const DrawCall& l : lines) {
                EXPECT_EQ(l.x0, box.x + box.innerMargin);
                EXPECT_LE(l.y1, box.y + box.height - box.innerMargin);
                widest = std::max(widest, int(l.x1 - l.x0));
            }
            EXPECT_EQ(widest + 2 * box.innerMargin, box.width);
            EXPECT_EQ(lines[1].y0 - lines[0].y0, box.fontSize + box.lineGap);
        }
    }
    // After the click the wall is recorded: the box says so and the highlight turns green.
    const std::vector<DrawCall> recorded = readoutLines(drawn[2]);
    ASSERT_EQ(recorded.size(), 7u);
    EXPECT_EQ(recorded[6].text, "[*] Rec. to ./dump/force.txt");
    bool green = false;
    for (const DrawCall& c : drawn[2]) green |= c.kind == DrawKind::Triangle && c.color == rgb(0, 255, 0);
    EXPECT_TRUE(green);
    // At the right edge the box turns to the pointer's left and stays in the window.
    ASSERT_EQ(readoutLines(drawn[3]).size(), 6u);
    EXPECT_EQ(boxes[3][0] + boxes[3][2], ex - 5);
    EXPECT_GE(boxes[3][0], 0);
    for (const auto& b : boxes) {
        EXPECT_GE(b[0], 0);
        EXPECT_GE(b[1], 0);
        EXPECT_LE(b[0] + b[2], cs.windowWidth);
        EXPECT_LE(b[1] + b[3], cs.windowHeight);
    }
    // With the pointer outside the window no wall is under it: no readout, no highlight.
    EXPECT_TRUE(readoutLines(drawn[4]).empty());
    for (const DrawCall& c : drawn[4]) EXPECT_NE(c.kind, DrawKind::Triangle);
}

TEST(Readouts, ReadoutForceIsPressurePlusWallFriction) {
    // Gauge pressure 0 and a shear flow u = 0.3 (3 - j) below a black block: the pressure force
    // is 0, so the readout shows only because it gives the friction too, and its Fx is the
    // whole force of the body.
    AppContext ctx;
    ctx.caseParams = makeCase(17, 9, 1, 2.0, 1.0, 0.0);
    ctx.caseParams.domx = 800;
    setViewGeometry(ctx.caseParams);
    const CaseParameters& cs = ctx.caseParams;
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    for (int j = 3; j <= 5; ++j)
        for (int i = 7; i <= 9; ++i) boundary.paint(i, j, 0, kBcBlack);
    boundary.classify(ctx.caseParams);
    // The lower side, run right to left so that its normal points down into the fluid.
    boundary->outlines[kBcBlack].pointX = {float(cs.xCoord[9]), float(cs.xCoord[7])};
    boundary->outlines[kBcBlack].pointY = {float(cs.yCoord[3]), float(cs.yCoord[3])};
    boundary->outlines[kBcBlack].referencePoint = {float(cs.xCoord[7]), float(cs.yCoord[3])};
    TestFields fields(ctx.caseParams);
    for (int j = 0; j < cs.ny; ++j)
        for (int i = 0; i < cs.nx; ++i) fields[kViewU](i, j, 0) = j < 3 ? 0.3 * (3 - j) : 0.0;
    ctx.viz.showForce = true;
    const ForceDetail expected = bodyForceDetail(cs, fields.views, *boundary, kBcBlack);
    ASSERT_EQ(expected.pressure[0], 0.0);
    ASSERT_NE(expected.viscous[0], 0.0);
    const int mx = int(cs.xScreen[8]), my = int(cs.yScreen[4]);
    ScriptedKit kit(cs.windowWidth, cs.windowHeight,
                    {InputFrame::mouse(mx, my), InputFrame::mouse(mx, my),
                     InputFrame::mouse(mx, my, kLeftButton), InputFrame::mouse(mx, my)});
    Scene scene(kit, ctx, *boundary, {});
    kit.pumpMessages();
    scene.computeFrameQuantity(ctx, fields.views);
    scene.drawFrame(ctx, fields.views, 1);
    const std::vector<DrawCall> lines = readoutLines(kit.calls());
    ASSERT_EQ(lines.size(), 6u);
    char fx[64];
    std::snprintf(fx, sizeof fx, "[Fx] %.3e (N)", double(float(expected.total[0])));
    EXPECT_EQ(lines[0].text.rfind(fx, 0), 0u) << lines[0].text;
    // Pointed at but not recorded: nothing of the wall stays behind for the logs.
    EXPECT_FALSE(ctx.logs.forceBits[kBcBlack]);
    EXPECT_EQ(ctx.logs.forceDetail[kBcBlack].total[0], 0.0);
    // Recorded by a click (press, then release): force.txt's value is the pressure force, the
    // split has the whole.
    for (int n = 0; n < 2; ++n) {
        kit.pumpMessages();
        kit.clear();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
    }
    ASSERT_TRUE(ctx.logs.forceBits[kBcBlack]);
    EXPECT_EQ(ctx.logs.force[kBcBlack][0], 0.0f);
    EXPECT_DOUBLE_EQ(ctx.logs.forceDetail[kBcBlack].total[0], expected.total[0]);
}

TEST(Readouts, MessageBoxesLaidOutWithTheFontsOfEachSetUpAndFreedWithTheScene) {
    AppContext ctx;
    ctx.caseParams = makeCase(9, 9, 1, 1.0, 1.0, 0.0);
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams);
    boundary.classify(ctx.caseParams);
    ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
    FontSpec big;
    big.size = 20;
    SceneFonts fonts;
    fonts.status = kit.createFont(big);
    TextInputHandle first = 0, second = 0;
    {
        Scene scene(kit, ctx, *boundary, {});
        // The default font: the interface font size.
        EXPECT_EQ(scene.readoutBox().fontSize, 16);
        EXPECT_EQ(scene.readoutBox().width, 50 * kit.textWidth("a", 0));
        first = scene.readoutBox().input;
        ASSERT_NE(first, 0);
        EXPECT_EQ(kit.textInputState(first), TextInputState::Editing);
        scene.setUpForCase(ctx, fonts);
        for (DialogBox* box : {&scene.readoutBox(), &scene.hintBox()}) {
            EXPECT_EQ(box->font, fonts.status);
            EXPECT_EQ(box->fontSize, 20);
            EXPECT_EQ(box->lineGap, 6);
            EXPECT_EQ(box->innerMargin, 20);
            EXPECT_EQ(box->width, 50 * 10);
            EXPECT_TRUE(box->floating);
            EXPECT_EQ(box->buttonSet, 0);
            EXPECT_FALSE(box->hasTextInput);
        }
        EXPECT_EQ(scene.questionBox().buttonSet, 4);  // OK and Cancel
        // The boxes of the first set-up were released.
        EXPECT_EQ(kit.textInputState(first), TextInputState::Cancelled);
        second = scene.readoutBox().input;
        EXPECT_EQ(kit.textInputState(second), TextInputState::Editing);
    }
    EXPECT_EQ(kit.textInputState(second), TextInputState::Cancelled);
}

TEST(Readouts, HeatReadoutsSwitchOffInTheFluidMode) {
    AppContext ctx;
    ctx.caseParams = makeCase(9, 9, 1, 1.0, 1.0, 0.0);
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    ctx.viz.showHeatLoss = true;
    ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
    Scene scene(kit, ctx, *boundary, {});
    scene.computeFrameQuantity(ctx, fields.views);
    scene.drawFrame(ctx, fields.views, 1);
    EXPECT_FALSE(ctx.viz.showHeatLoss);
}

}  // namespace
}  // namespace rv
