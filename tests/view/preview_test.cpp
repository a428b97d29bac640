// The domain preview (mode 0): message bar, preview flag, 2D class cells; the STL handles'
// selection, hint and displacement; the termination question.
#include <gtest/gtest.h>

#include "app/ui_text.h"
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

// Matches one whole Text call against the whole string. A text that a box wraps over several calls
// is not found this way; for such texts the frame's pieces are joined by textsWithoutBlanks.
bool drewText(const std::vector<DrawCall>& calls, const std::string& text) {
    for (const DrawCall& c : calls)
        if (c.kind == DrawKind::Text && c.text == text) return true;
    return false;
}

// The frame's texts run together without blanks (a message box wraps its text into lines).
std::string textsWithoutBlanks(const std::vector<DrawCall>& calls) {
    std::string all;
    for (const DrawCall& c : calls)
        if (c.kind == DrawKind::Text)
            for (char ch : c.text)
                if (ch != ' ') all += ch;
    return all;
}

TEST(DomainPreview, TwoDimensionalPreviewShowsTheClassCellsAndTheMessageBar) {
    AppContext ctx;
    ctx.caseParams = makeCase(17, 9, 1, 2.0, 1.0, 0.0);
    ctx.caseParams.domx = 400;
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams);  // Black faces
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
    Scene scene(kit, ctx, *boundary, {});
    EXPECT_FALSE(scene.previewFlag);
    scene.computeFrameQuantity(ctx, fields.views);
    scene.drawFrame(ctx, fields.views, 0);
    EXPECT_TRUE(scene.previewFlag);
    EXPECT_TRUE(drewText(kit.calls(), uiText(52, 0)));
    int bars = 0, grids = 0;
    for (const DrawCall& c : kit.calls()) {
        // A comparison adds 0 or 1. The message bar is told from other boxes by its exact colour,
        // so a second bar or a changed shade fails the count of 1.
        bars += c.kind == DrawKind::Box && c.color == rgb(41, 57, 85);
        grids += c.kind == DrawKind::CellGrid;
    }
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(grids, 1);  // the black faces as one grid of cells
    // No status line in the preview.
    for (const DrawCall& c : kit.calls())
        EXPECT_EQ(c.text.find("steps |"), std::string::npos) << c.text;
}

TEST(DomainPreview, TerminationQuestionIsAskedWhilePending) {
    AppContext ctx;
    ctx.caseParams = makeCase(9, 9, 1, 1.0, 1.0, 0.0);
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
    Scene scene(kit, ctx, *boundary, {});
    scene.computeFrameQuantity(ctx, fields.views);
    scene.drawFrame(ctx, fields.views, 1);
    const std::string question = uiText(43, 0);
    bool asked = false;
    // The box may break the question into lines, so each drawn text is looked up in the question
    // and not the other way round. Texts of three characters or fewer are passed over: a short
    // label could occur in the question by chance, and an empty string is found in any string.
    for (const DrawCall& c : kit.calls()) asked |= c.kind == DrawKind::Text && !c.text.empty() && question.find(c.text) != std::string::npos && c.text.size() > 3;
    EXPECT_FALSE(asked);
    kit.clear();
    ctx.terminatePending = true;
    // The same scene draws the second frame. terminatePending is the one thing changed in the
    // context between the two, so the question must come from that flag.
    scene.drawFrame(ctx, fields.views, 1);
    for (const DrawCall& c : kit.calls()) asked |= c.kind == DrawKind::Text && c.text.size() > 3 && question.find(c.text) != std::string::npos;
    EXPECT_TRUE(asked);
    EXPECT_FALSE(ctx.terminateConfirmed);
}

