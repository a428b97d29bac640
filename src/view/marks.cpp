// Arrows, streamlines, tracer particles and the particle contour.
#include "view/marks.h"

#include <algorithm>
#include <cmath>

#include "view/scene.h"

namespace rv {

namespace {

// Turns the velocity and display fields of a frame into arrows, streamlines, tracer particles and
// spheres sized by value. A Lattice spaces the marks, locate2D or sampleTrilinear reads the fields
// at them, and the Marks methods convert the result to pixels or drawing space for the Kit.
// streamlineSeeds serves both the streamlines and the particle feed. Larger jobs run in parallel
// with a separate output for each row, plane, seed or particle; drawing follows in index order
// outside the parallel parts. Particles carry their positions from one frame to the next, so their
// advance must run once per frame.
constexpr float kHeadAngle = 0.62831855f;  // π / 5

// Where a point falls for bilinear sampling in two dimensions: the cell of the nearest node
// (limited to the last cell), its first node and the weights; not valid where a sample is 0.
struct CellPoint {
    // Stays false for a point off the grid; of then returns 0, so a caller needs no check of its
    // own.
    bool valid = false;
    std::size_t n = 0, up = 0;
    double a = 0, b = 0;

    // value is a callable from a flat node index to a number, which lets the same weights serve
    // velocity, display values and the solid mask. a weighs the next node in x, b the next row in
    // y.
    template <class Value>
    double of(Value value) const {
        if (!valid) return 0;
        return (a * value(n + 1) + (1 - a) * value(n)) * (1 - b) + (a * value(up + 1) + (1 - a) * value(up)) * b;
    }
    // The sample of a field over the grid (0 for an empty one).
    double of(const Field3D& f) const {
        if (f.empty()) return 0;
        const double* d = f.data;
        return of([d](std::size_t k) { return d[k]; });
    }
};

CellPoint locate2D(const CaseParameters& cs, double x, double y) {
    CellPoint c;
    if (cs.nx < 2 || cs.ny < 2) return c;
    // Adding 0.5 before the cut picks the nearest node as the first of the cell: at 1.6 spacings i
    // is 2 and a becomes -0.4, and the weights -0.4 and 1.4 still add up to 1.
    int i = static_cast<int>((x - cs.xCoord[0]) / cs.dx + 0.5);
    int j = static_cast<int>((y - cs.yCoord[0]) / cs.dy + 0.5);
    // Tested on the doubles because the cast cuts towards zero: -0.3 would become index 0 and pass
    // the range check below.
    if ((x - cs.xCoord[0]) / cs.dx + 0.5 < 0 || (y - cs.yCoord[0]) / cs.dy + 0.5 < 0) return c;
    if (i < 0 || i > cs.nx - 1 || j < 0 || j > cs.ny - 1) return c;
    // The last node has no neighbour beyond it, so the cell before it is taken; exactly on the
    // last node a is then 1.
    if (i == cs.nx - 1) i = cs.nx - 2;
    if (j == cs.ny - 1) j = cs.ny - 2;
    c.valid = true;
    c.a = (x - cs.xCoord[i]) / (cs.xCoord[i + 1] - cs.xCoord[i]);
    c.b = (y - cs.yCoord[j]) / (cs.yCoord[j + 1] - cs.yCoord[j]);
    c.n = static_cast<std::size_t>(i) + static_cast<std::size_t>(cs.nx) * j;
    c.up = c.n + cs.nx;
    return c;
}

// Threads for the marks' computations: the run's team size (the solver is idle while a frame is
// drawn), used only where there is enough work to share.
int markTeam(const CaseParameters& cs) { return std::max(1, cs.numThreads); }

int classAt(const BoundaryData& bd, int i, int j, int k) {
    const std::size_t n = bd.index(i, j, k);
    // An index past the end of cells reads as class 0 instead of running off the table.
    return n < bd.cells.size() ? bd.cells[n] : 0;
}

bool isSeedClass(int c) {
    return c == kBcBlue || c == kBcRed;
}

double lastX(const CaseParameters& cs) { return cs.xCoord.back(); }
double lastY(const CaseParameters& cs) { return cs.yCoord.back(); }
double lastZ(const CaseParameters& cs) { return cs.zCoord.empty() ? 0.0 : cs.zCoord.back(); }

// The faces belong to the box here, since streamline seeds lie exactly on them; strictlyInside
// leaves them out.
bool insideBox(const CaseParameters& cs, const Seed& p, bool threeD) {
    if (p.x < cs.xCoord[0] || p.x > lastX(cs) || p.y < cs.yCoord[0] || p.y > lastY(cs))
        return false;
    if (threeD && (p.z < cs.zCoord[0] || p.z > lastZ(cs))) return false;
    return true;
}

bool strictlyInside(const CaseParameters& cs, const Seed& p, bool threeD) {
    // Written as a negated "inside" so that a coordinate that is not a number counts as outside,
    // which retires such a particle in advance.
    if (!(p.x > cs.xCoord[0] && p.x < lastX(cs) && p.y > cs.yCoord[0] && p.y < lastY(cs)))
        return false;
    if (threeD && !(p.z > cs.zCoord[0] && p.z < lastZ(cs))) return false;
    return true;
}

// Pixel position of a physical point in two dimensions.
void toPixels(const CaseParameters& cs, double x, double y, float& px, float& py) {
    const double p = cs.pixelsPerMetre;
    px = static_cast<float>((x - cs.xCoord[0]) * p + cs.leftMargin + 0.5);
    // Pixel rows grow downwards while y grows upwards: yCoord[0] lands ly · pixelsPerMetre below
    // the top margin and larger y moves up from there.
    py = static_cast<float>(p * cs.ly - (y - cs.yCoord[0]) * p + cs.topMargin + 0.5);
}

Lattice latticeX(const CaseParameters& cs) { return latticeAlong(cs.nx, std::max(1, cs.ndiv), cs.dx); }
Lattice latticeY(const CaseParameters& cs) { return latticeAlong(cs.ny, std::max(1, cs.ndivY), cs.dy); }
Lattice latticeZ(const CaseParameters& cs) { return latticeAlong(cs.nz, std::max(1, cs.ndivZ), cs.dz); }

float speedBoundMax(const MarkInput& in) { return in.extremes.speedMax; }
float speedBoundMin(const MarkInput& in) {
    // The arrow lengths divide by the difference of the two bounds, so equal extremes take half
    // the maximum as the lower one. With both at 2 the bound is 1, and an arrow of speed 2 gets
    // the full relative length 1.
    return in.extremes.speedMin == in.extremes.speedMax ? in.extremes.speedMax / 2
                                                        : in.extremes.speedMin;
}

}  // namespace

// Splits the nodes left over by the stride between the two ends. For n = 12 and stride 4 the
// remainder r is 3, first is 1 and offset is 1.5h - 1h = 0.5h, so the marks start 1.5 spacings in.
// With an even remainder the offset is 0 and the marks lie on nodes.
Lattice latticeAlong(int n, int stride, double h) {
    Lattice l;
    l.stride = std::max(1, stride);
    const int r = (n - 1) % l.stride;
    l.first = r / 2;
    l.offset = 0.5 * r * h - (r / 2) * h;
    return l;
}

double sampleBilinear2D(const CaseParameters& cs, double x, double y, const Field3D& f) {
    if (f.empty()) return 0;
    return locate2D(cs, x, y).of(f);
}

double sampleBilinear2D(const CaseParameters& cs, double x, double y, const std::vector<int>& f) {
    // A mask smaller than the grid samples as 0 rather than being read past its end.
    if (f.size() < static_cast<std::size_t>(cs.nx) * cs.ny) return 0;
    return locate2D(cs, x, y).of([&](std::size_t n) { return static_cast<double>(f[n]); });
}

Color markColour2D(const MarkInput& in, double x, double y) {
    const Field3D* d = in.fields[kViewDisplay];
    // Colouring by value needs both the flag and a display field; without either the mark is
    // black, while markColour3D falls back to the configured object colour.
    if (in.viz.nonBcObjectColorFlag == 1 && d) return in.scale.colour(sampleBilinear2D(in.cs, x, y, *d));
    return rgb(0, 0, 0);
}

Color markColour3D(const MarkInput& in, double x, double y, double z) {
    const Field3D* d = in.fields[kViewDisplay];
    if (in.viz.nonBcObjectColorFlag == 1 && d)
        return in.scale.colour(sampleTrilinear(in.cs, x, y, z, *d));
    return rgb(in.viz.nonBcObjectColorR, in.viz.nonBcObjectColorG, in.viz.nonBcObjectColorB);
}

// Gives three segments per arrow, the shaft followed by two head strokes, in screen coordinates.
// Velocity is sampled at the physical lattice point, while the centre comes from the xScreen and
// yScreen tables.
std::vector<Segment2D> arrows2D(const MarkInput& in) {
    std::vector<Segment2D> out;
    const CaseParameters& cs = in.cs;
    const Field3D* u = in.fields[kViewU];
    const Field3D* v = in.fields[kViewV];
    if (!u || !v || cs.nx < 2 || cs.ny < 2) return out;
    const Lattice lx = latticeX(cs), ly = latticeY(cs);
    const float uMax = speedBoundMax(in), uMin = speedBoundMin(in);
    const float p2 = static_cast<float>(cs.domx / cs.nx);
    const Color black = rgb(0, 0, 0);
    const bool inSolidsToo = in.viz.minMaxFlag != 0;
    const std::vector<int>& solid = in.bd.solidMask;
    // A mask that does not cover the grid is ignored, so no arrow is dropped because of it.
    const bool solidKnown = solid.size() >= static_cast<std::size_t>(cs.nx) * cs.ny;
    // The two head turns (±π/5).
    const float turnCos[2] = {std::cos(kHeadAngle), std::cos(-kHeadAngle)};
    const float turnSin[2] = {std::sin(kHeadAngle), std::sin(-kHeadAngle)};
    // Rows of the lattice are computed apart (in parallel) and joined in order.
    std::vector<int> rows;
    for (int j = ly.first; j < cs.ny - ly.first - 1; j += ly.stride) rows.push_back(j);
    // One output per row means that no two threads append to the same vector, and the joined order
    // does not depend on the number of threads.
    std::vector<std::vector<Segment2D>> perRow(rows.size());
    const int rowCount = static_cast<int>(rows.size());
#pragma omp parallel for schedule(static) num_threads(markTeam(cs)) if (rowCount * cs.nx >= 16384)
    for (int r = 0; r < rowCount; ++r) {
        const int j = rows[r];
        std::vector<Segment2D>& row = perRow[r];
        // The upper bound keeps i + 1 within the nodes, which the averaging of xScreen[i] and
        // xScreen[i + 1] below needs.
        for (int i = lx.first; i < cs.nx - lx.first - 1; i += lx.stride) {
            const double x = cs.xCoord[i] + lx.offset, y = cs.yCoord[j] + ly.offset;
            const CellPoint at = locate2D(cs, x, y);
            const double su = at.of(*u), sv = at.of(*v);
            const float m = static_cast<float>(std::sqrt(su * su + sv * sv));
            // The negated comparison also skips a result that is not a number, as 0 / 0 gives in a
            // field at rest. It runs before the divisions by m.
            if (!(m / uMax >= 1.0e-5f)) continue;
            if (!inSolidsToo && solidKnown &&
                at.of([&](std::size_t n) { return static_cast<double>(solid[n]); }) > 0)
                continue;
            // Relative length from 0.2 at the lowest speed to 1 at the highest, so that slow
            // arrows stay visible: with bounds 1 and 5, speed 3 gives 2 · 0.8 / 4 + 0.2 = 0.6.
            const float f = (m - uMin) * 0.8f / (uMax - uMin) + 0.2f;
            const float hx = static_cast<float>(su / m) * f * cs.ndiv * p2 * 0.5f;
            // Negated because screen y runs downwards.
            const float hy = -static_cast<float>(sv / m) * f * cs.ndiv * p2 * 0.5f;
            const float cx = 0.5f * (cs.xScreen[i] + cs.xScreen[i + 1]);
            const float cy = 0.5f * (cs.yScreen[j] + cs.yScreen[j + 1]);
            const float tx = cx + hx, ty = cy + hy;  // tip
            row.push_back({cx - hx, cy - hy, tx, ty, black, 1});
            // Head: a quarter of tip-to-tail turned by ±π/5.
            const float dx = -2 * hx * 0.25f, dy = -2 * hy * 0.25f;
            for (int t = 0; t < 2; ++t) {
                const float cs0 = turnCos[t], sn = turnSin[t];
                float ex = dx * cs0 - dy * sn, ey = dx * sn + dy * cs0;
                const float len = std::sqrt(ex * ex + ey * ey);
                // A head stroke under p2 / 2 is set to a fixed length so that it can still be made
                // out: with p2 = 8, a stroke of 1 becomes 3. len > 0 keeps the division defined.
                if (len < p2 / 2 && len > 0) {
                    const float want = std::max(3.0f, p2 / 4);
                    ex *= want / len;
                    ey *= want / len;
                }
                row.push_back({tx, ty, tx + ex, ty + ey, black, 1});
            }
        }
    }
    std::size_t total = 0;
    for (const auto& row : perRow) total += row.size();
    out.reserve(total);
    for (const auto& row : perRow) out.insert(out.end(), row.begin(), row.end());
    return out;
}

// Collects start points in the order faces in x, faces in y, faces in z, interior, keeping those
// whose node has a seed class. Particles are fed from the front of this list, so its order decides
// which sites are served when slots are scarce.
std::vector<Seed> streamlineSeeds(const MarkInput& in, bool forParticles) {
    std::vector<Seed> seeds;
    const CaseParameters& cs = in.cs;
    const BoundaryData& bd = in.bd;
    const bool threeD = cs.nz > 1;
    const Lattice lx = latticeX(cs), ly = latticeY(cs), lz = threeD ? latticeZ(cs) : Lattice{};
    auto px = [&](int i) { return cs.xCoord[i] + lx.offset; };
    auto py = [&](int j) { return cs.yCoord[j] + ly.offset; };
    auto pz = [&](int k) { return threeD ? cs.zCoord[k] + lz.offset : 0.0; };
    // In two dimensions the k loops make a single pass with k = 0, and pz gives 0.
    const int kEnd = threeD ? cs.nz - lz.first - 1 : 1;
    const int kFirst = threeD ? lz.first : 0;
    const int kStride = threeD ? lz.stride : 1;
    auto add = [&](int i, int j, int k, double x, double y, double z) {
        // The class is read at node (i, j, k), while the seed itself may sit up to half a spacing
        // further on because of the lattice offset.
        if (isSeedClass(classAt(bd, i, j, k))) seeds.push_back({x, y, z});
    };
    // A lattice with first = 0 contains nodes on the faces. These tests keep the later kinds from
    // seeding again the edges that an earlier kind has covered.
    auto onFaceX = [&](int i) { return i == 0 || i == cs.nx - 1; };
    auto onFaceY = [&](int j) { return j == 0 || j == cs.ny - 1; };
    // Kind 1: the faces i = 0 and i = nx - 1.
    for (int i : {0, cs.nx - 1})
        for (int k = kFirst; k < kEnd; k += kStride)
            for (int j = ly.first; j < cs.ny - ly.first - 1; j += ly.stride)
                add(i, j, k, cs.xCoord[i], py(j), pz(k));
    // Kind 2: the faces j = 0 and j = ny - 1.
    for (int j : {0, cs.ny - 1})
        for (int k = kFirst; k < kEnd; k += kStride)
            for (int i = lx.first; i < cs.nx - lx.first - 1; i += lx.stride)
                if (forParticles || !onFaceX(i)) add(i, j, k, px(i), cs.yCoord[j], pz(k));
    // Kind 3: the faces k = 0 and k = nz - 1.
    if (threeD)
        for (int k : {0, cs.nz - 1})
            for (int j = ly.first; j < cs.ny - ly.first - 1; j += ly.stride)
                for (int i = lx.first; i < cs.nx - lx.first - 1; i += lx.stride)
                    if (!onFaceX(i) && !onFaceY(j)) add(i, j, k, px(i), py(j), cs.zCoord[k]);
    // Kind 4: the interior lattice.
    const bool every = in.viz.showStreamlineFlag == 2 && !forParticles;
    // The interior starts one stride further in than the face lattices.
    const int k0 = threeD ? lz.first + lz.stride : 0;
    const int k1 = threeD ? cs.nz - lz.first - lz.stride : 1;
    for (int k = k0; k < k1; k += kStride)
        for (int j = ly.first + ly.stride; j < cs.ny - ly.first - ly.stride; j += ly.stride)
            for (int i = lx.first + lx.stride; i < cs.nx - lx.first - lx.stride; i += lx.stride) {
                // showStreamlineFlag 2 seeds each interior lattice point whatever its class; the
                // particle feed keeps to the seed classes.
                if (every) seeds.push_back({px(i), py(j), pz(k)});
                else add(i, j, k, px(i), py(j), pz(k));
            }
    return seeds;
}

namespace {

// The colour of a 2D mark at a located point (as markColour2D).
Color colourAt(const MarkInput& in, const CellPoint& at) {
    const Field3D* d = in.fields[kViewDisplay];
    if (in.viz.nonBcObjectColorFlag == 1 && d) return in.scale.colour(at.of(*d));
    return rgb(0, 0, 0);
}

// The 2D streamline from a seed into `points`, and with `colours` the mark colour at each point;
// each point is located once for its velocity and its colour.
void trace2D(const MarkInput& in, Seed seed, std::vector<Seed>& points, std::vector<Color>* colours) {
    // Cleared before the early return, since callers reuse these vectors and would otherwise see
    // the previous line.
    points.clear();
    if (colours) colours->clear();
    const CaseParameters& cs = in.cs;
    const Field3D* u = in.fields[kViewU];
    const Field3D* v = in.fields[kViewV];
    if (!u || !v || !insideBox(cs, seed, false)) return;
    // Longest step: half the cell diagonal, reached at vmax. Slower points step less in
    // proportion, so half of vmax moves a quarter of the diagonal.
    const double l = 0.5 * std::sqrt(cs.dx * cs.dx + cs.dy * cs.dy);
    // The lower limit keeps the divisions by vmax defined in a field at rest, where the line then
    // ends at its seed if velocityEpsilon is above 0.
    const double vmax = std::max<double>(speedBoundMax(in), 1.0e-6);
    // Ends lines that circle for ever. The product starts from a long so that it is not computed
    // in int: 200 · 2 · 100 allows 40000 steps.
    const long steps = static_cast<long>(cs.nx) * in.viz.nLoopStreamline * cs.ny;
    Seed p = seed;
    CellPoint at = locate2D(cs, p.x, p.y);
    points.push_back(p);
    if (colours) colours->push_back(colourAt(in, at));
    for (long n = 0; n < steps; ++n) {
        const double su = at.of(*u), sv = at.of(*v);
        if (std::sqrt(su * su + sv * sv) / vmax < in.viz.velocityEpsilon) break;
        const Seed next{p.x + su * l / vmax, p.y + sv * l / vmax, 0};
        // The point that would leave the box is not stored, so a line may stop up to one step
        // short of the face.
        if (!insideBox(cs, next, false)) break;
        points.push_back(next);
        p = next;
        at = locate2D(cs, p.x, p.y);
        // Added together with the point, so that colours[n] belongs to points[n].
        if (colours) colours->push_back(colourAt(in, at));
    }
}

}  // namespace

std::vector<Seed> traceStreamline2D(const MarkInput& in, Seed seed) {
    std::vector<Seed> points;
    trace2D(in, seed, points, nullptr);
    return points;
}

// Works like trace2D with trilinear samples and without colours. A missing field or a seed outside
// the box gives an empty line; otherwise the line holds at least the seed.
std::vector<Seed> traceStreamline3D(const MarkInput& in, Seed seed) {
    std::vector<Seed> points;
    const CaseParameters& cs = in.cs;
    const Field3D* u = in.fields[kViewU];
    const Field3D* v = in.fields[kViewV];
    const Field3D* w = in.fields[kViewW];
    if (!u || !v || !w || !insideBox(cs, seed, true)) return points;
    const double l = 0.4 * std::sqrt(cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz);
    const double vmax = std::max<double>(speedBoundMax(in), 1.0e-6);
    // The root keeps the limit moderate on large grids: 100 · 100 · 100 nodes and nLoopStreamline
    // 2 allow 2000 steps. Multiplying as doubles avoids an integer overflow.
    const long steps = static_cast<long>(
        std::sqrt(static_cast<double>(cs.nx) * cs.ny * cs.nz) * in.viz.nLoopStreamline);
    Seed p = seed;
    points.push_back(p);
    for (long n = 0; n < steps; ++n) {
        const double su = sampleTrilinear(cs, p.x, p.y, p.z, *u);
        const double sv = sampleTrilinear(cs, p.x, p.y, p.z, *v);
        const double sw = sampleTrilinear(cs, p.x, p.y, p.z, *w);
        if (std::sqrt(su * su + sv * sv + sw * sw) / vmax < in.viz.velocityEpsilon) break;
        const Seed next{p.x + su * l / vmax, p.y + sv * l / vmax, p.z + sw * l / vmax};
        if (!insideBox(cs, next, true)) break;
        points.push_back(next);
        p = next;
    }
    return points;
}

int Particles::moving() const {
    // State 0 marks a particle in motion and 1 a free slot that the next feed may fill.
    return static_cast<int>(std::count(state.begin(), state.end(), std::uint8_t(0)));
}

// Feeds new particles into free slots when due, then moves the whole set by one time step. The
// vectors get their size when initialised is false; a later change of numTracerParticles alone
// does not resize them.
void Particles::advance(const MarkInput& in) {
    const CaseParameters& cs = in.cs;
    const bool threeD = cs.nz > 1;
    const int count = std::max(0, in.viz.numTracerParticles);
    if (!initialised) {
        // Parked beyond the last coordinates, which for positive ones is outside the box. The move
        // below then sets their state to 1 and so frees the slots for a later feed.
        position.assign(count, Seed{2 * lastX(cs), 2 * lastY(cs), threeD ? 2 * lastZ(cs) : 0.0});
        state.assign(count, 0);
        initialised = true;
    }
    // The comparison is strict: with an interval of 20 and the last feed at step 40, the next one
    // comes at step 61.
    if (in.currentStep > 10 && in.currentStep - lastFeed > in.viz.particleFeedInterval) {
        lastFeed = in.currentStep;
        const std::vector<Seed> sites = streamlineSeeds(in, true);
        int placed = 0;
        std::size_t next = 0;
        for (const Seed& site : sites) {
            if (placed >= count - 1) break;
            while (next < state.size() && state[next] == 0) ++next;
            // No free slot is left, so the remaining sites go without a particle this time.
            if (next >= state.size()) break;
            position[next] = site;
            state[next] = 0;
            ++placed;
            ++next;
        }
    }
    const Field3D* u = in.fields[kViewU];
    const Field3D* v = in.fields[kViewV];
    const Field3D* w = in.fields[kViewW];
    // The three fields are required in two dimensions as well, although w is not sampled there.
    // Feeding has already happened at this point.
    if (!u || !v || !w) return;
    const double vmax = std::max<double>(speedBoundMax(in), 1.0e-6);
    // The speed-up setting applies in two dimensions only; in three the particles move at the
    // velocity of the field.
    const double multiple = threeD ? 1.0 : in.viz.particleVelocityMultiple;
    // Each particle moves on its own: the team shares them.
    const std::ptrdiff_t total = static_cast<std::ptrdiff_t>(position.size());
#pragma omp parallel for schedule(static) num_threads(markTeam(cs)) if (total >= 2048)
    for (std::ptrdiff_t n = 0; n < total; ++n) {
        // Retired particles are moved as well, but nothing here sets a state back to 0, so they
        // stay hidden until a feed reuses the slot. Each pass writes only its own position and
        // state.
        Seed& p = position[n];
        double su, sv, sw = 0;
        if (threeD) {
            su = sampleTrilinear(cs, p.x, p.y, p.z, *u);
            sv = sampleTrilinear(cs, p.x, p.y, p.z, *v);
            sw = sampleTrilinear(cs, p.x, p.y, p.z, *w);
        } else {
            const CellPoint at = locate2D(cs, p.x, p.y);
            su = at.of(*u);
            sv = at.of(*v);
        }
        p.x += su * in.deltat * multiple;
        p.y += sv * in.deltat * multiple;
        p.z += sw * in.deltat * multiple;
        // Particles that have come to rest give up their slot. The first steps are exempt, so a
        // flow that has yet to start does not retire them for being slow.
        if (in.currentStep > 2 && std::sqrt(su * su + sv * sv + sw * sw) / vmax < in.viz.velocityEpsilon)
            state[n] = 1;
        // Unlike the streamline box this excludes the faces: a particle that ends its step on a
        // face is retired.
        if (!strictlyInside(cs, p, threeD)) state[n] = 1;
    }
}

void Marks::vectors2D(Kit& kit, const MarkInput& in) {
    segments_ = arrows2D(in);
    for (const Segment2D& s : segments_)
        kit.drawLine(s.x0, s.y0, s.x1, s.y1, s.colour, s.thickness, Aa::On);
}

void Marks::streamlines2D(Kit& kit, const MarkInput& in) {
    const CaseParameters& cs = in.cs;
    const float c = static_cast<float>(in.map.c);
    // The inner cast cuts the width to whole pixels: 4 · 0.5 · 1.7 = 3.4 becomes 3.
    const float thickness = static_cast<float>(static_cast<int>(cs.ndiv * in.viz.streamLineThickness * c));
    // Steps of one colour are joined into chords of up to kChordPixels: a chord that short
    // leaves the traced curve by a fraction of a pixel and saves the kit most of the lines.
    constexpr float kChordPixels = 4.0f;
    const std::vector<Seed> seeds = streamlineSeeds(in, false);
    const int count = static_cast<int>(seeds.size());
    // Each seed's line is traced and cut into chords apart (in parallel); the chords are drawn
    // in the order of the seeds.
    if (chords_.size() < seeds.size()) chords_.resize(seeds.size());
#pragma omp parallel num_threads(markTeam(cs)) if (count > 1)
    {
        // Declared inside the parallel region, so each thread has its own set and reuses the
        // memory from seed to seed.
        std::vector<Seed> line;
        std::vector<float> px, py;
        std::vector<Color> colours;
#pragma omp for schedule(dynamic, 1)
        // Lines differ greatly in length, so the seeds are handed out one at a time.
        for (int s = 0; s < count; ++s) {
            std::vector<Segment2D>& out = chords_[s];
            // Must come before the short-line exit below, or the chords of an earlier frame would
            // be drawn again for this seed.
            out.clear();
            trace2D(in, seeds[s], line, &colours);
            const std::size_t points = line.size();
            if (points < 2) continue;
            px.resize(points), py.resize(points);
            for (std::size_t n = 0; n < points; ++n) toPixels(cs, line[n].x, line[n].y, px[n], py[n]);
            // The chord from `start` ends at n when the next step has another colour or would
            // make it kChordPixels long.
            std::size_t start = 0;
            for (std::size_t n = 1; n < points; ++n) {
                // The last-point test stands first because the distance reads n + 1. With straight
                // steps of 1.5 pixels from point 0, the distance to point 2 is 3 and to point 3 is
                // 4.5, so the chord ends at point 2. A single longer step stays whole.
                const bool end = n + 1 == points || colours[n] != colours[start] ||
                                 std::hypot(px[n + 1] - px[start], py[n + 1] - py[start]) >= kChordPixels;
                if (!end) continue;
                out.push_back({px[start], py[start], px[n], py[n], colours[start], thickness});
                // The next chord begins at the same point, which leaves no gap where the colour
                // changes.
                start = n;
            }
        }
    }
    // Runs to count and not to chords_.size(): the vector never shrinks here, and entries past
    // count may hold chords of an earlier frame.
    for (int s = 0; s < count; ++s)
        for (const Segment2D& l : chords_[s]) kit.drawLine(l.x0, l.y0, l.x1, l.y1, l.colour, l.thickness, Aa::On);
}

void Marks::particles2D(Kit& kit, const MarkInput& in, bool held, bool analysis) {
    // Once shown, the particles keep advancing while the display is switched off, so they reappear
    // where the flow has carried them. held and analysis stop the motion.
    if (in.viz.showTracerParticleFlag) particles.started = true;
    if (particles.started && !held && !analysis) particles.advance(in);
    if (!in.viz.showTracerParticleFlag || analysis) return;
    const float r = static_cast<float>(in.cs.ndiv * in.viz.particleSize * in.map.c);
    // Places and colours in parallel, the circles in the particles' order.
    const std::ptrdiff_t total = static_cast<std::ptrdiff_t>(particles.position.size());
    // Indexed like the particles. Entries of retired ones are not refreshed, so the drawing loop
    // has to repeat the state test.
    dots_.resize(particles.position.size());
#pragma omp parallel for schedule(static) num_threads(markTeam(in.cs)) if (total >= 2048)
    for (std::ptrdiff_t n = 0; n < total; ++n) {
        if (particles.state[n] != 0) continue;
        const Seed& p = particles.position[n];
        Segment2D& dot = dots_[n];
        toPixels(in.cs, p.x, p.y, dot.x0, dot.y0);
        dot.colour = colourAt(in, locate2D(in.cs, p.x, p.y));
    }
    for (std::ptrdiff_t n = 0; n < total; ++n) {
        if (particles.state[n] != 0) continue;
        kit.drawCircle(dots_[n].x0, dots_[n].y0, r, dots_[n].colour, Fill::Solid, 1, 8);
    }
}

// Draws an arrow per lattice point outside black and solid cells: flat triangles normally, cones
// when corrected is set, which also drops the arrows that resemble the inflow.
void Marks::vectors3D(Kit& kit, const MarkInput& in, bool corrected) {
    const CaseParameters& cs = in.cs;
    const Field3D* u = in.fields[kViewU];
    const Field3D* v = in.fields[kViewV];
    const Field3D* w = in.fields[kViewW];
    const Field3D* d = in.fields[kViewDisplay];
    if (!u || !v || !w) return;
    const Lattice lx = latticeX(cs), ly = latticeY(cs), lz = latticeZ(cs);
    const float uMax = speedBoundMax(in), uMin = speedBoundMin(in);
    const double g = std::sqrt(cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz);
    const float radius = static_cast<float>(cs.ndiv * in.map.c * 0.125);
    const double mini = in.viz.miniVecSizeScaling;
    const double b0 = std::fabs(cs.uinB), b1 = std::fabs(cs.vinB), b2 = std::fabs(cs.winB);
    // Arrows of two divisions are flat triangles (tip and the two base points), turned to face
    // the camera and drawn as one triangle list; four-division cones are the kit's.
    const Vec3f eye = kit.camera().position;
    triangles_.clear();
    const Color specular = rgba(0, 0, 0, 0);
    // The arrows of each lattice plane k are found apart (in parallel: three samples each) and
    // drawn in the order of the planes.
    std::vector<int> planes;
    for (int k = lz.first; k < cs.nz - lz.first - 1; k += lz.stride) planes.push_back(k);
    const int planeCount = static_cast<int>(planes.size());
    if (arrows_.size() < planes.size()) arrows_.resize(planes.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(markTeam(cs)) if (planeCount > 1 && cs.nx * cs.ny >= 4096)
    for (int pk = 0; pk < planeCount; ++pk) {
        const int k = planes[pk];
        std::vector<Arrow3D>& out = arrows_[pk];
        // Emptied for each plane in use. arrows_ only grows, so the drawing loop stops at
        // planeCount to leave out old planes.
        out.clear();
        for (int j = ly.first; j < cs.ny - ly.first - 1; j += ly.stride)
            for (int i = lx.first; i < cs.nx - lx.first - 1; i += lx.stride) {
                const int c = classAt(in.bd, i, j, k);
                if (c == kBcBlack || c == kBcSolidInterior) continue;
                const double x = cs.xCoord[i] + lx.offset, y = cs.yCoord[j] + ly.offset,
                             z = cs.zCoord[k] + lz.offset;
                const double su = sampleTrilinear(cs, x, y, z, *u);
                const double sv = sampleTrilinear(cs, x, y, z, *v);
                const double sw = sampleTrilinear(cs, x, y, z, *w);
                const float m = static_cast<float>(std::sqrt(su * su + sv * sv + sw * sw));
                // Skips points nearly at rest, and 0 / 0 as well, before the division by m in
                // factor.
                if (!(m / uMax >= 1.0e-5f)) continue;
                if (corrected) {
                    // Pearson correlation of (|u|, |v|, |w|) with the Blue inflow's components.
                    const double a[3] = {std::fabs(su), std::fabs(sv), std::fabs(sw)};
                    const double bb[3] = {b0, b1, b2};
                    const double ma = (a[0] + a[1] + a[2]) / 3, mb = (b0 + b1 + b2) / 3;
                    double sab = 0, saa = 0, sbb = 0;
                    for (int n = 0; n < 3; ++n) {
                        sab += (a[n] - ma) * (bb[n] - mb);
                        saa += (a[n] - ma) * (a[n] - ma);
                        sbb += (bb[n] - mb) * (bb[n] - mb);
                    }
                    // Three equal components have no variance and the correlation is undefined;
                    // such an arrow is kept.
                    if (saa > 0 && sbb > 0) {
                        const double r = (sab / 3) / (std::sqrt(saa / 3) * std::sqrt(sbb / 3));
                        // Drops arrows whose components are distributed like those of the inflow.
                        // For inflow (1, 0, 0) and velocity (2, 0, 0), sab is 12/9, saa 24/9 and
                        // sbb 6/9, so r = 1 and a threshold below 1 removes the arrow. Signs do
                        // not count, as absolute values are compared.
                        if (r > in.viz.CorrVectorThres) continue;
                    }
                }
                // Dividing by m makes su · factor a direction times a length. The length goes from
                // mini at the lowest speed to 1 at the highest, in units of ndiv · g: with mini =
                // 0.2 the middle speed gives 0.6.
                const double factor = (mini + (1 - mini) * (m - uMin) / (uMax - uMin)) * cs.ndiv * g / m;
                // Half the arrow to either side, so that it is centred on its sample point.
                const double hx = 0.5 * su * factor, hy = 0.5 * sv * factor, hz = 0.5 * sw * factor;
                Arrow3D arrow;
                arrow.base = in.map.toDrawing(x - hx, y - hy, z - hz);
                arrow.tip = in.map.toDrawing(x + hx, y + hy, z + hz);
                arrow.colour = rgb(in.viz.nonBcObjectColorR, in.viz.nonBcObjectColorG, in.viz.nonBcObjectColorB);
                if (in.viz.nonBcObjectColorFlag == 1 && d) arrow.colour = in.scale.colour((*d)(i, j, k));
                out.push_back(arrow);
            }
    }
    for (int pk = 0; pk < planeCount; ++pk)
        for (const Arrow3D& arrow : arrows_[pk]) {
            const Vec3f base = arrow.base, tip = arrow.tip;
            if (corrected) {
                kit.drawCone3D(tip, base, radius, 4, arrow.colour, specular, Fill::Solid);
                continue;
            }
            const Vec3f axis = tip - base;
            // At right angles to both the arrow and the line of sight, which turns the broad side
            // of the triangle to the viewer.
            Vec3f side = cross(axis, base - eye);
            const float sl = length(side);
            // An arrow pointing straight at the eye, or one without length, has no such direction;
            // skipping it also avoids dividing by zero.
            if (sl <= 0) continue;
            // Scaled to radius, so the base measures 2 · radius across.
            side = side * (radius / sl);
            const Vec3f normal = normalize(cross(axis, side));
            for (const Vec3f& p : {tip, base + side, base - side}) {
                Vertex3D v;
                v.position = p;
                v.normal = normal;
                v.diffuse = arrow.colour;
                v.specular = specular;
                triangles_.push_back(v);
            }
        }
    // Collected into one call, since a call per arrow would cost far more; an empty list makes
    // none.
    if (!triangles_.empty()) kit.drawTriangles3D(triangles_.data(), static_cast<int>(triangles_.size()));
}

void Marks::streamlines3D(Kit& kit, const MarkInput& in) {
    // Nothing is drawn during the first steps; step 10 is the first with lines.
    if (in.currentStep <= 9) return;
    const CaseParameters& cs = in.cs;
    const float c = in.map.c;
    const float radius = in.viz.streamLineThickness * 0.5f * cs.ndiv * c;
    const float seedRadius = static_cast<float>(cs.ndiv * 0.5 * in.viz.particleSize * c);
    const Color specular = rgba(0, 0, 0, 0);
    for (const Seed& seed : streamlineSeeds(in, false)) {
        const std::vector<Seed> line = traceStreamline3D(in, seed);
        for (std::size_t n = 0; n + 1 < line.size(); ++n) {
            const Vec3f a = in.map.toDrawing(line[n].x, line[n].y, line[n].z);
            const Vec3f b = in.map.toDrawing(line[n + 1].x, line[n + 1].y, line[n + 1].z);
            // Each piece takes the colour of its starting point.
            const Color colour = markColour3D(in, line[n].x, line[n].y, line[n].z);
            // A thickness of 0 would give a capsule without volume, so a plain line is drawn
            // instead.
            if (in.viz.streamLineThickness > 0) kit.drawCapsule3D(a, b, radius, 4, colour, specular, Fill::Solid);
            else kit.drawLine3D(a, b, colour);
        }
        // The red sphere marks the seed even when the line is a single point; a seed that could
        // not be traced gets none.
        if (!line.empty())
            kit.drawSphere3D(in.map.toDrawing(seed.x, seed.y, seed.z), seedRadius,
                             in.viz.particleDivNum, rgb(255, 0, 0), specular, Fill::Solid);
    }
}

void Marks::particles3D(Kit& kit, const MarkInput& in, bool held, bool analysis) {
    // Started, held and analysis act as in particles2D, on the same particle set.
    if (in.viz.showTracerParticleFlag) particles.started = true;
    if (particles.started && !held && !analysis) particles.advance(in);
    if (!in.viz.showTracerParticleFlag || analysis) return;
    // A sphere here has half the radius of the circle in particles2D for the same settings.
    const float r = static_cast<float>(in.cs.ndiv * 0.5 * in.viz.particleSize * in.map.c);
    const Color specular = rgba(0, 0, 0, 0);
    for (std::size_t n = 0; n < particles.position.size(); ++n) {
        if (particles.state[n] != 0) continue;
        const Seed& p = particles.position[n];
        kit.drawSphere3D(in.map.toDrawing(p.x, p.y, p.z), r, in.viz.particleDivNum,
                         markColour3D(in, p.x, p.y, p.z), specular, Fill::Solid);
    }
}

// Draws one sphere per interior lattice point, with size and optionally colour following the
// display value at the node. The fields are read directly, without interpolation.
void Marks::particleContour3D(Kit& kit, const MarkInput& in) {
    const CaseParameters& cs = in.cs;
    const Field3D* d = in.fields[kViewDisplay];
    if (!d) return;
    const Lattice lx = latticeX(cs), ly = latticeY(cs), lz = latticeZ(cs);
    const double lo = in.scale.lo, hi = in.scale.hi;
    const int n = in.scale.count;
    const bool byQuantity = in.viz.nonBcObjectColorFlag == 1;
    const Color objectColour = rgb(in.viz.nonBcObjectColorR, in.viz.nonBcObjectColorG, in.viz.nonBcObjectColorB);
    for (int k = lz.first + lz.stride; k < cs.nz - lz.first - lz.stride; k += lz.stride)
        for (int j = ly.first + ly.stride; j < cs.ny - ly.first - ly.stride; j += ly.stride)
            for (int i = lx.first + lx.stride; i < cs.nx - lx.first - lx.stride; i += lx.stride) {
                // Manual ends may be given the wrong way round, and std::clamp requires its lower
                // limit not to exceed the upper, hence min and max.
                const double value = std::clamp((*d)(i, j, k), std::min(lo, hi), std::max(lo, hi));
                // Runs from 0 at lo to 1 at hi, also when lo is the larger. Equal ends give 0 and
                // so a sphere of radius 0.
                const double s = hi != lo ? (value - lo) / (hi - lo) : 0.0;
                const int index = std::clamp(static_cast<int>((n - 1) * s), 0, n - 1);
                // The root makes the visible disc area, not the radius, grow in step with the
                // value: s = 0.25 gives half the full radius and a quarter of the area.
                const float r = static_cast<float>(cs.ndiv * in.viz.particleSize * in.map.c * std::sqrt(std::max(0.0, s)));
                kit.drawSphere3D(in.map.toDrawing(cs.xCoord[i] + lx.offset, cs.yCoord[j] + ly.offset,
                                                  cs.zCoord[k] + lz.offset),
                                 r, in.viz.particleDivNum, byQuantity ? in.scale.opaque[index] : objectColour,
                                 rgb(255, 255, 255),
                                 Fill::Solid);
            }
}

}  // namespace rv
