// A colour map of the shown quantity and the message bar.
#include "views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/palette.h"
#include "app/run_driver.h"
#include "app/ui_text.h"
#include "output/field_views.h"

namespace rv {

namespace {

// Draws straight from the solver's fields, so there is no scene to create, set up or destroy. The
// two buffers are the only state kept between frames.
class BasicViews : public CycleViews {
public:
    void createScene(Cycle&) override {}
    void setUpScene(Cycle&) override {}
    void destroyScene(Cycle&) override {}

    void drawScene(Cycle& c, int mode) override {
        Kit& kit = c.kit;
        const AppContext& ctx = c.ctx;
        const CaseParameters& cs = ctx.caseParams;
        const int f = ctx.fontSize;
        const int bar = uiSizes(f).messageBarHeight;
        const int w = kit.drawWidth(), h = kit.drawHeight();
        // drawMap divides by nx and ny, so both must be positive. It gets only the height above
        // the message bar.
        if (c.solver && cs.nx > 0 && cs.ny > 0) drawMap(c, w, h - bar);
        kit.drawBox(0, h - bar, w, h, cycleColors().messageBar, Fill::Solid);
        std::string text;
        if (mode == kDrawDomainPreview) {
            // A single layer of nodes (nz of 1) selects text 52, a 3D case 51; the second argument
            // is 1 for Japanese.
            text = uiText(cs.nz == 1 ? 52 : 51, ctx.uiJapanese ? 1 : 0);
        } else if (mode == kDrawRun) {
            char line[160];
            std::snprintf(line, sizeof line, "%.4e s | %08d steps | %s", ctx.simTime,
                          ctx.currentStep, ctx.analysisMode ? "Analysis Mode" : "Simulation Mode");
            text = line;
        }
        kit.drawText(f / 2, h - bar, text, palette::kMessageText, c.fonts[FontId::Text]);
    }

private:
    // Speed, u, v or pressure (by the shown quantity) on the middle XY plane.
    void drawMap(Cycle& c, int w, int h) {
        const CaseParameters& cs = c.ctx.caseParams;
        Field3D* u = c.fields[kViewU];
        Field3D* v = c.fields[kViewV];
        Field3D* p = c.fields[kViewP];
        // Only the length of u is tested; v and p are read at the same indices and must be as
        // long.
        if (!u || !v || !p || u->empty()) return;
        const int q = c.ctx.viz.dispQuantFlag;
        const std::size_t plane = static_cast<std::size_t>(cs.nx) * cs.ny;
        // Index of the first node of the middle layer: 256 x 128 x 128 nodes give 32768 * 64 =
        // 2097152, and nz of 1 gives 0.
        const std::size_t k0 = plane * static_cast<std::size_t>(cs.nz / 2);
        values_.resize(plane);
        // Starts inverted so that the first finite value outside the walls sets both ends.
        double lo = 1e300, hi = -1e300;
        for (std::size_t n = 0; n < plane; ++n) {
            const std::size_t at = k0 + n;
            // 2 shows u, 3 v and 8 pressure; any other quantity falls back to the speed in the
            // plane.
            const double value = q == 2 ? u->data[at]
                                 : q == 3 ? v->data[at]
                                 : q == 8 ? p->data[at]
                                          : std::hypot(u->data[at], v->data[at]);
            values_[n] = value;
            // Wall and non-finite values stay out of the range, or they would stretch the scale
            // for the fluid.
            const bool wall = c.boundary && at < c.boundary->cells.size() && c.boundary->cells[at] != 0;
            if (!wall && std::isfinite(value)) lo = std::min(lo, value), hi = std::max(hi, value);
        }
        // A uniform field has no range; 1.0 avoids dividing by zero and paints it all blue.
        const double range = hi > lo ? hi - lo : 1.0;
        colours_.resize(plane);
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i) {
                const std::size_t n = i + static_cast<std::size_t>(cs.nx) * j;
                const bool wall = c.boundary && k0 + n < c.boundary->cells.size() &&
                                  c.boundary->cells[k0 + n] != 0;
                // Rows of the picture run downwards, y upwards.
                colours_[i + static_cast<std::size_t>(cs.nx) * (cs.ny - 1 - j)] =
                    wall ? rgb(160, 160, 160) : colourScale((values_[n] - lo) / range);
            }
        // The smaller scale keeps cells square and the whole map visible: 200 x 50 nodes in 800 x
        // 400 pixels get cells of 4, and y0 = 100 centres the map.
        const float cell = std::min(float(w) / cs.nx, float(h) / cs.ny);
        const float x0 = (w - cell * cs.nx) / 2, y0 = (h - cell * cs.ny) / 2;
        c.kit.drawCellGrid(x0, y0, cell, cell, cs.nx, cs.ny, colours_.data());
    }

    std::vector<double> values_;
    std::vector<Color> colours_;
};

}  // namespace

// Interpolates linearly between five colours spaced 0.25 apart: 0.625 becomes 2.5, halfway through
// segment 2, which gives (127, 255, 0).
Color colourScale(double t) {
    // NaN would pass through clamp, so it is replaced first; infinities also become 0.
    t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0) * 4.0;
    // At t = 1 the segment would be 4; holding it at 3 with f = 1 keeps seg + 1 inside the tables.
    const int seg = std::min(3, static_cast<int>(t));
    const double f = t - seg;
    static constexpr double r[5] = {0, 0, 0, 1, 1}, g[5] = {0, 1, 1, 1, 0}, b[5] = {1, 1, 0, 0, 0};
    auto mix = [&](const double* c) { return static_cast<int>(255 * (c[seg] + f * (c[seg + 1] - c[seg]))); };
    return rgb(mix(r), mix(g), mix(b));
}

std::unique_ptr<CycleViews> makeBasicViews() { return std::make_unique<BasicViews>(); }

std::unique_ptr<CycleViews> makeCycleViews(Kit&) { return makeBasicViews(); }

}  // namespace rv