// The termination question answered: ENTER (once the box has been up for the debounce time)
// confirms, a click on Cancel withdraws the question; the run frames keep drawing meanwhile.
TEST(DomainPreview, TerminationQuestionAnsweredByEnterOrCancel) {
    AppContext ctx;
    ctx.caseParams = makeCase(9, 9, 1, 1.0, 1.0, 0.0);
    ctx.caseParams.domx = 800;
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    const int W = ctx.caseParams.windowWidth, H = ctx.caseParams.windowHeight;
    // One turn of the program loop: take the next scripted input, clear, compute, draw. The box
    // reacts to ENTER and to clicks within the turn, so the context's flags can be tested as soon
    // as it returns.
    auto frame = [&](ScriptedKit& kit, Scene& scene) {
        kit.pumpMessages();
        kit.clear();
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
    };
    {
        // ENTER at once is ignored; ENTER half a second later confirms.
        std::vector<InputFrame> frames(40, InputFrame::mouse(5, 5));
        frames[2].keys = {Key::Enter};
        // The loop below runs 34 turns, and the turn after it, the 35th, must confirm. So turn n
        // sees frames[n], with frames[0] standing as the input before the first pump; 40 entries
        // keep the script from running out.
        frames[35].keys = {Key::Enter};
        ScriptedKit kit(W, H, frames);
        Scene scene(kit, ctx, *boundary, {});
        ctx.terminatePending = true;
        ctx.terminateConfirmed = false;
        for (int n = 1; n < 35; ++n) {
            frame(kit, scene);
            ASSERT_FALSE(ctx.terminateConfirmed) << n;
        }
        frame(kit, scene);
        EXPECT_TRUE(ctx.terminateConfirmed);
    }
    {
        ScriptedKit kit(W, H, {InputFrame::mouse(5, 5), InputFrame::mouse(5, 5)});
        Scene scene(kit, ctx, *boundary, {});
        // Both flags are set anew because ctx is shared by the two blocks and the first one leaves
        // terminateConfirmed true. The new Scene brings its own question box.
        ctx.terminatePending = true;
        ctx.terminateConfirmed = false;
        frame(kit, scene);
        // Where the box put its Cancel button.
        const DialogBox& box = scene.questionBox();
        int cx = -1;
        for (const DialogBox::ButtonPlace& p : box.buttonPlaces())
            if (p.result == -1) cx = p.x + DialogBox::kButtonSize / 2;
        ASSERT_GE(cx, 0);
        const int cy = box.buttonRowY + DialogBox::kButtonSize / 2;
        // The click is spelled out as pointer over the button, left button down, button up again,
        // one input frame each. The loop stops as soon as the question is withdrawn, so it does
        // not matter which of the three turns does it.
        kit.appendFrames({InputFrame::mouse(cx, cy), InputFrame::mouse(cx, cy, kLeftButton), InputFrame::mouse(cx, cy)});
        for (int n = 0; n < 3 && ctx.terminatePending; ++n) frame(kit, scene);
        EXPECT_FALSE(ctx.terminatePending);
        EXPECT_FALSE(ctx.terminateConfirmed);
    }
}

