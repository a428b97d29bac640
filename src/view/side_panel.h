// The side panel of display toggles at the view's top-left corner. Collapsed it shows the panel
// icon and a snapshot button; when the pointer rests on the icon it opens into rows of toggles
// (vectors, streamlines, particles, cross-sections, colours, axes, outline, camera, lighting,
// scaling, pause, colour-scale limits, force and heat-loss readouts, snapshot), a row of
// quantity buttons acting as one choice, and a row of boundary-class toggles; it folds up (and
// writes viz.txt) when the pointer leaves it. In analysis mode two arrows at the window's edges
// step through the stored dumps. Depends on the widgets, the kit and AppContext.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/app_context.h"
#include "kit/kit.h"
#include "ui/button.h"
#include "ui/dialog_box.h"

namespace rv {

// What the panel draws with: the icon sheet's 100 icons (row * 10 + column), the arrow cells
// (left, right, shadow), the label font, the dialog font and the interface sizes.
struct SidePanelResources {
    std::array<ImageHandle, 100> icons{};
    std::array<ImageHandle, 3> arrows{};
    FontHandle labelFont = 0;
    int labelFontSize = 11;
    FontHandle dialogFont = 0;
    int fontSize = 16;
    int buttonSize = 51;
    bool japanese = false;
    // Rows of pixels at the top of the window that belong to something drawn over the view (the
    // menu bar): the panel starts below them.
    int topInset = 0;
};

// The panel's buttons in their order: 25 toggles, 9 quantities, 9 boundary classes, then the
// arrows and the collapsed panel's snapshot button.
enum SidePanelButton : int {
    kSpVelocityVector, kSpUncorrelatedVector, kSpStreamLine, kSpTracerParticle,
    kSpParticleContour, kSpXyPlane, kSpYzPlane, kSpXzPlane, kSpColorObject, kSpColorBoundary,
    kSpOrientationAxes, kSpOutline, kSpCameraTarget, kSpResetCamera, kSpLighting,
    kSpPolyFrames, kSpImmersedBc, kSpScalingSolid, kSpPause, kSpMinScale, kSpMaxScale,
    kSpAutoScale, kSpForce, kSpHeatLoss, kSpSnapshot,
    kSpDensity, kSpU, kSpV, kSpW, kSpSpeed, kSpTemperature, kSpMassFraction, kSpPressure,
    kSpAge,
    kSpStlBc, kSpNonPresetBc, kSpBlackBc, kSpBlueBc, kSpRedBc, kSpGreenBc, kSpYellowBc,
    kSpCyanBc, kSpMagentaBc,
    kSpToggleCount,  // 43
    kSpPrev = kSpToggleCount, kSpNext, kSpCollapsedSnapshot,
    kSpButtonCount
};
inline constexpr int kSpFirstQuantity = kSpDensity;
inline constexpr int kSpFirstClass = kSpStlBc;

struct SidePanelEntry {
    const char* label;
    int icon;
};
// Label and icon of each toggle (kSpVelocityVector … kSpMagentaBc).
extern const std::array<SidePanelEntry, kSpToggleCount> kSidePanelEntries;
// dispQuantFlag of each quantity button, and the class of each class button.
extern const std::array<int, 9> kSidePanelQuantities;
extern const std::array<int, 9> kSidePanelClasses;

// Keeps only the characters a number may hold and converts them (0 when nothing is left).
double parseScaleLimit(std::string_view typed);

// Where the layout pass puts the toggles for this window width, button size, spacing and width
// fraction; the extent (width, height) encloses them plus the spacing.
struct SidePanelLayout {
    std::array<int, kSpToggleCount> x{}, y{};
    int width = 0, height = 0;
};
SidePanelLayout layoutSidePanel(int windowWidth, int buttonSize, int spacing, double widthFraction);

class SidePanel {
public:
    SidePanel() = default;
    SidePanel(const SidePanel&) = delete;
    SidePanel& operator=(const SidePanel&) = delete;

    void create(Kit& kit, const SidePanelResources& resources);
    // One frame: the arrows (analysis mode), then the collapsed or the open panel; sets the
    // context's flags and settings.
    void run(Kit& kit, AppContext& ctx);

    int width() const { return width_; }
    int height() const { return height_; }
    double widthFraction() const { return widthFraction_; }
    int spacing() const { return spacing_; }
    const SidePanelLayout& layout() const { return layout_; }
    // Where the button was last placed (toggles after a layout; arrows after an analysis frame).
    int buttonX(int button) const { return buttons_[button].centreX - buttons_[button].width / 2; }
    int buttonY(int button) const { return buttons_[button].centreY - buttons_[button].height / 2; }
    int buttonWidth(int button) const { return buttons_[button].width; }
    int buttonHeight(int button) const { return buttons_[button].height; }
    // The colour-scale limit dialog (tests answer it).
    DialogBox& limitDialog() { return limitDialog_; }

private:
    void runArrows(Kit& kit, AppContext& ctx);
    void runCollapsed(Kit& kit, AppContext& ctx);
    void runOpen(Kit& kit, AppContext& ctx);
    void relayout(int windowWidth, int windowHeight);
    int toggle(Kit& kit, int button, int state);
    // Asks for a colour-scale limit; true with the value on OK.
    bool askLimit(Kit& kit, int textId, double& value);

    SidePanelResources res_;
    std::array<Button, kSpButtonCount> buttons_{};
    DialogBox limitDialog_;
    ImageHandle background_ = 0;
    int bgWidth_ = 0, bgHeight_ = 0;
    SidePanelLayout layout_;
    int width_ = 0, height_ = 0;
    int spacing_ = 19;
    double widthFraction_ = 0.6;
    Kit* kit_ = nullptr;

public:
    ~SidePanel();
};

}  // namespace rv
