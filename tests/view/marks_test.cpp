// Sampling lattice, the 2D sampler, arrows, streamlines and tracer particles on small fields.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/time_step.h"
#include "kit/kit_scripted.h"
#include "view/marks.h"
#include "view/scene.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::setViewGeometry;
using testing::TestBoundary;
using testing::TestFields;

TEST(Lattice, FirstIndexAndOffsetFollowTheRemainder) {
    const struct {
        int n, stride;
        int first;
        double offset;  // in spacings
    } cases[] = {{17, 4, 0, 0.0}, {18, 4, 0, 0.5}, {19, 4, 1, 0.0}, {20, 4, 1, 0.5}, {5, 1, 0, 0.0}};
    for (const auto& c : cases) {
        const Lattice l = latticeAlong(c.n, c.stride, 0.1);
        EXPECT_EQ(l.first, c.first) << c.n;
        EXPECT_NEAR(l.offset, c.offset * 0.1, 1e-12) << c.n;
    }
}

TEST(SampleBilinear2D, ExactOnLinearFieldsAndZeroOutside) {
    const CaseParameters cs = makeCase(6, 5, 1, 1.0, 1.0, 0.0);
    TestFields f(cs);
    f.set(cs, kViewU, [](double x, double y, double) { return 2 * x + 3 * y; });
    for (double x : {0.0, 0.13, 0.5, 0.97, 1.0})
        for (double y : {0.0, 0.4, 1.0})
            EXPECT_NEAR(sampleBilinear2D(cs, x, y, f[kViewU]), 2 * x + 3 * y, 1e-12) << x << " " << y;
    EXPECT_EQ(sampleBilinear2D(cs, -0.2, 0.5, f[kViewU]), 0.0);
    EXPECT_EQ(sampleBilinear2D(cs, 0.5, 1.3, f[kViewU]), 0.0);
}

// A 2D marks case: the solid-body rotation of rate omega about the centre.
struct MarksCase {
    CaseParameters cs;
    std::unique_ptr<TestBoundary> boundary;
    std::unique_ptr<TestFields> fields;
    VizSettings viz;
    VelocityExtremes extremes;
    ColourScale scale;
    SceneMapping map;

    MarksCase(int n, int nz, double omega, int faceClass = kBcFree) {
        cs = makeCase(n, n, nz, 1.0, 1.0, nz > 1 ? 1.0 : 0.0);
        cs.domx = 4 * n;
        setViewGeometry(cs);
        boundary = std::make_unique<TestBoundary>(cs, kBcFree, faceClass);
        boundary->classify(cs);
        fields = std::make_unique<TestFields>(cs);
        fields->set(cs, kViewU, [&](double, double y, double) { return -omega * (y - 0.5); });
        fields->set(cs, kViewV, [&](double x, double, double) { return omega * (x - 0.5); });
        extremes = velocityExtremes((*fields)[kViewU], (*fields)[kViewV], (*fields)[kViewW]);
        buildColourMap(scale, 0, 255);
        map = computeMapping(cs, cs.windowWidth, cs.windowHeight);
    }
    MarkInput input(int step = 20) const {
        return MarkInput{cs, viz, **boundary, extremes, scale, fields->views, map, step, 0.01};
    }
};

TEST(VelocityExtremesTest, SpeedRangeAndComponentRangesInOnePass) {
    MarksCase mc(9, 1, 2.0);
    const VelocityExtremes& e = mc.extremes;
    EXPECT_NEAR(e.speedMax, 2.0 * std::sqrt(0.5), 1e-6);
    EXPECT_EQ(e.speedMin, 0.0f);  // the centre node
    EXPECT_FLOAT_EQ(e.uMin, -1.0f);
    EXPECT_FLOAT_EQ(e.uHigh, 1.0f);
    EXPECT_EQ(e.uMax, 1.0);
    // Equal speeds everywhere: the smallest becomes half the largest.
    TestFields f(mc.cs);
    f[kViewU].fill(3), f[kViewV].fill(4);
    const VelocityExtremes u = velocityExtremes(f[kViewU], f[kViewV], f[kViewW]);
    EXPECT_FLOAT_EQ(u.speedMax, 5.0f);
    EXPECT_FLOAT_EQ(u.speedMin, 2.5f);
}

