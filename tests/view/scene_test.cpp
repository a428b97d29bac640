// The scene's mapping, camera edge cases and frame drawing, with the scripted kit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "kit/kit_scripted.h"
#include "solver/time_step.h"
#include "view/scene.h"
#include "view_fixture.h"

namespace rv {
namespace {

using testing::makeCase;
using testing::setViewGeometry;
using testing::TestBoundary;
using testing::TestFields;

// Draws frames of small cases through a scripted kit and checks the draw calls it records,
// together with the camera and the settings in the context. A case object owns the context,
// boundary and fields, and the scene is built on them, so a setting changed in the context between
// frames shows in the next one. A full frame pumps the scripted input where there is any, then
// computes the frame quantity, then draws. Camera and mapping functions are also tested directly
// with hand-worked numbers, and small helpers count, filter and compare the recorded calls.
struct SceneCase {
    AppContext ctx;
    // Held by pointer because the boundary and fields can be built only once the constructor body
    // has filled in the parameters. Hence the double star in the tests: the first dereferences the
    // pointer, the second gets from the TestBoundary the boundary that Scene takes.
    std::unique_ptr<TestBoundary> boundary;
    std::unique_ptr<TestFields> fields;

    // The order matters: domx goes in before setViewGeometry, and the boundary and fields come
    // last, made from the finished parameters.
    SceneCase(int nx, int ny, int nz, double lx, double ly, double lz, int domx = 400) {
        ctx.caseParams = makeCase(nx, ny, nz, lx, ly, lz);
        ctx.caseParams.domx = domx;
        setViewGeometry(ctx.caseParams);
        boundary = std::make_unique<TestBoundary>(ctx.caseParams);
        boundary->classify(ctx.caseParams);
        fields = std::make_unique<TestFields>(ctx.caseParams);
    }
    const CaseParameters& cs() const { return ctx.caseParams; }
};

int countKind(const std::vector<DrawCall>& calls, DrawKind kind) {
    int n = 0;
    for (const DrawCall& c : calls) n += c.kind == kind ? 1 : 0;
    return n;
}

TEST(SceneMapping, ThreeDimensionalScaleOffsetsAndCentre) {
    CaseParameters cs = makeCase(21, 11, 6, 2.0, 1.0, 0.5);
    const SceneMapping m = computeMapping(cs, 800, 500);
    EXPECT_TRUE(m.threeD);
    // 0.8 x 800 / 2 = 320 pixels per unit of length, so the domain takes four fifths of the window
    // width.
    EXPECT_FLOAT_EQ(m.s, 0.8f * 800 / 2.0f);
    EXPECT_FLOAT_EQ(m.c, 0.8f * 800 / 21.0f);
    // The rest of the window is split evenly: (800 - 640) / 2 = 80 at the left and (500 - 320) / 2
    // = 90 in the other direction.
    EXPECT_EQ(m.ox, int((800 - 320.0 * 2.0) / 2));
    EXPECT_EQ(m.oy, int((500 - 320.0 * 1.0) / 2));
    // The drawn depth is 320 x 0.5 = 160, so one zoom step is a tenth of it, 16, and the centre
    // lies at 80.
    EXPECT_FLOAT_EQ(m.zoomStep, 320.0f * 0.5f / 10);
    EXPECT_FLOAT_EQ(m.centre.z, 320.0f * 0.5f / 2);
    // The top face z = zmax is at Z = 0, the bottom z0 at Z = s lz.
    const Vec3f top = m.toDrawing(0, 0, 0.5), bottom = m.toDrawing(2.0, 1.0, 0.0);
    EXPECT_FLOAT_EQ(top.x, float(m.ox));
    EXPECT_FLOAT_EQ(top.z, 0.0f);
    EXPECT_FLOAT_EQ(bottom.x, m.ox + 640.0f);
    EXPECT_FLOAT_EQ(bottom.y, m.oy + 320.0f);
    EXPECT_FLOAT_EQ(bottom.z, 160.0f);
    double x, y, z;
    // The point goes to (480, 250, 120) and back. Z runs against z, 320 x (0.5 - 0.125) = 120, so
    // a sign error in either direction would show here. Drawing coordinates are floats, hence the
    // tolerance.
    m.toPhysical(m.toDrawing(1.25, 0.5, 0.125), x, y, z);
    EXPECT_NEAR(x, 1.25, 1e-5);
    EXPECT_NEAR(y, 0.5, 1e-5);
    EXPECT_NEAR(z, 0.125, 1e-5);
    // Flat: s = W / lx, c = W / nx.
    cs = makeCase(21, 11, 1, 2.0, 1.0, 0.0);
    // A flat case has no margin in its scale: 800 / 2 = 400, where the 3D rule would give 320.
    const SceneMapping flat = computeMapping(cs, 800, 500);
    EXPECT_FALSE(flat.threeD);
    EXPECT_FLOAT_EQ(flat.s, 400.0f);
    EXPECT_FLOAT_EQ(flat.c, 800.0f / 21);
}

TEST(OrbitCameraTest, OneFrameTurnsAtMostAFifthOfPi) {
    OrbitCamera cam;
    cam.radius = 10;
    // Dragging left raises the azimuth and dragging down raises the elevation. Both moves are far
    // beyond the limit, so each angle stops at exactly one frame's share.
    orbitDrag(cam, -1000, 1000);
    EXPECT_FLOAT_EQ(cam.theta0, kOrbitFrameLimit);
    EXPECT_FLOAT_EQ(cam.theta1, kOrbitFrameLimit);
    // Two more full turns would bring the elevation to 3 x π/5 = 1.885, past the quarter turn of
    // 1.571, so the elevation limit has to hold as well as the limit per frame.
    orbitDrag(cam, 0, 5000);
    orbitDrag(cam, 0, 5000);
    EXPECT_FLOAT_EQ(cam.theta1, kElevationLimit);  // clamped
}

TEST(OrbitCameraTest, SnappingKeepsTheAccumulatedAngle) {
    OrbitCamera cam;
    cam.radius = 10;
    // Drag left until the azimuth is 1.53 (within 0.05 of π/2), at most π/5 a frame.
    for (int n = 0; n < 3; ++n) orbitDrag(cam, -0.5f / kOrbitPerPixel, 0);
    // The loop made three turns of 0.5, each under the frame limit of 0.628, so nothing was cut
    // off and this last one gives 1.53.
    orbitDrag(cam, -0.03f / kOrbitPerPixel, 0);
    EXPECT_NEAR(cam.theta0, 1.53f, 1e-5);
    EXPECT_FLOAT_EQ(cam.snapped0, 1.5707964f);
    EXPECT_NEAR(cam.position.x, 10.0f, 1e-4);  // exactly from the side
    EXPECT_NEAR(cam.position.z, 0.0f, 1e-4);
    // The turn adds to the accumulated 1.53, not to the snapped 1.571. The result, 1.63, is 0.059
    // from π/2 and so no longer snaps. If snapping changed theta0 itself, a slow drag could never
    // leave the snapped direction.
    orbitDrag(cam, -0.1f / kOrbitPerPixel, 0);
    EXPECT_NEAR(cam.theta0, 1.63f, 1e-5);
    EXPECT_NEAR(cam.snapped0, 1.63f, 1e-5);
    // Elevation snaps to its own limit, azimuth to multiples such as -π, which is 0.042 away from
    // -3.1. An angle of 0.7 is near no such direction and passes unchanged.
    EXPECT_FLOAT_EQ(snapElevation(-1.53f), -kElevationLimit);
    EXPECT_FLOAT_EQ(snapAzimuth(-3.1f), -3.1415927f);
    EXPECT_FLOAT_EQ(snapAzimuth(0.7f), 0.7f);
}

TEST(OrbitCameraTest, WheelNeverBringsTheRadiusBelowOneAndPanMovesTheCentre) {
    OrbitCamera cam;
    cam.radius = 50;
    // 50 - 100 x 10 would be negative, so the radius stops at 1. The next call starts from that 1,
    // not from the overshoot: 1 + 2 x 10 = 21.
    zoomWheel(cam, 100, 10);
    EXPECT_EQ(cam.radius, 1.0f);
    zoomWheel(cam, -2, 10);
    EXPECT_EQ(cam.radius, 21.0f);
    // Panning moves the target and the centre together, against the pointer in x and with it in y.
    // The distance stays 21, so the camera still sits at Z = -21.
    panDrag(cam, 5, 7);
    EXPECT_EQ(cam.target.x, -5.0f);
    EXPECT_EQ(cam.target.y, 7.0f);
    EXPECT_EQ(cam.centre.x, -5.0f);
    EXPECT_NEAR(cam.position.z, -21.0f, 1e-4);
}

TEST(OrbitCameraTest, AutomaticRotationTurnsOnceEvery10000Steps) {
    OrbitCamera cam;
    cam.radius = 1;
    // 2500 steps are a quarter of 10000, so the azimuth is 2π / 4 = 1.571.
    autoRotate(cam, 1, 2500);
    EXPECT_NEAR(cam.theta0, 1.5707964f, 1e-5);
    // Both start outside the reachable range, so the first sample replaces them.
    float lo = 10, hi = -10;
    // Two whole turns, sampled every 50 steps. Unwrapped, the azimuth would reach 4π, so the bound
    // of 2π in the loop shows that it starts again after a turn.
    for (int s = 0; s <= 20000; s += 50) {
        autoRotate(cam, 1, s);
        lo = std::min(lo, cam.theta1), hi = std::max(hi, cam.theta1);
        EXPECT_LE(std::fabs(cam.theta0), 6.2831855f);
    }
    // The elevation swings between π/4 and -π/4 during the rotation.
    EXPECT_NEAR(hi, 0.78539819f, 1e-3);
    EXPECT_NEAR(lo, -0.78539819f, 1e-3);
}

TEST(SceneCamera, FlatCaseHasNoCameraAndIgnoresTheMouse) {
    SceneCase sc(17, 9, 1, 2.0, 1.0, 0.0);
    ScriptedKit kit(sc.cs().windowWidth, sc.cs().windowHeight,
                    {InputFrame::mouse(10, 10, kLeftButton), InputFrame::mouse(400, 300, kLeftButton)});
    // Taken before the scene exists, so the comparison below covers the scene's construction as
    // well as its frame.
    const Camera3D before = kit.camera();
    Scene scene(kit, sc.ctx, **sc.boundary, {});
    EXPECT_FALSE(scene.is3D());
    kit.pumpMessages();
    kit.pumpMessages();
    scene.computeFrameQuantity(sc.ctx, sc.fields->views);
    scene.drawFrame(sc.ctx, sc.fields->views, 1);
    EXPECT_EQ(kit.camera().position.z, before.position.z);
    EXPECT_EQ(kit.camera().position.x, before.position.x);
    EXPECT_EQ(countKind(kit.calls(), DrawKind::Line3D), 0);
    // The radius stays 0, the value for which a 3D scene takes its default view, so a flat case
    // leaves no stored view behind.
    EXPECT_EQ(sc.ctx.viz.cameraRadius, 0.0f);
}

TEST(SceneCamera, StoredViewUnlessRadiusZeroOrAfterTheStartStep) {
    SceneCase sc(9, 9, 9, 1.0, 1.0, 1.0);
    // The default radius is proportional to the mapping scale, so it is derived from the same
    // window size as the scene's.
    const float r0 = 0.8f * 3.0f / 1.9f * computeMapping(sc.cs(), sc.cs().windowWidth, sc.cs().windowHeight).s;
    ScriptedKit kit(sc.cs().windowWidth, sc.cs().windowHeight);
    // cameraRadius 0 (the default): the default view.
    {
        Scene scene(kit, sc.ctx, **sc.boundary, {});
        EXPECT_NEAR(scene.camera().radius, r0, 1e-3);
        EXPECT_EQ(scene.camera().theta0, 0.0f);
        EXPECT_NEAR(kit.camera().position.z, scene.mapping().centre.z - r0, 1e-3);
    }
    sc.ctx.viz.cameraRadius = 123;
    sc.ctx.viz.cameraTheta0 = 0.4f;
    // The position is chosen independently of the radius and angle above, so finding x = 5 in the
    // kit shows that the stored position is used as it is.
    sc.ctx.viz.cameraPosX = 5, sc.ctx.viz.cameraPosY = 6, sc.ctx.viz.cameraPosZ = 7;
    Scene scene(kit, sc.ctx, **sc.boundary, {});
    EXPECT_EQ(scene.camera().radius, 123.0f);
    EXPECT_EQ(scene.camera().theta0, 0.4f);
    EXPECT_EQ(kit.camera().position.x, 5.0f);
    // SPACE after sts: the default view, enlarged by 1.2 once the preview has been shown.
    sc.ctx.currentStep = 5;
    scene.previewFlag = true;
    // The request is served while drawing and then cleared. If it stayed set, later frames would
    // keep putting the camera back and drags would have no effect.
    scene.cameraResetRequested = true;
    scene.computeFrameQuantity(sc.ctx, sc.fields->views);
    scene.drawFrame(sc.ctx, sc.fields->views, 1);
    EXPECT_FALSE(scene.cameraResetRequested);
    EXPECT_NEAR(scene.camera().radius, 1.2f * r0, 1e-3);
    // The stored angle of 0.4 is dropped along with the stored radius.
    EXPECT_EQ(scene.camera().theta0, 0.0f);
    // The view is written back every frame.
    scene.drawFrame(sc.ctx, sc.fields->views, 1);
    EXPECT_NEAR(sc.ctx.viz.cameraRadius, 1.2f * r0, 1e-3);
}

TEST(SceneCamera, DragInARunFrameTurnsTheViewAndStoresIt) {
    SceneCase sc(9, 9, 9, 1.0, 1.0, 1.0);
    ScriptedKit kit(sc.cs().windowWidth, sc.cs().windowHeight,
                    {InputFrame::mouse(100, 100, kLeftButton), InputFrame::mouse(1100, 100, kLeftButton)});
    Scene scene(kit, sc.ctx, **sc.boundary, {});
    // One pumping makes the second entry current with the first as the previous input, which gives
    // a drag of 1000 pixels to the right.
    kit.pumpMessages();
    // Drawing alone handles the camera, so no frame quantity is computed here. The rightward drag
    // turns the azimuth negative, cut to one frame's limit.
    scene.drawFrame(sc.ctx, sc.fields->views, 1);
    EXPECT_FLOAT_EQ(sc.ctx.viz.cameraTheta0, -kOrbitFrameLimit);
    EXPECT_FLOAT_EQ(kit.camera().position.x, scene.camera().position.x);
}

TEST(SceneFrame, TwoDimensionalRunFrameDrawsTheMapAsOneCellGridAndTheLegend) {
    SceneCase sc(17, 9, 1, 2.0, 1.0, 0.0);
    // With u = x on a domain of length 2 the field runs from 0 to 2, which are the colour limits
    // and legend labels expected below.
    sc.fields->set(sc.cs(), kViewU, [](double x, double, double) { return x; });
    ScriptedKit kit(sc.cs().windowWidth, sc.cs().windowHeight);
    Scene scene(kit, sc.ctx, **sc.boundary, {});
    sc.ctx.viz.dispQuantFlag = kQuantityU;
    sc.ctx.viz.minMaxFlag = 1;
    scene.computeFrameQuantity(sc.ctx, sc.fields->views);
    EXPECT_EQ(scene.colours().lo, 0.0);
    EXPECT_EQ(scene.colours().hi, 2.0);
    scene.drawFrame(sc.ctx, sc.fields->views, 1);
    const auto& calls = kit.calls();
    // Must stop the test when there is no grid, because the search result is dereferenced straight
    // after.
    ASSERT_GE(countKind(calls, DrawKind::CellGrid), 1);
    const DrawCall& grid = *std::find_if(calls.begin(), calls.end(),
                                         [](const DrawCall& c) { return c.kind == DrawKind::CellGrid; });
    // 17 x 9 nodes enclose 16 x 8 = 128 cells, and segments holds the 16 cells of a row.
    EXPECT_EQ(grid.count, 16 * 8);
    EXPECT_EQ(grid.segments, 16);
    // Legend labels and the two status lines.
    bool lower = false, upper = false, step = false;
    for (const DrawCall& c : calls) {
        if (c.kind != DrawKind::Text) continue;
        lower |= c.text == "0.0000e+00";
        upper |= c.text == "2.0000e+00";
        step |= c.text.find("| 000000 steps |") != std::string::npos;
    }
    EXPECT_TRUE(lower);
    EXPECT_TRUE(upper);
    EXPECT_TRUE(step);
}

TEST(SceneFrame, LegendClickCyclesTheColourMapBackAfterFive) {
    SceneCase sc(17, 9, 1, 2.0, 1.0, 0.0, 1600);
    // A separate kit without scripted input finds the legend first, since the click positions must
    // be known before the second kit is built. Both have the same window size, so the position
    // carries over.
    ScriptedKit probe(sc.cs().windowWidth, sc.cs().windowHeight);
    // Where the legend is: find its frame in one drawn frame.
    {
        Scene scene(probe, sc.ctx, **sc.boundary, {});
        scene.computeFrameQuantity(sc.ctx, sc.fields->views);
        scene.drawFrame(sc.ctx, sc.fields->views, 1);
    }
    float lx = -1, ly = -1;
    for (const DrawCall& c : probe.calls())
        if (c.kind == DrawKind::Box && c.fill == Fill::Outline && c.color == rgb(50, 50, 50))
            lx = (c.x0 + c.x1) / 2, ly = (c.y0 + c.y1) / 2;
    // The value is still -1 if no box had the frame's colour, and clicking there would test
    // nothing.
    ASSERT_GE(lx, 0);
    std::vector<InputFrame> frames;
    for (int n = 0; n < 5; ++n) {
        frames.push_back(InputFrame::mouse(int(lx), int(ly)));
        // Only the change from released to pressed counts as a click, so every round begins with a
        // released entry.
        frames.push_back(InputFrame::mouse(int(lx), int(ly), kLeftButton));
        frames.push_back(InputFrame::mouse(int(lx), int(ly), kLeftButton));  // held: no repeat
    }
    ScriptedKit kit(sc.cs().windowWidth, sc.cs().windowHeight, frames);
    Scene scene(kit, sc.ctx, **sc.boundary, {});
    std::vector<int> maps;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        kit.pumpMessages();
        scene.computeFrameQuantity(sc.ctx, sc.fields->views);
        scene.drawFrame(sc.ctx, sc.fields->views, 1);
        // By now the press and the held entry of this round have both been drawn, so a repeat
        // while held would show up as a skipped map number.
        if (n % 3 == 2) maps.push_back(sc.ctx.viz.colormapFlag);
    }
    EXPECT_EQ(maps, (std::vector<int>{1, 2, 3, 4, 0}));
    // The colour table follows the flag: after the wrap its first entry is again that of map 0.
    EXPECT_EQ(scene.colours().opaque[0], colourMapEntry(0, 0, 32));
}

// The scripted back end counting the meshes it is given (each one an upload of its vertices).
class MeshCountingKit : public ScriptedKit {
public:
    using ScriptedKit::ScriptedKit;
    // Counts over the kit's whole life. clear() empties the recorded calls but leaves this alone,
    // so the frames below can be compared with a running total.
    int meshesCreated = 0;
    // Passes everything on to the scripted kit, so handles and recorded calls stay as they would
    // be without the counting.
    MeshHandle createMesh(const Vertex3D* vertices, int vertexCount, const std::uint32_t* indices,
                          int indexCount) override {
        ++meshesCreated;
        return ScriptedKit::createMesh(vertices, vertexCount, indices, indexCount);
    }
};

TEST(SceneFrame, ThreeDimensionalRunFrameDrawsOutlineAxesPlaneAndSurfacesOnceUploaded) {
    SceneCase sc(9, 9, 9, 1.0, 1.0, 1.0);
    // A two-triangle STL surface.
    TriangleSet& stl = (*sc.boundary)->surfaces[kBcStl];
    stl.triangles.resize(2);
    // The two triangles share the diagonal from (0.2, 0.2) to (0.8, 0.8) and form a square at z =
    // 0.5.
    stl.triangles[0].vertex = {{{0.2f, 0.2f, 0.5f}, {0.8f, 0.2f, 0.5f}, {0.8f, 0.8f, 0.5f}}};
    stl.triangles[1].vertex = {{{0.2f, 0.2f, 0.5f}, {0.8f, 0.8f, 0.5f}, {0.2f, 0.8f, 0.5f}}};
    sc.ctx.caseParams.showBoundary[kBcStl] = 1;
    sc.ctx.viz.polygonFrames = false;
    MeshCountingKit kit(sc.cs().windowWidth, sc.cs().windowHeight);
    Scene scene(kit, sc.ctx, **sc.boundary, {});
    for (int frame = 0; frame < 3; ++frame) {
        kit.clear();
        scene.computeFrameQuantity(sc.ctx, sc.fields->views);
        scene.drawFrame(sc.ctx, sc.fields->views, 1);
        const auto& calls = kit.calls();
        EXPECT_EQ(countKind(calls, DrawKind::Line3D), 12);  // the domain outline
        EXPECT_EQ(countKind(calls, DrawKind::Sphere), 1);   // the origin of the axes
        EXPECT_EQ(countKind(calls, DrawKind::Cone), 3);
        EXPECT_EQ(countKind(calls, DrawKind::Mesh), 1);     // the unchanged STL surface
        // The XY plane: one textured rectangle of 8 x 8 cells (4 texels a cell).
        int planeVertices = 0;
        for (const DrawCall& c : calls)
            if (c.kind == DrawKind::Triangles3D) planeVertices += c.count;
        // Two triangles of three vertices: the cells are in the texture, so this number does not
        // grow with the grid.
        EXPECT_EQ(planeVertices, 6);
        EXPECT_EQ(scene.planeImages[0].width, 8 * 4);
        EXPECT_EQ(scene.planeImages[0].height, 8 * 4);
        // The static surface was uploaded by the first frame only.
        EXPECT_EQ(kit.meshesCreated, 1) << "frame " << frame;
    }
    // A new colour state (lighting switched) builds the mesh once more, then keeps it.
    sc.ctx.viz.useLightingFlag = !sc.ctx.viz.useLightingFlag;
    for (int frame = 0; frame < 2; ++frame) {
        kit.clear();
        scene.computeFrameQuantity(sc.ctx, sc.fields->views);
        scene.drawFrame(sc.ctx, sc.fields->views, 1);
    }
    EXPECT_EQ(kit.meshesCreated, 2);
}

// The drawing calls of a frame other than texts (which hold clock readings).
std::vector<DrawCall> shapesOf(const std::vector<DrawCall>& calls) {
    std::vector<DrawCall> out;
    for (const DrawCall& c : calls)
        if (c.kind != DrawKind::Text) out.push_back(c);
    return out;
}

bool sameCall(const DrawCall& a, const DrawCall& b) {
    // Exact comparison without a tolerance: even a rounding difference between the two runs counts
    // as a difference.
    return a.kind == b.kind && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 &&
           a.z0 == b.z0 && a.z1 == b.z1 && a.radius == b.radius && a.thickness == b.thickness &&
           a.color == b.color && a.count == b.count && a.segments == b.segments;
}

// One run frame of a case with a Blue inflow on x = 0 and a swirl, drawn with `threads` threads.
std::vector<DrawCall> teamFrame(int nx, int ny, int nz, int threads) {
    AppContext ctx;
    ctx.caseParams = makeCase(nx, ny, nz, 2.0, 1.0, nz > 1 ? 1.0 : 0.0);
    ctx.caseParams.domx = 800;
    ctx.caseParams.ndiv = nz > 1 ? 4 : 2;
    setViewGeometry(ctx.caseParams);
    TestBoundary boundary(ctx.caseParams, kBcFree, kBcFree);
    for (int k = 0; k < (*boundary).nz; ++k)
        for (int j = 0; j < (*boundary).ny; ++j) boundary.paint(0, j, k, kBcBlue);
    boundary.classify(ctx.caseParams);
    TestFields fields(ctx.caseParams);
    // A bell-shaped weight, 1 at the centre (0.8, 0.5) and exp(-2) = 0.135 at a distance of 0.5.
    // It confines the rotation added below to a uniform stream of u = 1.
    auto swirl = [](double x, double y) { return std::exp(-((x - 0.8) * (x - 0.8) + (y - 0.5) * (y - 0.5)) * 8); };
    fields.set(ctx.caseParams, kViewU, [&](double x, double y, double) { return 1 - (y - 0.5) * 3 * swirl(x, y); });
    fields.set(ctx.caseParams, kViewV, [&](double x, double y, double) { return (x - 0.8) * 3 * swirl(x, y); });
    fields.set(ctx.caseParams, kViewW, [](double, double, double z) { return 0.1 * std::sin(6 * z); });
    // Must follow the setting of all three components, since the extremes are read from the
    // finished fields.
    ctx.extremes = velocityExtremes(fields[kViewU], fields[kViewV], fields[kViewW]);
    ctx.currentStep = 20;
    // The only setting that differs between the two runs compared, so a difference in the calls
    // comes from sharing out the work.
    ctx.caseParams.numThreads = threads;
    ctx.viz.showVectorFlag = 1;
    ctx.viz.showStreamlineFlag = 1;
    ctx.viz.showTracerParticleFlag = 1;
    ctx.viz.nonBcObjectColorFlag = 1;
    ScriptedKit kit(ctx.caseParams.windowWidth, ctx.caseParams.windowHeight);
    Scene scene(kit, ctx, *boundary, {});
    // A reference to the scene's own particles, so what is filled in here is what the frame works
    // on.
    Particles& p = scene.marks().particles;
    const int count = 3000;
    p.position.resize(count);
    p.state.assign(count, 0);
    // 37 and 91 have no factor in common with 3000, so no x and no y occurs twice. The factor 1.9
    // multiplies first, which makes the division by count a floating-point one: n = 1 gives x =
    // 0.05 + 1.9 x 37 / 3000 = 0.0734.
    for (int n = 0; n < count; ++n)
        p.position[n] = {0.05 + 1.9 * ((n * 37) % count) / count, 0.05 + 0.9 * ((n * 91) % count) / count,
                         nz > 1 ? 0.5 : 0.0};
    p.initialised = p.started = true;
    // Far beyond the current step of 20.
    p.lastFeed = 1 << 30;
    scene.computeFrameQuantity(ctx, fields.views);
    scene.drawFrame(ctx, fields.views, 1);
    return shapesOf(kit.calls());
}

TEST(SceneFrame, ATeamOfThreadsDrawsTheSameMarksAsOneThread) {
    // Sizes above the thresholds at which arrows, streamlines, particles and 3D arrows are
    // shared out.
    struct Grid {
        int nx, ny, nz;
    };
    for (const Grid g : {Grid{400, 200, 1}, Grid{80, 60, 12}}) {
        const std::vector<DrawCall> one = teamFrame(g.nx, g.ny, g.nz, 1);
        const std::vector<DrawCall> two = teamFrame(g.nx, g.ny, g.nz, 2);
        // Equal lengths are required first because the loop below indexes both lists with the same
        // n.
        ASSERT_EQ(one.size(), two.size()) << g.nz;
        // Two empty frames would also be equal, so this makes sure that a good part of the 3000
        // particles was really drawn.
        EXPECT_GT(countKind(one, g.nz > 1 ? DrawKind::Sphere : DrawKind::Circle), 1000) << "particles drawn";
        if (g.nz == 1) EXPECT_GT(countKind(one, DrawKind::Line), 10000) << "arrows and streamlines drawn";
        // Call n is compared with call n, so the threads' results must also come out in the order
        // of a single thread.
        for (std::size_t n = 0; n < one.size(); ++n)
            ASSERT_TRUE(sameCall(one[n], two[n])) << "call " << n << " of " << one.size() << ", nz " << g.nz;
    }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

TEST(SceneFrame, MeshLatticeRunsThroughEveryAthNodeAcrossTheDomain) {
    // The node spacing is 0.25 along each axis: 1.5 / 6, 1.0 / 4 and 0.75 / 3.
    SceneCase sc(7, 5, 4, 1.5, 1.0, 0.75);
    sc.ctx.viz.ndivDrawMeshForGraphic = 2;
    ScriptedKit kit(sc.cs().windowWidth, sc.cs().windowHeight);
    Scene scene(kit, sc.ctx, **sc.boundary, {});
    scene.computeFrameQuantity(sc.ctx, sc.fields->views);
    scene.drawFrame(sc.ctx, sc.fields->views, 1);
    const CaseParameters& cs = sc.cs();
    const SceneMapping& m = scene.mapping();
    // Expected lines as (direction, the two fixed node indices), from node 0 to the last node.
    std::multiset<std::array<int, 3>> expected, drawn;
    // In z the lattice takes nodes 0 and 2 and leaves out the last node, 3. Lines along z still
    // have to reach node 3, which the end checks below cover.
    for (int k = 0; k < cs.nz; k += 2)
        for (int j = 0; j < cs.ny; j += 2) expected.insert({0, j, k});
    for (int k = 0; k < cs.nz; k += 2)
        for (int i = 0; i < cs.nx; i += 2) expected.insert({1, i, k});
    for (int j = 0; j < cs.ny; j += 2)
        for (int i = 0; i < cs.nx; i += 2) expected.insert({2, i, j});
    // 6 lines along x, 8 along y and 12 along z, 26 in all. The multisets keep duplicates, so a
    // line drawn twice would fail the comparison.
    ASSERT_EQ(expected.size(), 2u * 3u + 4u * 2u + 4u * 3u);
    // Gives the index of the node at a coordinate, or -1 if there is none. No expected entry holds
    // -1, so a line off the nodes makes the sets differ.
    auto nodeOf = [](double v, const std::vector<double>& coords) {
        for (std::size_t n = 0; n < coords.size(); ++n)
            if (std::fabs(coords[n] - v) < 1e-4) return int(n);
        return -1;
    };
    for (const DrawCall& c : kit.calls()) {
        // The domain outline consists of Line3D calls too, and the grey colour picks out those of
        // the lattice.
        if (c.kind != DrawKind::Line3D || c.color != rgb(100, 100, 100)) continue;
        double ax, ay, az, bx, by, bz;
        // Calls hold drawing coordinates, so both ends go back through the scene's mapping before
        // they are compared with node positions.
        m.toPhysical({c.x0, c.y0, c.z0}, ax, ay, az);
        m.toPhysical({c.x1, c.y1, c.z1}, bx, by, bz);
        // Each line spans the domain along one axis and keeps the other two coordinates.
        if (std::fabs(ay - by) < 1e-5 && std::fabs(az - bz) < 1e-5) {
            EXPECT_NEAR(ax, cs.xCoord.front(), 1e-5);
            EXPECT_NEAR(bx, cs.xCoord.back(), 1e-5);
            drawn.insert({0, nodeOf(ay, cs.yCoord), nodeOf(az, cs.zCoord)});
        } else if (std::fabs(ax - bx) < 1e-5 && std::fabs(az - bz) < 1e-5) {
            EXPECT_NEAR(ay, cs.yCoord.front(), 1e-5);
            EXPECT_NEAR(by, cs.yCoord.back(), 1e-5);
            drawn.insert({1, nodeOf(ax, cs.xCoord), nodeOf(az, cs.zCoord)});
        } else {
            // Not along x or y, so it must run along z. This is checked here, and a slanted line
            // would fail.
            EXPECT_NEAR(ax, bx, 1e-5);
            EXPECT_NEAR(ay, by, 1e-5);
            EXPECT_NEAR(az, cs.zCoord.front(), 1e-5);
            EXPECT_NEAR(bz, cs.zCoord.back(), 1e-5);
            drawn.insert({2, nodeOf(ax, cs.xCoord), nodeOf(ay, cs.yCoord)});
        }
    }
    EXPECT_EQ(drawn, expected);
    // 0 draws no lattice.
    sc.ctx.viz.ndivDrawMeshForGraphic = 0;
    // Without this the lattice lines of the first frame would still be among the calls and the
    // check would fail.
    kit.clear();
    scene.drawFrame(sc.ctx, sc.fields->views, 1);
    for (const DrawCall& c : kit.calls())
        EXPECT_FALSE(c.kind == DrawKind::Line3D && c.color == rgb(100, 100, 100));
}

}  // namespace
}  // namespace rv
