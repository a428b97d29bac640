/*
 * Tests the side panel from three sides: the button positions as plain arithmetic, its behaviour
 * under scripted mouse and key frames, and one picture from an offscreen renderer. A scripted test
 * builds a PanelRun, sets fields of its AppContext, lets play() feed the frames through the panel,
 * and then checks the context or the recorded draw calls. Click positions come from a separate
 * layout call with fixed sizes, so those sizes must stay equal to the ones the fixture gives the
 * panel. One test also changes the process's working folder, because the panel saves its settings
 * to a relative path.
 */
#include "view/side_panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/images.h"
#include "app/fonts.h"
#include "kit/kit_scripted.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// A panel on a scripted kit with distinct fake icon handles (icon i is image 1000 + i).
struct PanelRun {
    // The resources are filled before create(), which receives them. By then the members exist, as
    // they are built in the order they are declared.
    PanelRun(int w, int h, std::vector<InputFrame> frames) : kit(w, h, std::move(frames)) {
        for (int i = 0; i < 100; ++i) res.icons[i] = 1000 + i;
        res.arrows = {2000, 2001, 2002};
        res.fontSize = 16;
        res.buttonSize = 51;
        panel.create(kit, res);
    }
    // Runs the panel once per scripted frame (frame 0 is the state before the first pumping).
    void play() {
        // The panel runs before the first pumping, so it sees the starting frame too, and the body
        // runs once even for a script of a single frame.
        do {
            kit.clear();
            panel.run(kit, ctx);
        } while (kit.pumpMessages() == PumpResult::Running);
    }
    int b() const { return res.buttonSize; }
    int s() const { return panel.spacing(); }
    // Declared before the panel, so the kit is built first and destroyed last, outliving the panel
    // created on it.
    ScriptedKit kit;
    SidePanelResources res;
    SidePanel panel;
    AppContext ctx;
};

// Frames that move to (x, y), press and release there.
std::vector<InputFrame> clickFrames(int x, int y) {
    // A press and a release at one place make the click. The last frame gives the panel one more
    // pass after the release.
    return {InputFrame::mouse(x, y), InputFrame::mouse(x, y, kLeftButton), InputFrame::mouse(x, y),
            InputFrame::mouse(x, y)};
}

// The centre of a toggle in the panel laid out for this window.
std::pair<int, int> centreOf(int button, int windowWidth) {
    // 51 and 0.6 are the fixture's button size and the panel's starting width fraction, 19 is the
    // spacing. If the panel had widened itself, its rows would break elsewhere and the click would
    // miss. The offset 25 is the middle pixel of a 51 pixel button.
    const SidePanelLayout l = layoutSidePanel(windowWidth, 51, 19, 0.6);
    return {l.x[button] + 25, l.y[button] + 25};
}

TEST(SidePanel, LayoutPlacesTheRowsAndStartsQuantitiesAndClassesOnRowsOfTheirOwn) {
    const int b = 51, s = 19, step = s + b;
    const SidePanelLayout l = layoutSidePanel(1400, b, s, 0.6);
    EXPECT_EQ(l.x[0], 2 * s);
    EXPECT_EQ(l.y[0], 2 * s);
    EXPECT_EQ(l.x[1], 2 * s + step);
    // A row holds the buttons whose right end plus s stays within 0.6 of the width.
    int perRow = 0;
    while (l.y[perRow] == l.y[0]) ++perRow;
    // With 0.6 * 1400 = 840, eleven buttons fit: 38 + 10 * 70 + 70 = 808. A twelfth would need
    // 878.
    EXPECT_LE(2 * s + (perRow - 1) * step + s + b, 0.6 * 1400);
    EXPECT_GT(2 * s + perRow * step + s + b, 0.6 * 1400);
    EXPECT_EQ(l.x[kSpFirstQuantity], 2 * s);
    // A new group drops by a row step plus two spacings, 70 + 38 = 108 pixels.
    EXPECT_EQ(l.y[kSpFirstQuantity], l.y[kSpFirstQuantity - 1] + step + 2 * s);
    EXPECT_EQ(l.x[kSpFirstClass], 2 * s);
    // The same drop of 108 measured from the first quantity means that all quantities fit in one
    // row at this width.
    EXPECT_EQ(l.y[kSpFirstClass], l.y[kSpFirstQuantity] + step + 2 * s);
    EXPECT_EQ(l.height, l.y[kSpMagentaBc] + b + s);
    EXPECT_EQ(kSidePanelEntries[kSpLighting].icon, icon::kLighting);
    // The std::string makes this a comparison of characters, even if the label is a plain char
    // pointer.
    EXPECT_EQ(kSidePanelEntries[kSpAge].label, std::string("Age variable"));
    EXPECT_EQ(kSpToggleCount, 43);
}

