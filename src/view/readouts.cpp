// Wall picking and the force and heat readouts.
#include "view/readouts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "output/logs.h"
#include "ui/dialog_box.h"
#include "view/planes.h"
#include "view/scene.h"

namespace rv {

namespace {

std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// Left click: pressed and released at one point (the interface thread is the only caller).
struct Click {
    int x = 0, y = 0;
    bool armed = false;
};
Click gClick;

bool leftClicked(const Kit& kit) {
    if (kit.mousePressed(MouseButton::Left)) gClick = {kit.mouseX(), kit.mouseY(), true};
    if (gClick.armed && kit.mouseReleased(MouseButton::Left)) {
        gClick.armed = false;
        return kit.mouseX() == gClick.x && kit.mouseY() == gClick.y;
    }
    return false;
}

Vec3f drawingPoint(const SceneMapping& m, const std::array<float, 3>& p) {
    return {p[0] * m.s + m.ox, p[1] * m.s + m.oy, p[2] * m.s};
}

// Distance from a to the first non-degenerate triangle of the set hit by the segment a-b; 0
// when none is hit.
float firstHit(const SceneMapping& m, const TriangleSet& set, Vec3f a, Vec3f b) {
    for (const SurfaceTriangle& t : set.triangles) {
        const Vec3f p0 = drawingPoint(m, t.vertex[0]), p1 = drawingPoint(m, t.vertex[1]),
                    p2 = drawingPoint(m, t.vertex[2]);
        if (length(cross(p1 - p0, p2 - p0)) <= 0) continue;
        const SegmentHit h = hitSegmentTriangle(a, b, p0, p1, p2);
        if (h.hit) return length(h.point - a);
    }
    return 0;
}

int hoveredWall3D(Kit& kit, const AppContext& ctx, const Scene& scene, const BoundaryData& bd) {
    const Vec3f a = kit.screenToWorld({float(kit.mouseX()), float(kit.mouseY()), 0});
    const Vec3f b = kit.screenToWorld({float(kit.mouseX()), float(kit.mouseY()), 1});
    int best = 0;
    float nearest = 0;
    for (int c = kFirstBody; c <= kLastBody; ++c) {
        if (!ctx.caseParams.showBoundary[c]) continue;
        const float d = firstHit(scene.mapping(), bd.surfaces[c], a, b);
        if (d > 0 && (best == 0 || d < nearest)) best = c, nearest = d;
    }
    return best;
}

void highlight(Kit& kit, const AppContext& ctx, const Scene& scene, const BoundaryData& bd, int c,
               bool recorded) {
    const Color colour = recorded ? rgb(0, 255, 0) : rgb(255, 0, 255);
    const CaseParameters& cs = ctx.caseParams;
    if (scene.is3D()) {
        const TriangleSet& set = bd.surfaces[c];
        std::vector<Vertex3D> v;
        for (std::size_t t = 0; t < set.triangles.size(); t += 6)
            for (int k = 0; k < 3; ++k) {
                Vertex3D x;
                x.position = drawingPoint(scene.mapping(), set.triangles[t].vertex[k]);
                x.normal = {set.triangles[t].normal[0], set.triangles[t].normal[1], set.triangles[t].normal[2]};
                x.diffuse = colour;
                v.push_back(x);
            }
        if (!v.empty()) kit.drawTriangles3D(v.data(), static_cast<int>(v.size()));
        return;
    }
    auto at = [&](int i, int j) { return bd.cells[static_cast<std::size_t>(i) + static_cast<std::size_t>(cs.nx) * j]; };
    for (int j = 1; j <= cs.ny - 2; j += 2)
        for (int i = 1; i <= cs.nx - 2; i += 2)
            if (at(i, j) == c && at(i + 1, j) == c && at(i, j + 1) == c && at(i + 1, j + 1) == c)
                kit.drawTriangle(cs.xScreen[i], cs.yScreen[j + 1], cs.xScreen[i + 1], cs.yScreen[j + 1],
                                 cs.xScreen[i + 1], cs.yScreen[j], colour, Fill::Solid);
}

}  // namespace

void layOutTooltipBox(Kit& kit, DialogBox& box, int fontSize, FontHandle font) {
    const int size = font != 0 && kit.fontSize(font) > 0 ? kit.fontSize(font) : fontSize;
    box.create(kit, size, font);
    box.setButtons(0);
    box.floating = true;
    box.anchorMode = 1;
    box.style = 2;
}

void showTooltip(Kit& kit, DialogBox& box, const std::string& text) {
    // The steps of a single-frame run of a box without buttons or input, with the box narrowed
    // to its widest line and kept inside the window (a box of the full width beside a pointer
    // in the middle of the window would leave it on both sides).
    const int W = kit.drawWidth(), H = kit.drawHeight();
    const int letter = kit.textWidth("a", box.font);
    box.width = std::min(50 * std::max(1, letter), W);
    box.measure(kit, text);
    int widest = 0;
    for (const std::string& line : box.lines) widest = std::max(widest, kit.textWidth(line, box.font));
    box.width = std::min(box.width, widest + 2 * box.innerMargin);
    box.measure(kit, text);
    box.moveTo(std::clamp(box.x, 0, std::max(0, W - box.width)),
               std::clamp(box.y, 0, std::max(0, H - box.height)));
    box.drawBody(kit, kit.nowMs());
}

bool isReadoutWall(const CaseParameters& cs, int c) {
    if (c == kBcBlack || c == kBcStl || c == kBcNonPreset) return true;
    if (isInflowCode(c)) return cs.bcU[c] == 0 && cs.bcV[c] == 0 && cs.bcW[c] == 0;
    return false;
}

int classUnderCursor2D(const CaseParameters& cs, const BoundaryData& bd, int mx, int my) {
    if (bd.cells.size() < static_cast<std::size_t>(cs.nx) * cs.ny || cs.pixelsPerMetre <= 0) return 0;
    const double p = cs.pixelsPerMetre;
    const double x = (mx - cs.leftMargin - 0.5) / p + cs.xCoord.front();
    const double y = cs.ly - (my - cs.topMargin - 0.5) / p + cs.yCoord.front();
    int i = static_cast<int>((x - cs.xCoord.front()) / cs.dx + 0.5);
    int j = static_cast<int>((y - cs.yCoord.front()) / cs.dy + 0.5);
    i = i < 1 ? 0 : std::min(i, cs.nx - 1);
    j = j < 1 ? 0 : std::min(j, cs.ny - 1);
    return bd.cells[static_cast<std::size_t>(i) + static_cast<std::size_t>(cs.nx) * j];
}

std::string readoutText(const VizSettings& viz, const LogVec3& f, const LogVec3& m, double heat,
                        bool forceRecorded, bool heatRecorded) {
    if (f[0] == 0 && f[1] == 0 && f[2] == 0) return "";
    std::string text;
    if (viz.showForce) {
        text = format("[Fx] %.3e (N) [Fy] %.3e (N) [Fz] %.3e (N) [Mx] %.3e (Nm) [My] %.3e (Nm) [Mz] %.3e (Nm)",
                      f[0], f[1], f[2], m[0], m[1], m[2]);
        if (forceRecorded) text = format("%s [*] Rec. to ./dump/force.txt", text.c_str());
    }
    if (viz.showHeatLoss) {
        text = format("%s [HFlux] %.3e (W/m^2)", text.c_str(), heat);
        if (heatRecorded) text = format("%s [*] Rec. to ./dump/heatLoss.txt", text.c_str());
    }
    return text;
}

void wallReadouts(Kit& kit, AppContext& ctx, Scene& scene, const FieldViews& fields,
                  const BoundaryData& bd) {
    VizSettings& viz = ctx.viz;
    const CaseParameters& cs = ctx.caseParams;
    // Heat readouts need the temperature of the thermo-fluid mode.
    if (viz.showHeatLoss && !(cs.cmode == 1 && fields.has(kViewT))) viz.showHeatLoss = false;
    if (!viz.showForce && !viz.showHeatLoss) return;
    LogState& logs = ctx.logs;
    // No wall is under a pointer outside the window (nor in a figure drawn without one).
    const int hovered = !kit.input().mouseInWindow ? 0
                        : scene.is3D()             ? hoveredWall3D(kit, ctx, scene, bd)
                                                   : classUnderCursor2D(cs, bd, kit.mouseX(), kit.mouseY());
    if (hovered >= kFirstBody && hovered <= kLastBody && isReadoutWall(cs, hovered)) {
        if (leftClicked(kit)) toggleRecordedBody(logs, hovered);
        ForceMoment fm;
        if (fields.has(kViewP)) fm = bodyForce(cs, *fields[kViewP], bd, hovered);
        // The readout gives the whole force: pressure and wall friction (the moment stays the
        // pressure's, as force.txt logs it).
        const ForceDetail detail = bodyForceDetail(cs, fields, bd, hovered);
        logs.forceDetail[hovered] = detail;
        double heat = 0;
        if (viz.showHeatLoss) {
            const Field3D& T = *fields[kViewT];
            if (!logs.heatFlux || logs.heatFlux->size() != T.size())
                logs.heatFlux = std::make_unique<Field3D>(T.nx, T.ny, T.nz);
            computeHeatFlux(cs, T, *logs.heatFlux);
            heat = bodyHeatLoss(cs, *logs.heatFlux, bd, hovered);
        }
        logs.force[hovered] = fm.force;
        logs.moment[hovered] = fm.moment;
        logs.heat[hovered] = heat;
        const bool inForce = logs.forceBits[hovered], inHeat = logs.heatBits[hovered];
        highlight(kit, ctx, scene, bd, hovered, inForce || inHeat);
        const std::string text = readoutText(viz, logVec(detail.total), fm.moment, heat, inForce, inHeat);
        if (!text.empty()) showTooltip(kit, scene.readoutBox(), text);
    }
    recountRecordedBodies(viz, logs);
    // What the logs hold for a class outside its set is zero, so a wall only pointed at leaves
    // no value behind for the next log line.
    for (int c = 0; c <= kLastBody; ++c) {
        if (!logs.forceBits[c]) {
            logs.force[c] = {};
            logs.moment[c] = {};
            logs.forceDetail[c] = {};
        }
        if (!logs.heatBits[c]) logs.heat[c] = 0.0;
    }
}

}  // namespace rv
