// Cross-section planes, picking, probes and STL handles.
#include "view/planes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "output/logs.h"
#include "view/marks.h"
#include "view/readouts.h"
#include "view/scene.h"

namespace rv {

namespace {

constexpr double kNoHit = 1.0e10;
constexpr Color kMagenta = rgb(255, 0, 255);
constexpr Color kNoSpecular = rgba(0, 0, 0, 0);

float f32(double v) { return static_cast<float>(v); }

bool shiftHeld(const Kit& kit) {
    return kit.keyDown(Key::LeftShift) || kit.keyDown(Key::RightShift);
}

// A click: pressed and released at the same point.
bool clicked(const Kit& kit, MouseButton b, int& pressX, int& pressY, bool& armed) {
    // The press point is stored on one call and compared on a later one, so a drag ends without
    // counting as a click. A release always disarms, whether or not the pointer moved, and the
    // match must be exact to the pixel.
    if (kit.mousePressed(b)) {
        pressX = kit.mouseX(), pressY = kit.mouseY(), armed = true;
    }
    if (armed && kit.mouseReleased(b)) {
        armed = false;
        return kit.mouseX() == pressX && kit.mouseY() == pressY;
    }
    return false;
}

// Click state of the two buttons (the interface thread is the only caller).
struct ClickState {
    int x = 0, y = 0;
    bool armed = false;
};
// Shared by drawPlanes and probeEditor2D. Press and release are tracked only on calls that reach
// leftClick or rightClick, which in both functions means while SHIFT is held.
ClickState gLeft, gRight;

bool leftClick(const Kit& kit) { return clicked(kit, MouseButton::Left, gLeft.x, gLeft.y, gLeft.armed); }
bool rightClick(const Kit& kit) { return clicked(kit, MouseButton::Right, gRight.x, gRight.y, gRight.armed); }

void hintBox(Kit& kit, Scene& scene, const std::string& text) {
    showTooltip(kit, scene.hintBox(), text);
}

// The four corners of a plane's rectangle in drawing space.
void planeCorners(const SceneMapping& m, const CaseParameters& cs, PlaneId id, int index, Vec3f p[4]) {
    const double xa = cs.xCoord.front(), xb = cs.xCoord.back();
    const double ya = cs.yCoord.front(), yb = cs.yCoord.back();
    const double za = cs.zCoord.front(), zb = cs.zCoord.back();
    if (id == PlaneId::XY) {
        const double z = cs.zCoord[index];
        p[0] = m.toDrawing(xa, ya, z), p[1] = m.toDrawing(xb, ya, z);
        p[2] = m.toDrawing(xb, yb, z), p[3] = m.toDrawing(xa, yb, z);
    } else if (id == PlaneId::YZ) {
        const double x = cs.xCoord[index];
        p[0] = m.toDrawing(x, ya, za), p[1] = m.toDrawing(x, yb, za);
        p[2] = m.toDrawing(x, yb, zb), p[3] = m.toDrawing(x, ya, zb);
    } else {
        const double y = cs.yCoord[index];
        p[0] = m.toDrawing(xa, y, za), p[1] = m.toDrawing(xb, y, za);
        p[2] = m.toDrawing(xb, y, zb), p[3] = m.toDrawing(xa, y, zb);
    }
}

// Texels per cell side of a plane's image: the kit filters images linearly, so each cell is
// several texels wide and shows its flat colour up to a thin seam.
int texelsPerCell(int cells) {
    // This bounds the enlarged image: 160 cells give 640 texels, 161 give 322, 400 give 800, and
    // above that there is one texel per cell.
    return cells <= 160 ? 4 : cells <= 400 ? 2 : 1;
}

// One plane: cells coloured by the mean of their corners, drawn as one textured rectangle (the
// same pixels as two triangles a cell, at the cost of two triangles).
void drawPlaneCells(Kit& kit, const CaseParameters& cs, const SceneMapping& m, const ColourScale& scale,
                    const Field3D& d, PlaneId id, int index, Scene::PlaneImage& img) {
    int na, nb;
    if (id == PlaneId::XY) na = cs.nx, nb = cs.ny;
    else if (id == PlaneId::YZ) na = cs.ny, nb = cs.nz;
    else na = cs.nx, nb = cs.nz;
    // A direction with fewer than two nodes has no cell, so there is nothing to colour and the
    // image size would be zero or negative.
    if (na < 2 || nb < 2) return;
    // Maps the two in-plane node numbers to the field's (i, j, k), so the colouring loop below is
    // the same for the three orientations.
    auto value = [&](int a, int b) {
        if (id == PlaneId::XY) return d(a, b, index);
        if (id == PlaneId::YZ) return d(index, a, b);
        return d(a, index, b);
    };
    const int ta = texelsPerCell(na - 1), tb = texelsPerCell(nb - 1);
    const int w = (na - 1) * ta, h = (nb - 1) * tb;
    // The pixel buffer is kept in the scene between frames and reallocated only when the grid or
    // the texel count changes its size.
    if (img.pixels.width != w || img.pixels.height != h) img.pixels = RgbaImage(w, h);
    std::uint8_t* px = img.pixels.pixels.data();
    // Rows of cells are coloured by the run's team when the plane is large.
#pragma omp parallel for schedule(static) num_threads(std::max(1, cs.numThreads)) if ((na - 1) * (nb - 1) >= 8192)
    for (int b = 0; b < nb - 1; ++b) {
        // Each b owns a separate band of tb texel rows, so the threads never write the same bytes.
        // With tb = 4 and w = 400, cell row 3 starts at byte 3 * 4 * 400 * 4 = 19200.
        std::uint8_t* row = px + static_cast<std::size_t>(b) * tb * w * 4;
        for (int a = 0; a < na - 1; ++a) {
            // The mean of four corner nodes gives one colour per cell, which is why the image
            // covers na - 1 by nb - 1 cells and the loops stop one node early.
            const Color c = scale.opaque[scale.index(
                0.25 * (value(a, b) + value(a + 1, b) + value(a, b + 1) + value(a + 1, b + 1)))];
            for (int t = 0; t < ta; ++t) {
                std::uint8_t* q = row + (static_cast<std::size_t>(a) * ta + t) * 4;
                q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = 255;
            }
        }
        // Only the first texel row of the band is computed; the other tb - 1 rows are copies of
        // it, which makes the cell flat in the second direction too.
        for (int t = 1; t < tb; ++t)
            std::copy(row, row + static_cast<std::size_t>(w) * 4, row + static_cast<std::size_t>(t) * w * 4);
    }
    // The kit image is replaced only when its size no longer fits, and the old handle is deleted
    // first so that it does not leak. Otherwise the new colours go into the existing image.
    if (!img.image || img.width != w || img.height != h) {
        if (img.image) kit.deleteImage(img.image);
        img.image = kit.createImage(img.pixels);
        img.width = w, img.height = h;
    } else {
        kit.updateImage(img.image, img.pixels);
    }
    Vec3f p[4];
    planeCorners(m, cs, id, index, p);
    const Vec3f normal = id == PlaneId::XY ? Vec3f{0, 0, -1} : id == PlaneId::YZ ? Vec3f{-1, 0, 0} : Vec3f{0, -1, 0};
    // Corners 0 … 3 are (a, b) = (0, 0), (last, 0), (last, last), (0, last); image row b = 0 first.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Two triangles sharing the diagonal from corner 0 to corner 2; positions and texture
    // coordinates are both looked up through this list, so they stay paired.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    Vertex3D v[6];
    for (int n = 0; n < 6; ++n) {
        v[n].position = p[order[n]];
        v[n].normal = normal;
        v[n].diffuse = rgb(255, 255, 255);
        v[n].specular = kNoSpecular;
        v[n].u = uv[order[n]][0];
        v[n].v = uv[order[n]][1];
    }
    kit.drawTriangles3D(v, 6, img.image);
}

// Draws a small sphere at each node of the plane whose boundary code is not zero: grey for solid
// interior, black for inflow interior, white for the remaining codes.
void ghostSolids(Kit& kit, const CaseParameters& cs, const SceneMapping& m, const BoundaryData& bd,
                 PlaneId id, int index) {
    const float r = 0.2f * m.c;
    auto mark = [&](int i, int j, int k) {
        const int c = bd.cells[bd.index(i, j, k)];
        if (c == 0) return;
        const Color colour = c == kBcSolidInterior ? rgb(100, 100, 100)
                             : c == kBcInflowInterior ? rgb(0, 0, 0) : rgb(255, 255, 255);
        kit.drawSphere3D(m.toDrawing(cs.xCoord[i], cs.yCoord[j], cs.zCoord[k]), r, 2, colour,
                         kNoSpecular, Fill::Solid);
    };
    // The boundary array may be empty or shorter than the grid; this test has to come before the
    // first call of mark, which indexes it without a check.
    if (bd.cells.size() < bd.cellCount() || bd.cellCount() == 0) return;
    if (id == PlaneId::XY)
        for (int j = 0; j < cs.ny; ++j) for (int i = 0; i < cs.nx; ++i) mark(i, j, index);
    else if (id == PlaneId::YZ)
        for (int k = 0; k < cs.nz; ++k) for (int j = 0; j < cs.ny; ++j) mark(index, j, k);
    else
        for (int k = 0; k < cs.nz; ++k) for (int i = 0; i < cs.nx; ++i) mark(i, index, k);
}

// In-plane arrows, drawn twice in black just off both faces of the plane.
void planeArrows(Kit& kit, const AppContext& ctx, const SceneMapping& m, const BoundaryData& bd,
                 const FieldViews& fields, PlaneId id, int index) {
    const CaseParameters& cs = ctx.caseParams;
    const Field3D* u = fields[kViewU];
    const Field3D* v = fields[kViewV];
    const Field3D* w = fields[kViewW];
    // The in-plane pair depends on the orientation, so arrows are drawn only when all three
    // velocity components are available.
    if (!u || !v || !w) return;
    // The strides are used as divisors in the remainder below, so they are held to at least 1.
    const int sx = std::max(1, cs.ndiv), sy = std::max(1, cs.ndivY), sz = std::max(1, cs.ndivZ);
    int na, nb, ta, tb;
    double ha, hb;
    if (id == PlaneId::XY) na = cs.nx, nb = cs.ny, ta = sx, tb = sy, ha = cs.dx, hb = cs.dy;
    else if (id == PlaneId::YZ) na = cs.ny, nb = cs.nz, ta = sy, tb = sz, ha = cs.dy, hb = cs.dz;
    else na = cs.nx, nb = cs.nz, ta = sx, tb = sz, ha = cs.dx, hb = cs.dz;
    // Splits the nodes left over by the stride between both ends. With na = 101 and ta = 8 the
    // remainder is 4, so a0 = 2 and the samples are 2, 10, … 98, leaving two nodes free on each
    // side.
    const int a0 = ((na - 1) % ta) / 2, b0 = ((nb - 1) % tb) / 2;
    const float uMax = ctx.extremes.speedMax;
    // With equal extremes the scaling below would divide by zero, so half the maximum stands in
    // for the minimum.
    const float uMin = ctx.extremes.speedMin == uMax ? uMax / 2 : ctx.extremes.speedMin;
    const double mini = ctx.viz.miniVecSizeScaling;
    const double diag = std::sqrt(ha * ha + hb * hb);
    const double p2 = static_cast<double>(cs.domx / std::max(1, cs.nx));
    const Vec3f normal = id == PlaneId::XY ? Vec3f{0, 0, 1} : id == PlaneId::YZ ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
    const Color black = rgb(0, 0, 0);
    // At least the last node is left out in each direction, even when b0 or a0 is 0, because the
    // sampling point is moved half a cell forward and would otherwise fall beyond the grid.
    for (int b = b0; b < nb - std::max(b0, 1); b += tb)
        for (int a = a0; a < na - std::max(a0, 1); a += ta) {
            int i, j, k;
            if (id == PlaneId::XY) i = a, j = b, k = index;
            else if (id == PlaneId::YZ) i = index, j = a, k = b;
            else i = a, j = index, k = b;
            // Without complete boundary data each node counts as code 0, so arrows are still
            // drawn, just without skipping solids.
            const int c = bd.cells.size() >= bd.cellCount() && bd.cellCount() > 0 ? bd.cells[bd.index(i, j, k)] : 0;
            if (c == kBcBlack || c == kBcSolidInterior) continue;
            double x = cs.xCoord[i], y = cs.yCoord[j], z = cs.zCoord[k];
            // Moves the point to the centre of the cell within the plane; the coordinate normal to
            // the plane is left alone, so the sample stays on the cross-section.
            if (id != PlaneId::YZ) x += 0.5 * cs.dx;
            if (id != PlaneId::ZX) y += 0.5 * cs.dy;
            if (id != PlaneId::XY) z += 0.5 * cs.dz;
            const double su = sampleTrilinear(cs, x, y, z, *u), sv = sampleTrilinear(cs, x, y, z, *v),
                         sw = sampleTrilinear(cs, x, y, z, *w);
            double pa, pb;
            if (id == PlaneId::XY) pa = su, pb = sv;
            else if (id == PlaneId::YZ) pa = sv, pb = sw;
            else pa = su, pb = sw;
            const double s = std::sqrt(pa * pa + pb * pb);
            // Skips speeds negligible against the maximum, which also keeps pa / s below from
            // dividing by zero. The test is negated so that the NaN from 0 / 0 in a fluid at rest
            // is skipped as well.
            if (!(s / uMax >= 1.0e-5)) continue;
            // Linear from mini at uMin to 1 at uMax. With uMin = 0, uMax = 2 and mini = 0.2, a
            // speed of 1 gives 0.5 * 0.8 + 0.2 = 0.6.
            const double f = (s - uMin) * (1 - mini) / (uMax - uMin) + mini;
            // Half the shaft, since the arrow is centred on the sampling point. At full speed with
            // ndiv = 8 it is 4 cell diagonals, so the whole arrow spans 8.
            const double half = f * cs.ndiv * 0.5 * diag;
            const double ea = pa / s * half, eb = pb / s * half;
            // Tail, tip and head points in metres within the plane's two directions.
            double hx = -2 * ea * 0.25, hy = -2 * eb * 0.25;
            double heads[2][2];
            for (int n = 0; n < 2; ++n) {
                const double ang = (n == 0 ? 1 : -1) * 0.62831855;
                double qx = hx * std::cos(ang) - hy * std::sin(ang), qy = hx * std::sin(ang) + hy * std::cos(ang);
                const double len = std::sqrt(qx * qx + qy * qy);
                // Heads shorter than half a cell diagonal are rescaled to a length that does not
                // depend on the speed, keeping their direction. The test for len > 0 protects the
                // division.
                if (len < diag / 2 && len > 0) {
                    const double want = std::max(3 * diag / p2, diag / 4);
                    qx *= want / len, qy *= want / len;
                }
                heads[n][0] = qx, heads[n][1] = qy;
            }
            // Takes offsets in metres along the plane's two directions and returns a point in
            // drawing space.
            auto at = [&](double da, double db) {
                if (id == PlaneId::XY) return m.toDrawing(x + da, y + db, z);
                if (id == PlaneId::YZ) return m.toDrawing(x, y + da, z + db);
                return m.toDrawing(x + da, y, z + db);
            };
            const Vec3f tail = at(-ea, -eb), tip = at(ea, eb);
            const Vec3f h0 = at(ea + heads[0][0], eb + heads[0][1]), h1 = at(ea + heads[1][0], eb + heads[1][1]);
            // These offsets are added after the mapping, so they are in drawing units and do not
            // scale with the grid spacing. They lift the lines off the coloured rectangle, which
            // would otherwise compete with them at equal depth.
            for (float off : {-0.2f, 0.4f}) {
                const Vec3f o = normal * off;
                kit.drawLine3D(tail + o, tip + o, black);
                kit.drawLine3D(tip + o, h0 + o, black);
                kit.drawLine3D(tip + o, h1 + o, black);
            }
        }
}

}  // namespace

// Shortest distance between the segments p0 to p1 and q0 to q1. A segment whose squared length is
// at most 1e-12 is treated as a point, so no branch divides by a vanishing length. stlHandles uses
// it to test the mouse ray against each handle's axis.
float segmentDistance(Vec3f p0, Vec3f p1, Vec3f q0, Vec3f q1) {
    // Closest points of two segments (clamped parameters s on p, t on q).
    const Vec3f d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    float s = 0, t = 0;
    if (a <= 1e-12f && e <= 1e-12f) return length(p0 - q0);
    if (a <= 1e-12f) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        const float c = dot(d1, r);
        if (e <= 1e-12f) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            // The denominator vanishes for parallel segments; any s is then a valid start, and 0
            // is taken.
            const float b = dot(d1, d2), denom = a * e - b * b;
            s = denom > 1e-12f ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            // When t leaves its range it is fixed at that end and s is solved again for that end
            // point. For p from (0,0,0) to (4,0,0) and q from (6,1,0) to (6,5,0), s = 1.5 is
            // clamped to 1, t = -0.25 becomes 0, s is again 1, and the distance is the square root
            // of 5.
            if (t < 0) t = 0, s = std::clamp(-c / a, 0.0f, 1.0f);
            else if (t > 1) t = 1, s = std::clamp((b - c) / a, 0.0f, 1.0f);
        }
    }
    return length((p0 + d1 * s) - (q0 + d2 * t));
}