TEST(SidePanel, CollapsedShowsIconAndSnapshotAndOpensOnTheIcon) {
    PanelRun run(800, 600, {InputFrame::mouse(400, 300)});
    run.play();
    bool icon = false, snapshot = false;
    // Integer division gives a gap of 5: the panel icon covers 5 to 56 and the snapshot icon
    // starts one gap further, at 61.
    const int g = 16 / 3;
    for (const DrawCall& c : run.kit.calls()) {
        icon = icon || (c.kind == DrawKind::ImageStretched && c.image == 1000 + icon::kPanel &&
                        c.x0 == g && c.y0 == g && c.x1 == g + 51);
        snapshot = snapshot || (c.image == 1000 + icon::kSnapshotCamera && c.x0 == 51 + 2 * g);
    }
    EXPECT_TRUE(icon);
    EXPECT_TRUE(snapshot);
    EXPECT_FALSE(run.ctx.panelActive);
    // (20, 20) lies on the icon's square, and no button is pressed: hovering is enough to open the
    // panel.
    PanelRun over(800, 600, {InputFrame::mouse(20, 20)});
    over.play();
    EXPECT_TRUE(over.ctx.panelActive);
    // The pointer outside the window: nothing is drawn.
    InputFrame away = InputFrame::mouse(20, 20);
    // The same point as the one that opened the panel above, so the flag alone makes the
    // difference.
    away.mouseInWindow = false;
    PanelRun outside(800, 600, {away});
    outside.play();
    EXPECT_TRUE(outside.kit.calls().size() <= 1u);  // the clear only
    EXPECT_FALSE(outside.ctx.panelActive);
}

TEST(SidePanel, LightingSwapsPolygonFramesInTheSameFrame) {
    const auto [x, y] = centreOf(kSpLighting, 1400);
    PanelRun run(1400, 800, clickFrames(x, y));
    // Opened beforehand, since a collapsed panel shows its icon instead of the toggles the click
    // is aimed at.
    run.ctx.panelActive = true;
    run.ctx.viz.useLightingFlag = false;
    run.ctx.viz.polygonFrames = true;
    run.play();
    EXPECT_TRUE(run.ctx.viz.useLightingFlag);
    EXPECT_FALSE(run.ctx.viz.polygonFrames);
    PanelRun back(1400, 800, clickFrames(x, y));
    back.ctx.panelActive = true;
    back.ctx.viz.useLightingFlag = true;
    back.ctx.viz.polygonFrames = false;
    back.play();
    EXPECT_FALSE(back.ctx.viz.useLightingFlag);
    EXPECT_TRUE(back.ctx.viz.polygonFrames);
}

TEST(SidePanel, QuantityButtonsChooseOneAndAgeNeedsTheAgeVariable) {
    const auto [x, y] = centreOf(kSpAge, 1400);
    PanelRun noAge(1400, 800, clickFrames(x, y));
    noAge.ctx.panelActive = true;
    // A start value other than 11, the number of the age quantity, so that an ignored click shows
    // as an unchanged 5.
    noAge.ctx.viz.dispQuantFlag = 5;
    noAge.play();
    EXPECT_EQ(noAge.ctx.viz.dispQuantFlag, 5);
    PanelRun withAge(1400, 800, clickFrames(x, y));
    withAge.ctx.panelActive = true;
    withAge.ctx.caseParams.ageFlag = true;
    withAge.play();
    EXPECT_EQ(withAge.ctx.viz.dispQuantFlag, 11);
    const auto [px, py] = centreOf(kSpPressure, 1400);
    PanelRun p(1400, 800, clickFrames(px, py));
    p.ctx.panelActive = true;
    p.play();
    EXPECT_EQ(p.ctx.viz.dispQuantFlag, 8);
}