TEST(StlHandles, HoverSelectsTheXHandleAndAnEightPixelDragMovesOneCell) {
    AppContext ctx;
    ctx.caseParams = makeCase(17, 9, 9, 2.0, 1.0, 1.0);
    ctx.caseParams.domx = 400;
    setViewGeometry(ctx.caseParams);
    ctx.caseParams.stlLoaded = true;
    TestBoundary boundary(ctx.caseParams);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    // Where the x handle is on the screen: a point of it, from the default camera.
    ScriptedKit probe(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
    Vec3f onHandle, along;
    {
        // This scene draws nothing and is there for its camera: worldToScreen gives the handle's
        // pixels once setUpCamera has run, and the input script cannot be written before they are
        // known.
        Scene scene(probe, ctx, *boundary, {});
        // Raised by hand before setUpCamera, since no preview frame has been drawn to raise it.
        // The second scene does the same, so that both get the same camera.
        scene.previewFlag = true;
        scene.setUpCamera(ctx);
        const SceneMapping& m = scene.mapping();
        // The factor 2.0 is the box length in x and m.s the scale to scene units, so the point
        // lies 0.2 of the length from the centre. The second point, at 0.3, gives the handle's
        // direction on the screen.
        onHandle = probe.worldToScreen(m.centre + Vec3f{float(0.2 * m.s * 2.0), 0, 0});
        along = probe.worldToScreen(m.centre + Vec3f{float(0.3 * m.s * 2.0), 0, 0});
    }
    const int hx = int(onHandle.x + 0.5f), hy = int(onHandle.y + 0.5f);
    const float ux = along.x - onHandle.x, uy = along.y - onHandle.y;
    const float ul = std::hypot(ux, uy);
    // Eight pixels along the handle, cut to whole ones: x is rounded to the nearest, y towards
    // zero. A direction of (0.9, 0.436), for example, gives 7 and 3, a length of 7.6 pixels and
    // not 8.
    const int dx = int(8 * ux / ul + (ux > 0 ? 0.5f : -0.5f)), dy = int(8 * uy / ul);
    InputFrame hover = InputFrame::mouse(hx, hy);
    InputFrame press = InputFrame::mouse(hx, hy, kLeftButton);
    press.keys = {Key::LeftShift};
    InputFrame drag = InputFrame::mouse(hx + dx, hy + dy, kLeftButton);
    drag.keys = {Key::LeftShift};
    ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight, {hover, press, drag});
    Scene scene(kit, ctx, *boundary, {});
    scene.previewFlag = true;
    scene.setUpCamera(ctx);
    kit.pumpMessages();
    scene.drawFrame(ctx, fields.views, 0);
    EXPECT_EQ(scene.stlAxis, 1);
    EXPECT_NE(textsWithoutBlanks(kit.calls()).find("SHIFT+LEFTDRAGtomovetheSTLmodelpositionalongthisaxis."),
              std::string::npos);
    int magentaWire = 0;
    for (const DrawCall& c : kit.calls())
        magentaWire += c.kind == DrawKind::Capsule && c.color == rgb(255, 0, 255) && c.fill == Fill::Outline;
    EXPECT_EQ(magentaWire, 1);
    kit.pumpMessages();
    scene.drawFrame(ctx, fields.views, 0);
    kit.pumpMessages();
    scene.drawFrame(ctx, fields.views, 0);
    // The pointer has left its first place by now, yet the drag must keep hold of the axis it
    // began on.
    EXPECT_EQ(scene.stlAxis, 1);
    // An eighth of a cell per pixel: a drag of 7.6 pixels gives 0.95 of dx. The next line compares
    // the same value with a whole cell and allows 10 percent for the cut to whole pixels.
    EXPECT_NEAR(scene.stlDisplacement.x, std::hypot(float(dx), float(dy)) * ctx.caseParams.dx * 0.125, 1e-9);
    EXPECT_NEAR(scene.stlDisplacement.x, ctx.caseParams.dx, 0.1 * ctx.caseParams.dx);
    EXPECT_EQ(scene.stlDisplacement.y, 0.0);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

TEST(ImagePlanePreview, BitmapDrawnThroughTheBoxWithItsOutline) {
    AppContext ctx;
    ctx.caseParams = testing::makeCase(9, 9, 9, 1.0, 1.0, 1.0);
    testing::setViewGeometry(ctx.caseParams);
    testing::TestBoundary boundary(ctx.caseParams);
    boundary.classify(ctx.caseParams);
    testing::TestFields fields(ctx.caseParams);
    ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
    Scene scene(kit, ctx, *boundary, {});
    const ImageHandle bitmap = kit.createImage(RgbaImage(4, 4, rgb(0, 0, 255)));
    scene.setImagePlane(bitmap, kPlaneXY);
    scene.computeFrameQuantity(ctx, fields.views);
    scene.drawFrame(ctx, fields.views, -1);
    int textured = 0, grey = 0, outline = 0;
    for (const DrawCall& c : kit.calls()) {
        if (c.kind == DrawKind::Triangles3D && c.image == bitmap) textured += c.count;
        if (c.kind == DrawKind::Line3D && c.color == rgb(160, 160, 160)) ++grey;
        if (c.kind == DrawKind::Line3D && c.color == rgb(10, 10, 10)) ++outline;
    }
    // One rectangle is two triangles with three corners each, hence 6. Its grey border has 4 edges
    // and the box 12.
    EXPECT_EQ(textured, 6);
    EXPECT_EQ(grey, 4);
    EXPECT_EQ(outline, 12);
    // The XY bitmap lies at 0.6 of the box depth.
    for (const DrawCall& c : kit.calls()) {
        if (c.kind == DrawKind::Line3D && c.color == rgb(160, 160, 160)) {
            EXPECT_NEAR(c.z0, 0.6f * scene.mapping().s * 1.0f, 1e-3);
        }
    }
}

TEST(ProbeMarkers, SquaresIn2DAndCubesIn3D) {
    for (int nz : {1, 9}) {
        AppContext ctx;
        ctx.caseParams = testing::makeCase(9, 9, nz, 1.0, 1.0, nz > 1 ? 1.0 : 0.0);
        testing::setViewGeometry(ctx.caseParams);
        testing::TestBoundary boundary(ctx.caseParams);
        boundary.classify(ctx.caseParams);
        testing::TestFields fields(ctx.caseParams);
        ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
        Scene scene(kit, ctx, *boundary, {});
        ctx.viz.numProbes = 2;
        // Both probes have z = 0.5 even in the 2D case, where the depth is 0; their squares must
        // still be drawn.
        ctx.logs.probePosition[0] = {0.25f, 0.5f, 0.5f};
        ctx.logs.probePosition[1] = {0.75f, 0.5f, 0.5f};
        scene.computeFrameQuantity(ctx, fields.views);
        scene.drawFrame(ctx, fields.views, 1);
        int squares = 0, cubes = 0;
        for (const DrawCall& c : kit.calls()) {
            squares += c.kind == DrawKind::Box && c.fill == Fill::Solid && c.color == rgb(255, 0, 255);
            cubes += c.kind == DrawKind::Cube && c.color == rgb(255, 0, 255);
        }
        // Both counts are checked in either case, so a marker of the wrong kind fails as well as a
        // missing one.
        EXPECT_EQ(squares, nz > 1 ? 0 : 2);
        EXPECT_EQ(cubes, nz > 1 ? 2 : 0);
    }
}

}  // namespace
}  // namespace rv