// Picks the strictly smallest distance: 5, 3, 9 gives YZ. A tie for the smallest, such as 3, 3, 9,
// gives None, and so do three equal distances when no plane was hit.
PlaneId choosePlane(double dXY, double dYZ, double dZX) {
    if (dXY < dYZ && dXY < dZX) return PlaneId::XY;
    if (dXY > dYZ && dYZ < dZX) return PlaneId::YZ;
    if (dXY > dZX && dYZ > dZX) return PlaneId::ZX;
    return PlaneId::None;
}

// Tests the segment from a to b against the same two triangles that drawPlaneCells draws. The
// distance is measured from a in drawing space, so hits on different planes are comparable; a miss
// returns a default PlaneHit.
PlaneHit hitPlane(const SceneMapping& m, const CaseParameters& cs, PlaneId id, int index, Vec3f a, Vec3f b) {
    PlaneHit hit;
    Vec3f p[4];
    planeCorners(m, cs, id, index, p);
    for (const auto& tri : {std::array<Vec3f, 3>{p[0], p[1], p[2]}, std::array<Vec3f, 3>{p[0], p[2], p[3]}}) {
        const SegmentHit h = hitSegmentTriangle(a, b, tri[0], tri[1], tri[2]);
        if (h.hit) {
            hit.distance = length(h.point - a);
            hit.point = h.point;
        }
    }
    return hit;
}