TEST(SidePanel, MinScaleAsksForTheValueAndCancelLeavesItOff) {
    const auto [x, y] = centreOf(kSpMinScale, 1400);
    // Click, then in the dialog wait out its ENTER delay, type, ENTER.
    std::vector<InputFrame> frames = {InputFrame::mouse(x, y), InputFrame::mouse(x, y, kLeftButton),
                                      InputFrame::mouse(x, y)};
    for (int i = 0; i < 30; ++i) frames.push_back(InputFrame::mouse(x, y));
    // The stray letters a and x are dropped while the sign, the point and the exponent stay,
    // leaving -1.5e2 = -150.
    frames.push_back(InputFrame::typing("a-1.5e2x"));
    // The pointer is put back on the toggle, so the typing and ENTER frames differ from their
    // neighbours by the keys and not by a mouse move.
    frames.back().mouseX = x, frames.back().mouseY = y;
    InputFrame enter = InputFrame::pressKeys({Key::Enter});
    enter.mouseX = x, enter.mouseY = y;
    frames.push_back(enter);
    frames.push_back(InputFrame::mouse(x, y));
    frames.push_back(InputFrame::mouse(x, y));
    PanelRun ok(1400, 800, frames);
    ok.ctx.panelActive = true;
    ok.play();
    EXPECT_TRUE(ok.ctx.viz.manualMinFlag);
    EXPECT_DOUBLE_EQ(ok.ctx.viz.manualMinValue, -150.0);

    // ESC-free cancel: a click outside the box closes it without a value.
    std::vector<InputFrame> cancel = {InputFrame::mouse(x, y), InputFrame::mouse(x, y, kLeftButton),
                                      InputFrame::mouse(x, y), InputFrame::mouse(1390, 790),
                                      InputFrame::mouse(1390, 790, kLeftButton),
                                      InputFrame::mouse(x, y), InputFrame::mouse(x, y)};
    PanelRun no(1400, 800, cancel);
    no.ctx.panelActive = true;
    no.play();
    EXPECT_FALSE(no.ctx.viz.manualMinFlag);

    // Clicking it while on switches the manual minimum off.
    PanelRun off(1400, 800, clickFrames(x, y));
    off.ctx.panelActive = true;
    // The script has no typing frames, so switching off has to work without an answer from the
    // dialog.
    off.ctx.viz.manualMinFlag = true;
    off.play();
    EXPECT_FALSE(off.ctx.viz.manualMinFlag);
    // The comma is dropped like the blanks and is not a decimal point, so 2,5 reads as 25.
    EXPECT_DOUBLE_EQ(parseScaleLimit(" 2,5 "), 25.0);
}

TEST(SidePanel, LeavingThePanelWritesVizTxtOnlyAfterTheFirstStep) {
    const fs::path previous = fs::current_path();
    // The process id keeps test processes running side by side out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("rv_panel_" + std::to_string(getpid()));
    fs::create_directories(dir / "input");
    fs::current_path(dir);
    // The second frame moves the pointer off the panel, which closes it. This run must come before
    // the one with a step count, whose file would spoil the check that none exists.
    PanelRun first(800, 600, {InputFrame::mouse(20, 20), InputFrame::mouse(700, 500)});
    first.ctx.panelActive = true;
    first.play();
    EXPECT_FALSE(first.ctx.panelActive);
    EXPECT_FALSE(fs::exists("input/viz.txt"));
    PanelRun later(800, 600, {InputFrame::mouse(20, 20), InputFrame::mouse(700, 500)});
    later.ctx.panelActive = true;
    later.ctx.currentStep = 5;
    later.play();
    EXPECT_TRUE(fs::exists("input/viz.txt"));
    // The old folder is restored before the temporary one is removed, so the process does not stay
    // in a deleted folder. The checks above are EXPECT because a failing ASSERT would return early
    // and skip this.
    fs::current_path(previous);
    fs::remove_all(dir);
}

TEST(SidePanel, NarrowWindowWidensThePanelStepByStep) {
    // 43 buttons at 0.6 of 300 pixels need far more height than 200 pixels.
    PanelRun run(300, 200, std::vector<InputFrame>(6, InputFrame::mouse(30, 30)));
    run.ctx.panelActive = true;
    run.kit.clear();
    // One direct call instead of play(), as the widening must finish within a single run. Full
    // width does not suffice either: three buttons per row (38 + 3 * 70 = 248 of 300) make at
    // least 15 rows of 70 pixels, so the fraction goes to its limit of 1.
    run.panel.run(run.kit, run.ctx);
    EXPECT_DOUBLE_EQ(run.panel.widthFraction(), 1.0);  // three passes on the first layout, 0.2 each
    PanelRun wide(1400, 800, {InputFrame::mouse(30, 30)});
    wide.ctx.panelActive = true;
    wide.play();
    EXPECT_DOUBLE_EQ(wide.panel.widthFraction(), 0.6);
}