TEST(Arrows2D, NoArrowAtRestOrInSolidsUnlessTheScaleIncludesThem) {
    MarksCase mc(17, 1, 2.0, kBcBlack);
    mc.viz.minMaxFlag = 0;
    const std::vector<Segment2D> arrows = arrows2D(mc.input());
    // Lattice 0, 4, 8, 12 in each direction (while i < 17 - 0 - 1): 16 nodes, less the
    // centre (at rest) and those whose sample touches the black faces (i or j = 0, 12 is fine).
    ASSERT_EQ(arrows.size() % 3, 0u);
    const std::size_t withoutSolids = arrows.size() / 3;
    mc.viz.minMaxFlag = 1;
    const std::size_t withSolids = arrows2D(mc.input()).size() / 3;
    EXPECT_EQ(withSolids, 16u - 1u);  // every lattice node but the one at rest
    EXPECT_LT(withoutSolids, withSolids);
    for (const Segment2D& s : arrows) EXPECT_EQ(s.colour, rgb(0, 0, 0));
}

TEST(Streamlines2D, SolidBodyRotationClosesWithinACell) {
    MarksCase mc(33, 1, 1.0);
    mc.viz.nLoopStreamline = 1;
    mc.viz.velocityEpsilon = 0.001;
    const Seed seed{0.5 + 0.15, 0.5, 0};
    const std::vector<Seed> line = traceStreamline2D(mc.input(), seed);
    ASSERT_GT(line.size(), 10u);
    // Find the first return near the seed after leaving it by more than half a radius.
    bool left = false, closed = false;
    for (const Seed& p : line) {
        const double d = std::hypot(p.x - seed.x, p.y - seed.y);
        if (d > 0.1) left = true;
        if (left && d < mc.cs.dx) {
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed);
    // Outside the domain: no streamline.
    EXPECT_TRUE(traceStreamline2D(mc.input(), {1.5, 0.5, 0}).empty());
}

TEST(Streamlines, SeedsOnlyOnBlueOrRedCells) {
    MarksCase mc(17, 1, 1.0, kBcFree);
    mc.viz.showStreamlineFlag = 1;
    EXPECT_TRUE(streamlineSeeds(mc.input(), false).empty());
    // The left face Blue: one seed per lattice row of it.
    for (int j = 0; j < mc.cs.ny; ++j) mc.boundary->paint(0, j, 0, kBcBlue);
    const std::vector<Seed> seeds = streamlineSeeds(mc.input(), false);
    EXPECT_EQ(seeds.size(), 4u);
    for (const Seed& s : seeds) EXPECT_EQ(s.x, 0.0);
    // showStreamlineFlag 2 adds every interior lattice node.
    mc.viz.showStreamlineFlag = 2;
    EXPECT_EQ(streamlineSeeds(mc.input(), false).size(), 4u + 3u * 3u);  // 4, 8, 12 each way
}

TEST(Particles, FedFromStep11AtMostCountMinusOneAndFreedWhenTheyLeave) {
    MarksCase mc(17, 1, 0.0);
    // Blue on the left face above its corner: the feed sites at y = 0.25, 0.5, 0.75.
    for (int j = 1; j < mc.cs.ny - 1; ++j) mc.boundary->paint(0, j, 0, kBcBlue);
    EXPECT_EQ(streamlineSeeds(mc.input(), true).size(), 3u);
    (*mc.fields)[kViewU].fill(10.0);  // everything flows out through x = 1 within a few frames
    (*mc.fields)[kViewV].fill(0.0);
    mc.extremes = velocityExtremes((*mc.fields)[kViewU], (*mc.fields)[kViewV], (*mc.fields)[kViewW]);
    mc.viz.numTracerParticles = 3;
    mc.viz.particleFeedInterval = 5;
    Particles p;
    for (int step = 0; step <= 10; ++step) p.advance(mc.input(step));
    EXPECT_EQ(p.moving(), 0);  // set outside the domain and freed; no feed before step 11
    p.advance(mc.input(11));
    EXPECT_EQ(p.lastFeed, 11);
    EXPECT_EQ(p.moving(), 2);  // three sites, at most numTracerParticles - 1 placed
    // 10 m/s × 0.01 s a frame: a particle crosses the 1 m domain in 10 frames and is freed.
    for (int step = 12; step < 16; ++step) p.advance(mc.input(step));
    EXPECT_EQ(p.moving(), 2);
    for (int step = 16; step < 23; ++step) p.advance(mc.input(step));
    EXPECT_LE(p.moving(), 2);
    EXPECT_EQ(p.lastFeed, 17);  // fed again after the interval
    for (int step = 23; step < 40; ++step) p.advance(mc.input(step));
    for (std::size_t n = 0; n < p.position.size(); ++n) {
        if (p.state[n] == 0) {
            EXPECT_LT(p.position[n].x, 1.0);
        }
    }
}

TEST(Particles, VelocityMultipleActsInTwoDimensionsOnly) {
    MarksCase flat(17, 1, 0.0);
    MarksCase deep(9, 9, 0.0);
    for (MarksCase* mc : {&flat, &deep}) {
        (*mc->fields)[kViewU].fill(1.0);
        (*mc->fields)[kViewV].fill(0.0);
        mc->extremes = velocityExtremes((*mc->fields)[kViewU], (*mc->fields)[kViewV], (*mc->fields)[kViewW]);
        mc->viz.particleVelocityMultiple = 3;
        mc->viz.numTracerParticles = 1;
        Particles p;
        p.advance(mc->input(0));
        p.position[0] = {0.2, 0.5, 0.5};
        p.state[0] = 0;
        p.advance(mc->input(1));
        EXPECT_NEAR(p.position[0].x, 0.2 + (mc == &flat ? 3 : 1) * 0.01, 1e-9);
    }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

TEST(Marks3D, ArrowsSkipWallNodesAndStreamlinesWaitForStep10) {
    MarksCase mc(9, 9, 0.0, kBcFree);
    (*mc.fields)[kViewU].fill(1.0);
    mc.extremes = velocityExtremes((*mc.fields)[kViewU], (*mc.fields)[kViewV], (*mc.fields)[kViewW]);
    mc.cs.ndiv = 4;
    mc.cs.ndivY = mc.cs.ndivZ = 4;
    ScriptedKit kit(400, 400);
    Marks marks;
    auto arrowTriangles = [&] {
        kit.clear();
        marks.vectors3D(kit, mc.input(), false);
        int vertices = 0;
        for (const DrawCall& c : kit.calls())
            if (c.kind == DrawKind::Triangles3D) vertices += c.count;
        return vertices / 3;
    };
    // Lattice 0 and 4 in each direction (while below 9 - 0 - 1): 8 arrows, one flat triangle each.
    EXPECT_EQ(arrowTriangles(), 8);
    mc.boundary->paint(4, 4, 4, kBcBlack);
    mc.boundary->paint(0, 0, 0, kBcSolidInterior);
    EXPECT_EQ(arrowTriangles(), 6);
    // Streamlines from a Blue face: none before step 10.
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 9; ++j) mc.boundary->paint(0, j, k, kBcBlue);
    mc.viz.showStreamlineFlag = 1;
    kit.clear();
    marks.streamlines3D(kit, mc.input(9));
    for (const DrawCall& c : kit.calls()) EXPECT_EQ(c.kind, DrawKind::Clear);
    marks.streamlines3D(kit, mc.input(10));
    int seeds = 0, segments = 0;
    for (const DrawCall& c : kit.calls()) {
        seeds += c.kind == DrawKind::Sphere && c.color == rgb(255, 0, 0);
        segments += c.kind == DrawKind::Line3D;
    }
    EXPECT_EQ(seeds, 4);  // face lattice (j, k) in {0, 4}²
    EXPECT_GT(segments, 4 * 5);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// Cones of a recorded frame.
std::vector<DrawCall> cones(const std::vector<DrawCall>& calls) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
        if (c.kind == DrawKind::Cone) out.push_back(c);
    return out;
}

TEST(Marks3D, CorrectedArrowsHideFlowAlongTheBlueInflowAndKeepCrossFlow) {
    // Along x through the left half of the lattice, along y through the right half; the Blue
    // inflow runs along x.
    MarksCase mc(9, 9, 0.0, kBcFree);
    mc.cs.ndiv = mc.cs.ndivY = mc.cs.ndivZ = 4;
    mc.fields->set(mc.cs, kViewU, [](double x, double, double) { return x < 0.4 ? 1.0 : 0.0; });
    mc.fields->set(mc.cs, kViewV, [](double x, double, double) { return x < 0.4 ? 0.0 : 1.0; });
    mc.extremes = velocityExtremes((*mc.fields)[kViewU], (*mc.fields)[kViewV], (*mc.fields)[kViewW]);
    mc.cs.uinB = 2.0, mc.cs.vinB = 0.0, mc.cs.winB = 0.0;
    mc.viz.CorrVectorThres = 0.5;
    mc.viz.miniVecSizeScaling = 0.3;
    ScriptedKit kit(400, 400);
    Marks marks;
    marks.vectors3D(kit, mc.input(), true);
    // Lattice x in {0, 0.5}: the four arrows at x = 0 correlate fully (r = 1 > 0.5) and are
    // hidden; those at x = 0.5 (r = -0.5) remain, four-division cones.
    const std::vector<DrawCall> drawn = cones(kit.calls());
    ASSERT_EQ(drawn.size(), 4u);
    const SceneMapping& m = mc.map;
    // Every speed is the largest (the smallest is then half of it): length ndiv x the cell
    // diagonal whatever miniVecSizeScaling is, centred on the sample point, pointing along +y.
    const double g = std::sqrt(3.0) * mc.cs.dx;
    for (const DrawCall& c : drawn) {
        EXPECT_EQ(c.segments, 4);
        EXPECT_FLOAT_EQ(c.radius, float(4 * m.c * 0.125));
        const Vec3f tip{c.x0, c.y0, c.z0}, base{c.x1, c.y1, c.z1};
        const Vec3f axis = tip - base;
        EXPECT_NEAR(length(axis), 4 * g * m.s, 1e-3);
        EXPECT_NEAR(axis.y / length(axis), 1.0, 1e-6);
        double x, y, z;
        m.toPhysical((tip + base) * 0.5f, x, y, z);
        EXPECT_NEAR(x, 0.5, 1e-5);
        EXPECT_TRUE(std::fabs(y - 0.0) < 1e-5 || std::fabs(y - 0.5) < 1e-5) << y;
        EXPECT_TRUE(std::fabs(z - 0.0) < 1e-5 || std::fabs(z - 0.5) < 1e-5) << z;
    }
    // An inflow with equal components has no spread: the correlation is undefined and every
    // arrow is drawn.
    mc.cs.uinB = mc.cs.vinB = mc.cs.winB = 1.0;
    kit.clear();
    marks.vectors3D(kit, mc.input(), true);
    EXPECT_EQ(cones(kit.calls()).size(), 8u);
    // A threshold of 1 keeps the arrows along the inflow as well.
    mc.cs.uinB = 2.0, mc.cs.vinB = 0.0;
    mc.viz.CorrVectorThres = 1.0;
    kit.clear();
    marks.vectors3D(kit, mc.input(), true);
    EXPECT_EQ(cones(kit.calls()).size(), 8u);
}

TEST(Marks3D, ParticleContourSpheresGrowWithTheRootOfTheScaledValue) {
    MarksCase mc(17, 17, 0.0, kBcFree);
    mc.cs.ndiv = mc.cs.ndivY = mc.cs.ndivZ = 4;
    // The display field 2x over the range 0 … 1: x = 0.75 lies above the range and is clamped.
    mc.fields->set(mc.cs, kViewDisplay, [](double x, double, double) { return 2 * x; });
    mc.scale.lo = 0, mc.scale.hi = 1;
    mc.viz.particleSize = 0.5;
    mc.viz.particleDivNum = 6;
    mc.viz.nonBcObjectColorFlag = 1;
    ScriptedKit kit(400, 400);
    Marks marks;
    marks.particleContour3D(kit, mc.input());
    // Interior lattice 4, 8, 12 in each direction.
    int spheres = 0;
    const SceneMapping& m = mc.map;
    for (const DrawCall& c : kit.calls()) {
        if (c.kind != DrawKind::Sphere) continue;
        ++spheres;
        double x, y, z;
        m.toPhysical({c.x0, c.y0, c.z0}, x, y, z);
        const double s = std::min(1.0, 2 * x);
        EXPECT_TRUE(std::fabs(x - 0.25) < 1e-5 || std::fabs(x - 0.5) < 1e-5 || std::fabs(x - 0.75) < 1e-5) << x;
        EXPECT_NEAR(c.radius, 4 * 0.5 * m.c * std::sqrt(s), 1e-4);
        EXPECT_EQ(c.segments, 6);
        EXPECT_EQ(c.color, mc.scale.opaque[int(31 * s)]);
    }
    EXPECT_EQ(spheres, 27);
    // Without quantity colouring the spheres take the object colour; their sizes still follow
    // the value.
    mc.viz.nonBcObjectColorFlag = 0;
    mc.viz.nonBcObjectColorR = 10, mc.viz.nonBcObjectColorG = 20, mc.viz.nonBcObjectColorB = 30;
    kit.clear();
    marks.particleContour3D(kit, mc.input());
    for (const DrawCall& c : kit.calls())
        if (c.kind == DrawKind::Sphere) EXPECT_EQ(c.color, rgb(10, 20, 30));
}

}  // namespace
}  // namespace rv
