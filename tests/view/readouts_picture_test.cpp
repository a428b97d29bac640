// The wall readout drawn by the real renderer: the message box beside the pointer over the
// colour map, one item a line, legible black text on white inside the blue frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/fonts.h"
#include "base/image_file.h"
#include "kit/kit_gl.h"
#include "kit/kit_scripted.h"
#include "solver/time_step.h"
#include "ui/dialog_box.h"
#include "view/scene.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::setViewGeometry;
using testing::TestBoundary;
using testing::TestFields;

// The scene's fonts from the program's set.
SceneFonts sceneFonts(const AppFonts& fonts) {
    SceneFonts sf;
    sf.status = fonts[FontId::Status];
    sf.title = fonts[FontId::Title];
    sf.message = fonts[FontId::Medium];
    sf.axes = fonts[FontId::Axes];
    return sf;
}

// Writes the picture as RV_PICTURE_DIR/name when that variable is set, to look at by eye.
void savePicture(const RgbImage& img, const char* name) {
    if (const char* out = std::getenv("RV_PICTURE_DIR"))
        writePngFile(std::string(out) + name, img.width, img.height, 3, img.pixels.data());
}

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
    const SceneFonts sf = sceneFonts(fonts);
    {
        Scene scene(*kit, ctx, *boundary, sf);
        kit->pumpMessages();
        kit->clear();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        const RgbImage img = kit->readPixels(0, 0, cs.windowWidth, cs.windowHeight);
        savePicture(img, "/readout.png");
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

// The termination question in the message font the scene is given (larger than the interface
// font): the box is laid out for that font, so each wrapped line's dark glyphs lie within its
// own line and above the button row, none cut by the next line or the buttons.
TEST(ReadoutPicture, TerminationQuestionLaidOutForItsFont) {
    AppContext ctx;
    ctx.caseParams = makeCase(33, 17, 1, 2.0, 1.0, 0.0);
    ctx.caseParams.domx = 800;
    setViewGeometry(ctx.caseParams);
    const CaseParameters& cs = ctx.caseParams;
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    fields.set(cs, kViewU, [](double x, double, double) { return x; });
    ctx.viz.dispQuantFlag = 2;
    ctx.terminatePending = true;
    const int W = cs.windowWidth, H = cs.windowHeight;
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(W, H, {InputFrame::mouse(2, 2), InputFrame::mouse(2, 2)}, &error);
    if (!kit) GTEST_SKIP() << error;
    AppFonts fonts;
    createFonts(*kit, fonts, ctx.fontSize, false);
    const SceneFonts sf = sceneFonts(fonts);
    ASSERT_GT(kit->fontSize(sf.message), ctx.fontSize);
    {
        Scene scene(*kit, ctx, *boundary, sf);
        kit->pumpMessages();
        kit->clear();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        const RgbImage img = kit->readPixels(0, 0, W, H);
        savePicture(img, "/termination_question.png");
        const DialogBox& box = scene.questionBox();
        EXPECT_EQ(box.fontSize, kit->fontSize(sf.message));
        ASSERT_GE(box.lines.size(), 2u);
        ASSERT_LE(box.x + box.width, W);
        ASSERT_LE(box.y + box.height, H);
        auto darkInRows = [&](int y0, int y1) {
            int dark = 0;
            for (int py = std::max(y0, 0); py < std::min(y1, H); ++py)
                for (int px = box.x + box.innerMargin; px < box.x + box.width - box.innerMargin; ++px) {
                    const std::uint8_t* p = &img.pixels[(std::size_t(py) * img.width + px) * 3];
                    dark += p[0] < 100 && p[1] < 100 && p[2] < 100 ? 1 : 0;
                }
            return dark;
        };
        const int lineHeight = box.fontSize + box.lineGap;
        const int textTop = box.y + box.innerMargin;
        const int textBottom = textTop + int(box.lines.size()) * lineHeight;
        for (int line = 0; line < int(box.lines.size()); ++line)
            EXPECT_GT(darkInRows(textTop + line * lineHeight, textTop + line * lineHeight + box.fontSize), 40) << line;
        // Nothing dark between the last line and the buttons: no glyph runs below its line.
        EXPECT_LE(textBottom, box.buttonRowY);
        EXPECT_EQ(darkInRows(textBottom, box.buttonRowY), 0);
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
    const SceneFonts sf = sceneFonts(fonts);
    {
        Scene scene(*kit, ctx, *boundary, sf);
        kit->pumpMessages();
        kit->clear();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        const RgbImage img = kit->readPixels(0, 0, W, H);
        savePicture(img, "/plane_position.png");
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


// A 2D run frame (colour map, arrows, streamlines from the inflow, particles, status line,
// legend) drawn with the smooth lines and particles through the CPU overlay looks like the one
// drawn as triangles: the lines within a few 1/255, a particle's edge pixel now and then
// differing where its centre lies on the edge.
TEST(RunFramePicture, OverlayAndTrianglesDrawTheSameFrame) {
    AppContext ctx;
    ctx.caseParams = makeCase(128, 64, 1, 2.0, 1.0, 0.0);
    ctx.caseParams.domx = 900;
    setViewGeometry(ctx.caseParams);
    const CaseParameters& cs = ctx.caseParams;
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    for (int j = 0; j < boundary->ny; ++j) boundary.paint(0, j, 0, kBcBlue);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    const double cx = 0.8, cy = 0.5;
    auto swirl = [&](double x, double y) { return std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) * 8); };
    fields.set(cs, kViewU, [&](double x, double y, double) { return 1 - (y - cy) * 3 * swirl(x, y); });
    fields.set(cs, kViewV, [&](double x, double y, double) { return (x - cx) * 3 * swirl(x, y); });
    ctx.extremes = velocityExtremes(fields[kViewU], fields[kViewV], fields[kViewW]);
    ctx.currentStep = 20;
    ctx.viz.showVectorFlag = 1;
    ctx.viz.showStreamlineFlag = 1;
    ctx.viz.showTracerParticleFlag = 1;
    ctx.viz.numTracerParticles = 2000;
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(cs.windowWidth, cs.windowHeight, &error);
    if (!kit) GTEST_SKIP() << error;
    auto* gl = dynamic_cast<GlKit*>(kit.get());
    ASSERT_NE(gl, nullptr);
    kit->setBackgroundColor(rgb(255, 255, 255));
    AppFonts fonts;
    createFonts(*kit, fonts, ctx.fontSize, false);
    const SceneFonts sf = sceneFonts(fonts);
    RgbImage images[2];
    {
        Scene scene(*kit, ctx, *boundary, sf);
        const GlKit::LineBatching modes[2] = {GlKit::LineBatching::Triangles, GlKit::LineBatching::Overlay};
        for (int m = 0; m < 2; ++m) {
            gl->setLineBatching(modes[m]);
            // The same particles for both frames (drawing moves them on).
            Particles& p = scene.marks().particles;
            p.position.resize(2000);
            p.state.assign(2000, 0);
            for (int n = 0; n < 2000; ++n)
                p.position[n] = {0.05 + 1.9 * ((n * 37) % 2000) / 2000.0, 0.05 + 0.9 * ((n * 91) % 2000) / 2000.0, 0};
            p.initialised = p.started = true;
            p.lastFeed = 1 << 30;
            kit->clear();
            scene.computeFrameQuantity(ctx, fields.views);
            scene.drawFrame(ctx, fields.views, 1);
            images[m] = kit->readPixels(0, 0, cs.windowWidth, cs.windowHeight);
            savePicture(images[m], m ? "/run_frame_overlay.png" : "/run_frame_triangles.png");
        }
        gl->setLineBatching(GlKit::LineBatching::Automatic);
    }
    const RgbImage &a = images[0], &b = images[1];
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    // The plot (the status texts hold wall-clock times, which differ from frame to frame).
    const int x0 = int(std::min(cs.xScreen[0], cs.xScreen[cs.nx - 1])), x1 = int(std::max(cs.xScreen[0], cs.xScreen[cs.nx - 1]));
    const int y0 = int(std::min(cs.yScreen[0], cs.yScreen[cs.ny - 1])), y1 = int(std::max(cs.yScreen[0], cs.yScreen[cs.ny - 1]));
    ASSERT_GT(x1 - x0, 400);
    ASSERT_GT(y1 - y0, 200);
    long off = 0, dark = 0;
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px) {
            const std::size_t n = (std::size_t(py) * a.width + px) * 3;
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.pixels[n + c]) - int(b.pixels[n + c])));
            off += d > 3 ? 1 : 0;
            dark += a.pixels[n] < 40 && a.pixels[n + 1] < 40 && a.pixels[n + 2] < 40 ? 1 : 0;
        }
    const long pixels = long(x1 - x0 + 1) * (y1 - y0 + 1);
    EXPECT_GT(dark, pixels / 1000);  // the black arrows and streamlines are there
    EXPECT_LE(off, pixels / 500);
    deleteFonts(*kit, fonts);
}

}  // namespace
}  // namespace rv
