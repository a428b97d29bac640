// Layout, toggles, quantity choice, boundary classes, colour-scale limits and the dump arrows.
#include "view/side_panel.h"

#include <algorithm>
#include <cstdlib>

#include "app/images.h"
#include "app/ui_text.h"
#include "boundary/bc_colors.h"
#include "case/viz_settings.h"

namespace rv {

// Row i describes button i, so the order must follow the kSp button numbers: create takes the
// label from here and toggle the icon. A row missing at the end would still compile and leave an
// empty entry, while one too many is a compile error.
const std::array<SidePanelEntry, kSpToggleCount> kSidePanelEntries = {{
    {"Velocity vector", icon::kVelocityArrows},
    {"Uncorrelated velocity vector", icon::kUncorrelatedVectors},
    {"Stream line", icon::kStreamlines},
    {"Tracer particle", icon::kTracerParticles},
    {"Particle contour", icon::kParticleDots},
    {"XY plane", icon::kXyAxes},
    {"YZ plane", icon::kYzAxes},
    {"XZ plane", icon::kXzAxes},
    {"Color object", icon::kColorObject},
    {"Color boundary", icon::kColorBoundary},
    {"Orientation axes", icon::kThreeAxes},
    {"Outline", icon::kOutlineBox},
    {"Camera target", icon::kCameraTarget},
    {"Reset camera", icon::kResetCamera},
    {"Lighting", icon::kLighting},
    {"Poly-frames", icon::kPolygonFrames},
    {"Immersed BC", icon::kImmersedBoundary},
    {"Scaling incl. solid region", icon::kScaleWithSolid},
    {"Pause simulation", icon::kPause},
    {"Min scale", icon::kMinScale},
    {"Max scale", icon::kMaxScale},
    {"Auto scale", icon::kAutoScale},
    {"Force", icon::kForce},
    {"Heat loss", icon::kHeatLoss},
    {"Snapshot", icon::kSnapshotCamera},
    {"Density", icon::kDensity},
    {"U", icon::kU},
    {"V", icon::kV},
    {"W", icon::kW},
    {"|U|", icon::kSpeed},
    {"Temperature", icon::kTemperature},
    {"Mass fraction", icon::kMassFraction},
    {"p-p0", icon::kPressure},
    {"Age variable", icon::kAge},
    {"STL BC", icon::kStl},
    {"Non-preset BC", icon::kNonPreset},
    {"Black BC", icon::kBlack},
    {"Blue BC", icon::kBlue},
    {"Red BC", icon::kRed},
    {"Green BC", icon::kGreen},
    {"Yellow BC", icon::kYellow},
    {"Cyan BC", icon::kCyan},
    {"Magenta BC", icon::kMagenta},
}};

// Value of dispQuantFlag that each quantity button selects, in button order: the fifth button,
// |U|, selects 5 and the last, the age variable, selects 11. 9 and 10 have no button, so while one
// of them is shown no quantity appears chosen.
const std::array<int, 9> kSidePanelQuantities = {1, 2, 3, 4, 5, 6, 7, 8, 11};
// Indices into showBoundary, in the order of the last nine rows of kSidePanelEntries. Reordering
// one list without the other would make a button switch a different class from the one on its
// label.
const std::array<int, 9> kSidePanelClasses = {kBcStl,   kBcNonPreset, kBcBlack,
                                              kBcBlue,  kBcRed,       kBcGreen,
                                              kBcYellow, kBcCyan,     kBcMagenta};

namespace {
// Must equal the last value of kSidePanelQuantities; runOpen uses it to refuse this choice when
// the case has no age variable.
constexpr int kAgeQuantity = 11;
}  // namespace

// Drops every character that cannot belong to a number, then lets strtod read the longest valid
// start: "1.5 m/s" gives 1.5 and "1 000" gives 1000. Empty or unreadable input gives 0, not an
// error.
double parseScaleLimit(std::string_view typed) {
    std::string kept;
    for (char ch : typed)
        if ((ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' ||
            ch == 'E')
            kept += ch;
    return std::strtod(kept.c_str(), nullptr);
}

// Fills rows from the left and wraps at widthFraction of the window. With b = 40, s = 10 and a
// 1000 pixel window at 0.6 the limit is 600, so buttons stand at x = 20, 70 … 520 and the twelfth,
// which would end past the limit at 570, starts a new row.
SidePanelLayout layoutSidePanel(int windowWidth, int b, int s, double widthFraction) {
    SidePanelLayout l;
    const int step = s + b;
    const double limit = widthFraction * windowWidth;
    int x = 2 * s, y = 2 * s;
    auto place = [&](int i) {
        // The first button of a row is placed even when it passes the limit; otherwise a very
        // narrow window would add an empty row before each button.
        if (x > 2 * s && x + s + b > limit) {
            x = 2 * s;
            y += step;
        }
        l.x[i] = x;
        l.y[i] = y;
        x += step;
    };
    for (int i = 0; i < kSpToggleCount; ++i) {
        // The quantities and the classes each start a row of their own, a little lower.
        if (i == kSpFirstQuantity || i == kSpFirstClass) {
            x = 2 * s;
            y += step + 2 * s;
        }
        place(i);
    }
    // Width and height are the right and bottom coordinates of the panel counted from the window's
    // corner, one spacing beyond the outermost buttons, and not sizes counted from the first
    // button.
    for (int i = 0; i < kSpToggleCount; ++i) {
        l.width = std::max(l.width, l.x[i] + b + s);
        l.height = std::max(l.height, l.y[i] + b + s);
    }
    return l;
}

// The background picture is the one image the panel creates itself; icons and arrows come from the
// resources and are not deleted here. The kit has to outlive the panel.
SidePanel::~SidePanel() {
    if (kit_ && background_ != 0) kit_->deleteImage(background_);
}

void SidePanel::create(Kit& kit, const SidePanelResources& resources) {
    kit_ = &kit;
    res_ = resources;
    spacing_ = static_cast<int>(1.2 * res_.fontSize);
    // Zero width marks the panel as never laid out, which makes the next runOpen do its three
    // layout passes.
    width_ = height_ = 0;
    widthFraction_ = 0.6;
    for (int i = 0; i < kSpButtonCount; ++i) {
        Button& b = buttons_[i];
        b = Button{};
        b.width = b.height = res_.buttonSize;
        b.pressOffset = 1;
        b.labelFont = res_.labelFont;
        b.labelFontSize = res_.labelFontSize;
        // The collapsed snapshot and the two arrows lie beyond the table, so they must not index
        // it and get their labels below.
        if (i < kSpToggleCount) b.setLabel(kSidePanelEntries[i].label);
    }
    buttons_[kSpCollapsedSnapshot].setLabel("Snapshot");
    for (int i : {int(kSpPrev), int(kSpNext)}) {
        Button& b = buttons_[i];
        b.width = 64;
        b.height = 192;
        b.shadowImage = res_.arrows[2];
        b.shadowDistance = 1;
        b.labelPlacement = 2;
        b.setLabel(i == kSpPrev ? "Prev" : "Next");
    }
    limitDialog_.create(kit, res_.fontSize, res_.dialogFont);
    limitDialog_.hasTextInput = true;
    limitDialog_.closeOnClickOutside = true;
    limitDialog_.dimAlpha = 128;
    limitDialog_.setButtons(5);
}

// Returns the state after this frame's input. Lasting settings pass their value and store the
// result; one-shot buttons pass 0 each frame and take 1 as a click. The position comes from
// layout_, so relayout must have run first.
int SidePanel::toggle(Kit& kit, int button, int state) {
    Button& b = buttons_[button];
    return b.update(kit, layout_.x[button], layout_.y[button],
                    res_.icons[kSidePanelEntries[button].icon], state ? 1 : 0);
}

// The arrows work whether the panel is open or collapsed. A change of panelActive made in either
// branch shows at the next call.
void SidePanel::run(Kit& kit, AppContext& ctx) {
    if (ctx.analysisMode) runArrows(kit, ctx);
    if (!ctx.panelActive) runCollapsed(kit, ctx);
    else runOpen(kit, ctx);
}

void SidePanel::runArrows(Kit& kit, AppContext& ctx) {
    const int g = res_.fontSize / 3;
    const int W = kit.drawWidth(), H = kit.drawHeight();
    Button& prev = buttons_[kSpPrev];
    Button& next = buttons_[kSpNext];
    const int y = (H - prev.height) / 2;
    if (prev.update(kit, 2 * g, y, res_.arrows[0], 0) == 1) ctx.dumpStepRequest = -1;
    if (next.update(kit, W - 2 * g - next.width, y, res_.arrows[1], 0) == 1)
        ctx.dumpStepRequest = 1;
}

void SidePanel::runCollapsed(Kit& kit, AppContext& ctx) {
    const int b = res_.buttonSize, g = res_.fontSize / 3;
    const int mx = kit.mouseX(), my = kit.mouseY();
    const bool inside = kit.input().mouseInWindow && mx >= 0 && my >= 0 && mx < kit.drawWidth() &&
                        my < kit.drawHeight();
    // With the pointer outside the window neither the panel icon nor the snapshot button is drawn.
    if (!inside) return;
    const int top = res_.topInset;
    kit.drawImageStretched(g, top + g, g + b, top + g + b, res_.icons[icon::kPanel]);
    if (buttons_[kSpCollapsedSnapshot].update(kit, b + 2 * g, top + g,
                                              res_.icons[icon::kSnapshotCamera], 0) == 1)
        ctx.snapshotRequest = true;
    // The panel opens from the next frame when the pointer rests on its icon.
    if (mx > 0 && mx <= b && my > top && my <= top + b) ctx.panelActive = true;
}

void SidePanel::relayout(int windowWidth, int windowHeight) {
    layout_ = layoutSidePanel(windowWidth, res_.buttonSize, spacing_, widthFraction_);
    // layoutSidePanel knows nothing of the top inset, so buttons and bottom edge are both moved
    // down here; moving only one would part the background from its buttons.
    for (int& y : layout_.y) y += res_.topInset;
    layout_.height += res_.topInset;
    width_ = layout_.width;
    height_ = layout_.height;
    // A panel too tall for the window gets wider rows at the next layout, not this one. From 0.6
    // the fraction can go to 0.8 and then 1.0, which is why the first layout takes three passes.
    // It does not shrink again until create.
    if (height_ > windowHeight) widthFraction_ = std::min(1.0, widthFraction_ + 0.2);
}

// Returns true and sets value only when the dialog answers 1; otherwise value is left untouched.
bool SidePanel::askLimit(Kit& kit, int textId, double& value) {
    const int W = kit.drawWidth(), H = kit.drawHeight();
    // The dialog dims a picture of the screen as it was drawn this frame.
    if (background_ == 0 || bgWidth_ != W || bgHeight_ != H) {
        if (background_ != 0) kit.deleteImage(background_);
        background_ = kit.createSurface(W, H);
        bgWidth_ = W;
        bgHeight_ = H;
    }
    // Copied on each call, since the surface is reused while the window size stays the same and
    // would otherwise show an older frame.
    kit.copyToImage(0, 0, W, H, background_);
    limitDialog_.background = background_;
    const int answer = limitDialog_.run(kit, uiText(textId, res_.japanese ? 1 : 0), 0, 0);
    if (answer != 1) {
        // The typed text is taken out and dropped on a refusal too, not just on acceptance.
        limitDialog_.takeInputText(kit);
        return false;
    }
    value = parseScaleLimit(limitDialog_.takeInputText(kit));
    return true;
}

void SidePanel::runOpen(Kit& kit, AppContext& ctx) {
    VizSettings& viz = ctx.viz;
    CaseParameters& cs = ctx.caseParams;
    const int W = kit.drawWidth(), H = kit.drawHeight();
    const int s = spacing_;
    // The very first layout runs three times so the background has its final extent.
    const int passes = width_ == 0 ? 3 : 1;
    for (int p = 0; p < passes; ++p) relayout(W, H);
    kit.drawBox(s, res_.topInset + s, width_, height_, rgba(0, 0, 0, 128), Fill::Solid);

    auto flag = [&](int button, int& setting) { setting = toggle(kit, button, setting); };
    auto boolFlag = [&](int button, bool& setting) { setting = toggle(kit, button, setting) == 1; };
    flag(kSpVelocityVector, viz.showVectorFlag);
    flag(kSpUncorrelatedVector, viz.showCorrVectorFlag);
    flag(kSpStreamLine, viz.showStreamlineFlag);
    flag(kSpTracerParticle, viz.showTracerParticleFlag);
    flag(kSpParticleContour, viz.showContourPaticlesFlag);
    flag(kSpXyPlane, viz.showCrosssectionXYFlag);
    flag(kSpYzPlane, viz.showCrosssectionYZFlag);
    flag(kSpXzPlane, viz.showCrosssectionXZFlag);
    flag(kSpColorObject, viz.nonBcObjectColorFlag);
    flag(kSpColorBoundary, viz.showQColorOnBoundaryFlag);
    flag(kSpOrientationAxes, viz.showOrientationAxesFlag);
    flag(kSpOutline, viz.showOutlineFlag);
    flag(kSpCameraTarget, viz.showCameraTargetFlag);
    if (toggle(kit, kSpResetCamera, 0) == 1) ctx.cameraResetRequest = true;
    {
        const bool old = viz.useLightingFlag;
        // This precedes the poly-frames button, so that button already shows the switched value in
        // the same frame and can still be changed on its own afterwards.
        const bool now = toggle(kit, kSpLighting, old) == 1;
        // Lighting on turns the polygon frames off, and off turns them on.
        if (now != old) viz.polygonFrames = old;
        viz.useLightingFlag = now;
    }
    boolFlag(kSpPolyFrames, viz.polygonFrames);
    flag(kSpImmersedBc, viz.showGhostSolidFlag);
    flag(kSpScalingSolid, viz.minMaxFlag);
    boolFlag(kSpPause, ctx.terminatePending);
    // The results are only noted here. The dialog copies the screen as its background, so it has
    // to wait until the whole panel is drawn.
    const int minShown = toggle(kit, kSpMinScale, viz.manualMinFlag);
    const int maxShown = toggle(kit, kSpMaxScale, viz.manualMaxFlag);
    if (toggle(kit, kSpAutoScale, 0) == 1) viz.manualMinFlag = viz.manualMaxFlag = false;
    boolFlag(kSpForce, viz.showForce);
    boolFlag(kSpHeatLoss, viz.showHeatLoss);
    if (toggle(kit, kSpSnapshot, 0) == 1) ctx.snapshotRequest = true;

    // Quantities: one choice; behaviour first, then every button drawn with the choice made.
    for (int q = 0; q < 9; ++q) {
        const int button = kSpFirstQuantity + q, value = kSidePanelQuantities[q];
        Button& b = buttons_[button];
        const int current = viz.dispQuantFlag == value ? 1 : 0;
        const int after = b.update(kit, layout_.x[button], layout_.y[button],
                                   res_.icons[kSidePanelEntries[button].icon], current,
                                   ButtonDraw::Hidden);
        // Clicking the chosen quantity is ignored, so a click can change the choice but never
        // clear it.
        if (after != current && current == 0 && (value != kAgeQuantity || cs.ageFlag))
            viz.dispQuantFlag = value;
    }
    for (int q = 0; q < 9; ++q) {
        const int button = kSpFirstQuantity + q;
        Button& b = buttons_[button];
        // Reset from the final choice, because update in the first pass may have toggled a button
        // whose click was refused.
        b.state = viz.dispQuantFlag == kSidePanelQuantities[q] ? 1 : 0;
        const int x = layout_.x[button], y = layout_.y[button];
        // With pressOffset 1 a button shifts by one pixel while held and by none when merely
        // chosen.
        const int offset = b.flags.pressed ? b.pressOffset : (b.state == 1 ? b.pressOffset - 1 : 0);
        b.drawX = x + offset;
        b.drawY = y + offset;
        drawButton(kit, b, res_.icons[kSidePanelEntries[button].icon], Highlight::Off);
    }
    for (int k = 0; k < 9; ++k) flag(kSpFirstClass + k, cs.showBoundary[kSidePanelClasses[k]]);

    // Colour-scale limits: turning one on asks for its value, turning it off drops it.
    if (minShown == 1 && !viz.manualMinFlag) {
        // If the question is refused the flag stays false, and the button is shown released again
        // in the next frame.
        double value = 0;
        if (askLimit(kit, 44, value)) {
            viz.manualMinValue = value;
            viz.manualMinFlag = true;
        }
    } else if (minShown == 0 && viz.manualMinFlag) {
        viz.manualMinFlag = false;
    }
    if (maxShown == 1 && !viz.manualMaxFlag) {
        double value = 0;
        if (askLimit(kit, 45, value)) {
            viz.manualMaxValue = value;
            viz.manualMaxFlag = true;
        }
    } else if (maxShown == 0 && viz.manualMaxFlag) {
        viz.manualMaxFlag = false;
    }

    // The test reaches to the window's left edge, not just to the drawn box, so it covers the spot
    // where the collapsed icon opens the panel; otherwise the panel could close as soon as it
    // opened.
    const int mx = kit.mouseX(), my = kit.mouseY();
    if (mx > 0 && mx <= width_ && my >= 0 && my <= height_) return;
    ctx.panelActive = false;
    // Reached only in the frame the panel closes, so vizFile runs once per closing and not for
    // every changed setting, and not before the first step.
    if (ctx.currentStep > 0) vizFile(cs, viz, 1);
}

}  // namespace rv