void addProbe(AppContext& ctx, double x, double y, double z) {
    if (ctx.viz.numProbes >= kMaxProbes) return;
    // A negative count is brought back to 0 before it is used as the array index.
    if (ctx.viz.numProbes < 0) ctx.viz.numProbes = 0;
    ctx.logs.probePosition[ctx.viz.numProbes] = {f32(x), f32(y), f32(z)};
    ++ctx.viz.numProbes;
}

void removeLastProbe(AppContext& ctx) {
    if (ctx.viz.numProbes <= 0) return;
    // Probes are removed last in, first out. The count drops first because the last used slot is
    // count - 1: with 3 probes, slot 2 is reset and 2 remain.
    --ctx.viz.numProbes;
    ctx.logs.probePosition[ctx.viz.numProbes] = kUnsetProbe;
}

void drawPlanes(Kit& kit, AppContext& ctx, Scene& scene, const FieldViews& fields) {
    const CaseParameters& cs = ctx.caseParams;
    VizSettings& viz = ctx.viz;
    // A writable name for the same object as cs, used to store the moved plane positions; a write
    // through it is at once visible through cs.
    CaseParameters& mcs = ctx.caseParams;
    const SceneMapping& m = scene.mapping();
    const Field3D* d = fields[kViewDisplay];
    std::array<int, 3>& index = scene.planeIndices();
    // The mouse ray at screen depths 0 and 1.
    const Vec3f a = kit.screenToWorld({f32(kit.mouseX()), f32(kit.mouseY()), 0});
    const Vec3f b = kit.screenToWorld({f32(kit.mouseX()), f32(kit.mouseY()), 1});
    const bool shown[3] = {viz.showCrosssectionXYFlag != 0, viz.showCrosssectionYZFlag != 0,
                           viz.showCrosssectionXZFlag != 0};
    // Hidden planes keep the default hit, so they cannot be picked by a real intersection.
    PlaneHit hits[3];
    for (int p = 0; p < 3; ++p) {
        if (!shown[p]) continue;
        // The loop number serves as the PlaneId and as the slot in shown, index, planeImages and
        // hits, so all of them must follow the order XY, YZ, ZX.
        const PlaneId id = static_cast<PlaneId>(p);
        // Without a display field only the colouring is skipped; solids, arrows and picking still
        // work.
        if (d) drawPlaneCells(kit, cs, m, scene.colours(), *d, id, index[p], scene.planeImages[p]);
        if (viz.showGhostSolidFlag) ghostSolids(kit, cs, m, scene.boundary(), id, index[p]);
        if (viz.showCrosssectionVectorFlag) planeArrows(kit, ctx, m, scene.boundary(), fields, id, index[p]);
        hits[p] = hitPlane(m, cs, id, index[p], a, b);
    }
    if (!shiftHeld(kit)) return;
    const PlaneId active = choosePlane(hits[0].distance, hits[1].distance, hits[2].distance);
    if (active == PlaneId::None) return;
    const int p = static_cast<int>(active);
    // Highlight: the plane's rectangle as four capsules, and its position.
    Vec3f corner[4];
    planeCorners(m, cs, active, index[p], corner);
    // The thickness follows the cube root of the domain volume, so a long thin domain does not get
    // oversized capsules. A 1 by 1 by 8 m domain gives 2 / 50 = 0.04 m before scaling by m.s.
    const float radius = f32(m.s * std::cbrt(cs.lx * cs.ly * cs.lz) / 50);
    for (int n = 0; n < 4; ++n)
        kit.drawCapsule3D(corner[n], corner[(n + 1) % 4], radius, 8, kMagenta, kNoSpecular, Fill::Solid);
    char text[160];
    if (active == PlaneId::XY)
        std::snprintf(text, sizeof text, "XY plane position [k] %.4d [z] %.3e (m)", index[0], cs.zCoord[index[0]]);
    else if (active == PlaneId::YZ)
        std::snprintf(text, sizeof text, "YZ plane position [i] %.4d [x] %.3e (m)", index[1], cs.xCoord[index[1]]);
    else
        std::snprintf(text, sizeof text, "ZX plane position [j] %.4d [y] %.3e (m)", index[2], cs.yCoord[index[2]]);
    hintBox(kit, scene, text);
    // The planes and the hint were already drawn with the old index, so a wheel step shows from
    // the next call on.
    const int wheel = kit.wheel();
    if (wheel != 0) {
        if (active == PlaneId::XY) {
            // The index is clamped to existing nodes, and the position in the case parameters is
            // recomputed from it so that the two agree. A positive wheel raises the XY index but
            // lowers the other two.
            index[0] = std::clamp(index[0] + wheel, 0, cs.nz - 1);
            mcs.zCrosssectionXY = index[0] * cs.dz + m.z0;
        } else if (active == PlaneId::YZ) {
            index[1] = std::clamp(index[1] - wheel, 0, cs.nx - 1);
            mcs.xCrosssectionYZ = index[1] * cs.dx + m.x0;
        } else {
            index[2] = std::clamp(index[2] - wheel, 0, cs.ny - 1);
            mcs.yCrosssectionXZ = index[2] * cs.dy + m.y0;
        }
    }
    // leftClick comes first in the condition so that the press and release are still tracked when
    // the probe list is full. The hit was taken before the wheel step, so the probe lands on the
    // plane as drawn in this frame.
    if (leftClick(kit) && viz.numProbes < kMaxProbes) {
        double x, y, z;
        m.toPhysical(hits[p].point, x, y, z);
        addProbe(ctx, x, y, z);
    }
    if (rightClick(kit)) removeLastProbe(ctx);
}