TEST(SidePanel, AnalysisArrowsRequestTheNextAndPreviousDump) {
    const int g = 16 / 3;
    // The arrows sit at the window's sides at half height: with g = 5 the clicks land at x = 958
    // and x = 42.
    const int nx = 1000 - 2 * g - 32, px = 2 * g + 32, y = 300;
    PanelRun next(1000, 600, {InputFrame::mouse(nx, y), InputFrame::mouse(nx, y, kLeftButton),
                              InputFrame::mouse(nx, y), InputFrame::mouse(nx, y)});
    next.ctx.analysisMode = true;
    next.play();
    EXPECT_EQ(next.ctx.dumpStepRequest, 1);
    PanelRun prev(1000, 600, {InputFrame::mouse(px, y), InputFrame::mouse(px, y, kLeftButton),
                              InputFrame::mouse(px, y), InputFrame::mouse(px, y)});
    prev.ctx.analysisMode = true;
    prev.play();
    EXPECT_EQ(prev.ctx.dumpStepRequest, -1);
    // Not in a simulation run.
    PanelRun sim(1000, 600, {InputFrame::mouse(nx, y), InputFrame::mouse(nx, y, kLeftButton),
                             InputFrame::mouse(nx, y), InputFrame::mouse(nx, y)});
    sim.play();
    EXPECT_EQ(sim.ctx.dumpStepRequest, 0);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// The open panel drawn by the real renderer over a grey view: the dark background band, the
// icons in their rows, the label of the hovered toggle.
TEST(SidePanelPicture, OpenPanelOverTheView) {
    const auto [x, y] = centreOf(kSpStreamLine, 1000);
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(1000, 600, {InputFrame::mouse(x, y), InputFrame::mouse(x, y)}, &error);
    // Without an offscreen renderer the test is skipped, with the reason, and does not fail.
    if (!kit) GTEST_SKIP() << error;
    ImageResources images;
    createImageResources(*kit, images);
    AppFonts fonts;
    createFonts(*kit, fonts, 16, false);
    SidePanelResources res;
    res.icons = images.icons;
    res.arrows = images.arrows;
    res.labelFont = fonts[FontId::MonoSmall];
    res.labelFontSize = fonts.size(FontId::MonoSmall);
    res.dialogFont = fonts[FontId::Text];
    SidePanel panel;
    panel.create(*kit, res);
    AppContext ctx;
    ctx.panelActive = true;
    ctx.analysisMode = true;
    ctx.viz.showVectorFlag = 1;
    // Set before clear(), which paints the view with it. The pumping comes before the panel runs,
    // so the scripted pointer is over the toggle.
    kit->setBackgroundColor(rgb(200, 200, 200));
    kit->pumpMessages();
    kit->clear();
    panel.run(*kit, ctx);
    const char* out = std::getenv("RV_PICTURE_DIR");
    const RgbImage img = kit->readPixels(0, 0, 1000, 600);
    if (out) writePngFile(std::string(out) + "/side_panel.png", 1000, 600, 3, img.pixels.data());
    auto at = [&](int px, int py) {
        // Pixels are stored row by row with three bytes each. There is no range check, so callers
        // must stay inside the 1000 x 600 picture.
        const std::uint8_t* p = &img.pixels[(py * img.width + px) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The half-transparent black band darkens the grey between the buttons.
    const std::array<int, 3> band = at(panel.spacing() + 3, panel.spacing() + 3);
    // Half-transparent black over 200 gives about 100, and the limits leave room for rounding and
    // blending. The sample lies between one and two spacings from the corner, before the first
    // button begins.
    EXPECT_LT(band[0], 130);
    EXPECT_GT(band[0], 70);
    // Outside the panel (and away from the arrows) the view is untouched.
    EXPECT_EQ(at(panel.width() + 40, 20)[0], 200);
    // An icon differs from the band somewhere inside its square.
    const SidePanelLayout& l = panel.layout();
    int differing = 0;
    // Offsets 5 to 45 in steps of 5 give 81 samples, all inside the 51 pixel square and clear of
    // its edge.
    for (int dy = 5; dy < 46; dy += 5)
        for (int dx = 5; dx < 46; dx += 5)
            if (at(l.x[kSpPressure] + dx, l.y[kSpPressure] + dy) != band) ++differing;
    EXPECT_GT(differing, 10);
    // The images and fonts are released through the kit, so this must happen before the kit goes
    // out of scope.
    deleteImageResources(*kit, images);
    deleteFonts(*kit, fonts);
}

}  // namespace
}  // namespace rv
