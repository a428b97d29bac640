// The wall readout drawn by the real renderer: the message box beside the pointer over the
// colour map, one item a line, legible black text on white inside the blue frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "app/fonts.h"
#include "base/image_file.h"
#include "kit/kit_scripted.h"
#include "ui/dialog_box.h"
#include "view/scene.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::setViewGeometry;
using testing::TestBoundary;
using testing::TestFields;

TEST(ReadoutPicture, ForceReadoutBoxBesideThePointer) {
    AppContext ctx;
    ctx.caseParams = makeCase(33, 17, 1, 2.0, 1.0, 0.0);
    ctx.caseParams.domx = 800;
    setViewGeometry(ctx.caseParams);
    const CaseParameters& cs = ctx.caseParams;
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    for (int j = 6; j <= 10; ++j)
        for (int i = 10; i <= 14; ++i) boundary.paint(i, j, 0, kBcBlack);
    boundary.classify(ctx.caseParams);
    Outline& o = boundary->outlines[kBcBlack];
    o.pointX = {float(cs.xCoord[10]), float(cs.xCoord[14])};
    o.pointY = {float(cs.yCoord[6]), float(cs.yCoord[6])};
    o.referencePoint = {float(cs.xCoord[10]), float(cs.yCoord[6])};
    TestFields fields(ctx.caseParams);
    fields.set(cs, kViewU, [](double x, double, double) { return x; });
    fields[kViewP].fill(100.0);
    ctx.viz.dispQuantFlag = 2;
    ctx.viz.showForce = true;
    ctx.logs.forceBits[kBcBlack] = true;  // recorded: the box carries the record line too
    ctx.logs.heatBits[kBcBlack] = true;
    const int mx = int(cs.xScreen[12]), my = int(cs.yScreen[8]);
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(
        cs.windowWidth, cs.windowHeight, {InputFrame::mouse(mx, my), InputFrame::mouse(mx, my)}, &error);
    if (!kit) GTEST_SKIP() << error;
    AppFonts fonts;
    createFonts(*kit, fonts, ctx.fontSize, false);
    SceneFonts sf;
    sf.status = fonts[FontId::Status];
    sf.title = fonts[FontId::Title];
    sf.message = fonts[FontId::Medium];
    sf.axes = fonts[FontId::Axes];
    {
        Scene scene(*kit, ctx, *boundary, sf);
        kit->pumpMessages();
        kit->clear();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        const RgbImage img = kit->readPixels(0, 0, cs.windowWidth, cs.windowHeight);
        if (const char* out = std::getenv("RV_PICTURE_DIR"))
            writePngFile(std::string(out) + "/readout.png", img.width, img.height, 3, img.pixels.data());
        auto at = [&](int px, int py) {
            const std::uint8_t* p = &img.pixels[(std::size_t(py) * img.width + px) * 3];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const DialogBox& box = scene.readoutBox();
        // Beside the pointer and inside the window.
        EXPECT_EQ(box.x, mx + 5);
        EXPECT_EQ(box.y, my + 5);
        ASSERT_LE(box.x + box.width, cs.windowWidth);
        ASSERT_LE(box.y + box.height, cs.windowHeight);
        ASSERT_EQ(box.lines.size(), 7u);  // six items and the record line
        // The blue frame on the left edge, white fill in the margin, dark text in each line.
        const std::array<int, 3> frame = at(box.x + 2, box.y + box.height / 2);
        EXPECT_LT(frame[0], 60);
        EXPECT_GT(frame[2], 200);
        EXPECT_EQ(at(box.x + box.innerMargin / 2, box.y + box.height / 2), (std::array<int, 3>{255, 255, 255}));
        const int lineHeight = box.fontSize + box.lineGap;
        for (int line = 0; line < 7; ++line) {
            const int top = box.y + box.innerMargin + line * lineHeight;
            int dark = 0;
            for (int py = top; py < top + box.fontSize; ++py)
                for (int px = box.x + box.innerMargin; px < box.x + box.width - box.innerMargin; ++px)
                    dark += at(px, py)[0] < 100 ? 1 : 0;
            EXPECT_GT(dark, 40) << line;
        }
        // Right of the box the map shows through (not white).
        EXPECT_NE(at(box.x + box.width + 4, box.y + box.height / 2), (std::array<int, 3>{255, 255, 255}));
    }
    deleteFonts(*kit, fonts);
}

// The plane position shown while Shift is held over the XY plane of a 3D view: the same kind of
// box, its three parts on three lines.
TEST(ReadoutPicture, PlanePositionBoxOverTheXYPlane) {
    AppContext ctx;
    ctx.caseParams = makeCase(17, 17, 17, 1.0, 1.0, 1.0);
    ctx.caseParams.domx = 400;
    setViewGeometry(ctx.caseParams);
    ctx.caseParams.zCrosssectionXY = 0.5;
    const CaseParameters& cs = ctx.caseParams;
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    fields.set(cs, kViewU, [](double x, double y, double) { return x + y; });
    ctx.viz.dispQuantFlag = 2;
    ctx.viz.showCrosssectionXYFlag = 1;
    const int W = cs.windowWidth, H = cs.windowHeight;
    InputFrame shift = InputFrame::mouse(W / 2, H / 2);
    shift.keys = {Key::LeftShift};
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(W, H, {shift, shift}, &error);
    if (!kit) GTEST_SKIP() << error;
    AppFonts fonts;
    createFonts(*kit, fonts, ctx.fontSize, false);
    SceneFonts sf;
    sf.status = fonts[FontId::Status];
    sf.title = fonts[FontId::Title];
    sf.message = fonts[FontId::Medium];
    sf.axes = fonts[FontId::Axes];
    {
        Scene scene(*kit, ctx, *boundary, sf);
        kit->pumpMessages();
        kit->clear();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        const RgbImage img = kit->readPixels(0, 0, W, H);
        if (const char* out = std::getenv("RV_PICTURE_DIR"))
            writePngFile(std::string(out) + "/plane_position.png", img.width, img.height, 3, img.pixels.data());
        const DialogBox& box = scene.hintBox();
        ASSERT_EQ(box.lines.size(), 3u);
        EXPECT_EQ(box.lines[1], "[k] 0008 ");
        EXPECT_EQ(box.lines[2], "[z] 5.000e-01 (m)");
        EXPECT_GE(box.x, 0);
        EXPECT_LE(box.x + box.width, W);
        EXPECT_LE(box.y + box.height, H);
        const std::uint8_t* p = &img.pixels[(std::size_t(box.y + box.height / 2) * W + box.x + box.innerMargin / 2) * 3];
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 255, 255}));
    }
    deleteFonts(*kit, fonts);
}

}  // namespace
}  // namespace rv