void probeEditor2D(Kit& kit, AppContext& ctx, Scene& scene) {
    (void)scene;
    if (!shiftHeld(kit)) return;
    const CaseParameters& cs = ctx.caseParams;
    const float inset = f32(2 * cs.ndiv);
    const float x0 = cs.xScreen.front() + inset, x1 = cs.xScreen.back() - inset;
    // Pixel rows grow downwards while y grows upwards, so the last y node gives the top edge.
    const float y0 = cs.yScreen.back() + inset, y1 = cs.yScreen.front() - inset;
    // The black outlines lie 10 pixels inside and outside the magenta one, half its thickness of
    // 20, and so edge the band.
    kit.drawBox(x0, y0, x1, y1, kMagenta, Fill::Outline, 20);
    kit.drawBox(x0 + 10, y0 + 10, x1 - 10, y1 - 10, rgb(0, 0, 0), Fill::Outline);
    kit.drawBox(x0 - 10, y0 - 10, x1 + 10, y1 + 10, rgb(0, 0, 0), Fill::Outline);
    if (leftClick(kit) && ctx.viz.numProbes < kMaxProbes) {
        const double p = cs.pixelsPerMetre;
        // Inverts the mapping from metres to pixels, with 0.5 for the pixel centre; y is also
        // flipped. At 100 pixels per metre with a left margin of 50 and the first node at 0, mouse
        // x = 250 gives 199.5 / 100 = 1.995 m.
        const double x = (kit.mouseX() - cs.leftMargin - 0.5) / p + cs.xCoord.front();
        const double y = cs.ly - (kit.mouseY() - cs.topMargin - 0.5) / p + cs.yCoord.front();
        addProbe(ctx, x, y, 0);
    }
    if (rightClick(kit)) removeLastProbe(ctx);
}

void stlHandles(Kit& kit, AppContext& ctx, Scene& scene) {
    const CaseParameters& cs = ctx.caseParams;
    const SceneMapping& m = scene.mapping();
    const Vec3f c = m.centre;
    const float r = f32(m.s * (cs.lx + cs.ly + cs.lz) / 200);
    // Half lengths of the handles: each reaches 0.4 of the domain length either side of the
    // centre, 80 percent in all.
    const Vec3f half[3] = {{f32(0.4 * m.s * cs.lx), 0, 0}, {0, f32(0.4 * m.s * cs.ly), 0}, {0, 0, f32(0.4 * m.s * cs.lz)}};
    const Color colours[3] = {rgb(255, 51, 51), rgb(0, 255, 0), rgb(0, 0, 200)};
    const double spacing[3] = {cs.dx, cs.dy, cs.dz};
    const bool shift = shiftHeld(kit), left = kit.mouseDown(MouseButton::Left);
    const Vec3f a = kit.screenToWorld({f32(kit.mouseX()), f32(kit.mouseY()), 0});
    const Vec3f b = kit.screenToWorld({f32(kit.mouseX()), f32(kit.mouseY()), 1});
    // During a drag the chosen axis is kept, even if the pointer slips off the handle. Otherwise
    // it is picked anew on each call: the first of x, y, z whose axis passes within r of the mouse
    // ray, stored as 1 to 3, with 0 for none.
    if (!(shift && left && scene.stlAxis != 0)) {
        scene.stlAxis = 0;
        for (int n = 0; n < 3 && scene.stlAxis == 0; ++n)
            if (segmentDistance(a, b, c - half[n], c + half[n]) < r) scene.stlAxis = n + 1;
    }
    for (int n = 0; n < 3; ++n) {
        const bool selected = scene.stlAxis == n + 1;
        const Color col = selected ? kMagenta : colours[n];
        const Fill fill = selected ? Fill::Outline : Fill::Solid;
        const Vec3f e0 = c - half[n], e1 = c + half[n];
        const Vec3f dir = normalize(half[n]);
        kit.drawCapsule3D(e0, e1, r, 6, col, kNoSpecular, fill);
        kit.drawCone3D(e1 + dir * (6 * r), e1, 2 * r, 12, col, kNoSpecular, fill);
        kit.drawCone3D(e0 - dir * (6 * r), e0, 2 * r, 12, col, kNoSpecular, fill);
    }
    if (scene.stlAxis != 0) hintBox(kit, scene, "SHIFT + LEFT DRAG to move the STL model position along this axis.");
    // Cleared on each call, so it holds only the movement of this frame and not a running total.
    scene.stlDisplacement = {};
    if (shift && left && scene.stlAxis != 0) {
        const int n = scene.stlAxis - 1;
        const float dx = f32(kit.mouseX() - kit.previousInput().mouseX);
        const float dy = f32(kit.mouseY() - kit.previousInput().mouseY);
        const double move = std::sqrt(dx * dx + dy * dy);
        const Vec3f s0 = kit.worldToScreen(c - half[n]), s1 = kit.worldToScreen(c + half[n]);
        double amount = 0;
        // The direction on screen is used only if both ends of the handle project to a depth from
        // 0 to 1; otherwise the displacement stays 0.
        if (s0.z >= 0 && s0.z <= 1 && s1.z >= 0 && s1.z <= 1) {
            const double along = dx * (s1.x - s0.x) + dy * (s1.y - s0.y);
            // The dot product supplies only the sign, towards or away from the positive end; the
            // size is the whole pointer path at an eighth of a cell per pixel. A move of (3, 4)
            // pixels with a spacing of 0.01 m gives 5 * 0.01 * 0.125 = 0.00625 m.
            amount = (along >= 0 ? 1 : -1) * move * spacing[n] * 0.125;
        }
        if (n == 0) scene.stlDisplacement.x = amount;
        else if (n == 1) scene.stlDisplacement.y = amount;
        else scene.stlDisplacement.z = amount;
    }
}

}  // namespace rv
