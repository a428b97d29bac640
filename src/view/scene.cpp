// The scene: mapping, camera and light, and the order in which a frame is drawn in each mode.
#include "view/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ui_text.h"
#include "base/clock.h"
#include "solver/time_step.h"
#include "ui/dialog_box.h"
#include "view/planes.h"
#include "view/readouts.h"
#include "view/status_line.h"

namespace rv {

namespace {

constexpr Color kOutlineColour = rgb(10, 10, 10);
constexpr Color kOriginColour = rgb(255, 255, 10);
// Zero specular keeps highlights off the helper bodies (axes, camera cross, probe cubes), so they
// show their plain colour.
constexpr Color kNoSpecular = rgba(0, 0, 0, 0);
constexpr Color kWhite = rgb(255, 255, 255);

// Indexed by boundary class. These are the base colours: setUpForCase derives the translucent ones
// for 3D from them and replaces classes 1, 8 and 9 by grey, while the 2D cells take the inflow
// entries directly.
constexpr std::array<Color, kNumBcClasses> kClassColours = {
    rgb(255, 255, 255), rgb(0, 0, 0),     rgb(0, 0, 255),   rgb(255, 0, 0),   rgb(0, 255, 0),
    rgb(255, 255, 0),   rgb(0, 255, 255), rgb(255, 0, 255), rgb(150, 150, 150), rgb(150, 150, 150),
};

float f32(double v) { return static_cast<float>(v); }

}  // namespace

// An index outside the table gives the same grey as its last two entries, so a caller need not
// check the class first.
Color classColour(int c) {
    return c >= 0 && c < kNumBcClasses ? kClassColours[c] : rgb(150, 150, 150);
}

// Derives the scale and offsets from case lengths to drawing units. A grid counts as 3D only when
// all three directions have more than one node; a single-node direction makes it 2D. Empty
// coordinate arrays give an origin of 0 instead of a read past the end.
SceneMapping computeMapping(const CaseParameters& cs, int width, int height) {
    SceneMapping m;
    m.threeD = cs.nx > 1 && cs.ny > 1 && cs.nz > 1;
    m.width = width;
    m.height = height;
    m.lx = cs.lx, m.ly = cs.ly, m.lz = cs.lz;
    m.x0 = cs.xCoord.empty() ? 0 : cs.xCoord.front();
    m.y0 = cs.yCoord.empty() ? 0 : cs.yCoord.front();
    m.z0 = cs.zCoord.empty() ? 0 : cs.zCoord.front();
    m.zmax = cs.zCoord.empty() ? 0 : cs.zCoord.back();
    if (m.threeD) {
        const double big = std::max(width, height);
        // The longest domain side takes 80% of the larger window side. For a 1000 x 800 window and
        // a 2 x 1 x 1 domain s = 0.8 * 1000 / 2 = 400, so ox = (1000 - 800) / 2 = 100, oy = (800 -
        // 400) / 2 = 200, the centre is (500, 400, 200) and one zoom step is 400 / 10 = 40.
        m.s = f32(0.8 * big / std::max({cs.lx, cs.ly, cs.lz}));
        m.c = f32(0.8 * big / std::max({cs.nx, cs.ny, cs.nz}));
        m.ox = static_cast<int>((width - m.s * cs.lx) / 2);
        m.oy = static_cast<int>((height - m.s * cs.ly) / 2);
        m.zoomStep = f32(m.s * cs.lz / 10);
        m.centre = {width / 2.0f, height / 2.0f, f32(m.s * cs.lz / 2)};
    } else {
        // In 2D the domain spans the window width. The 2D maps and outlines are placed with
        // pixelsPerMetre and the margins instead; this scale still sets the size of the probe
        // markers.
        m.s = f32(width / cs.lx);
        m.c = f32(static_cast<double>(width) / cs.nx);
    }
    return m;
}

// The mapping comes first, because the plane indices and the camera are computed from it. The
// three dialog boxes must exist before setUpForCase, which lays them out through their pointers.
Scene::Scene(Kit& kit, AppContext& ctx, const BoundaryData& bd, const SceneFonts& fonts)
    : kit_(kit), ctx_(&ctx), bd_(bd), fonts_(fonts) {
    ctx.avgStepMs = 0;
    const CaseParameters& c = ctx.caseParams;
    map_ = computeMapping(c, c.windowWidth, c.windowHeight);
    if (map_.threeD) {
        kit_.setDepthTest(true);
        kit_.setDepthWrite(true);
        kit_.setLighting(true);
        // Nearest node to each section position: with z0 = 0, dz = 0.1 and a position of 0.26 the
        // value is 2.6 + 0.5 = 3.1, cut to 3. Slot 0 is the XY plane (a k index), slot 1 the YZ
        // plane (i) and slot 2 the XZ plane (j).
        planeIndex_[0] = static_cast<int>((c.zCrosssectionXY - map_.z0) / c.dz + 0.5);
        planeIndex_[1] = static_cast<int>((c.xCrosssectionYZ - map_.x0) / c.dx + 0.5);
        planeIndex_[2] = static_cast<int>((c.yCrosssectionXZ - map_.y0) / c.dy + 0.5);
        // A section position outside the domain lands on its border plane, so the indices stay
        // valid for the grid.
        planeIndex_[0] = std::clamp(planeIndex_[0], 0, c.nz - 1);
        planeIndex_[1] = std::clamp(planeIndex_[1], 0, c.nx - 1);
        planeIndex_[2] = std::clamp(planeIndex_[2], 0, c.ny - 1);
        setUpCamera(ctx);
    }
    buildColourMap(scale_, ctx.viz.colormapFlag, ctx.viz.bcAlphaUser);
    readoutBox_ = std::make_unique<DialogBox>();
    hintBox_ = std::make_unique<DialogBox>();
    question_ = std::make_unique<DialogBox>();
    setUpForCase(ctx, fonts);
}

// The scene owns the surface meshes and plane images and frees them through the kit, which must
// therefore still be alive. A zero handle was never created. The picture given to setImagePlane is
// not freed here.
Scene::~Scene() {
    for (SurfaceBuffer& s : surfaces_)
        if (s.mesh) kit_.deleteMesh(s.mesh);
    for (PlaneImage& p : planeImages)
        if (p.image) kit_.deleteImage(p.image);
}

// Applies the settings of a case to an existing scene: render state, camera, class colours and box
// layouts. map_ stays as the constructor computed it, so the domain, the grid and the window size
// must be unchanged.
void Scene::setUpForCase(AppContext& ctx, const SceneFonts& fonts) {
    ctx_ = &ctx;
    fonts_ = fonts;
    const VizSettings& viz = ctx.viz;
    if (map_.threeD) {
        kit_.setDepthTest(true);
        kit_.setDepthWrite(true);
        kit_.setLighting(viz.useLightingFlag);
        // Records the state just sent to the kit, so that updateLighting calls it again only when
        // the setting changes.
        lightingApplied_ = viz.useLightingFlag;
        setUpCamera(ctx);
    }
    classColours_[0] = withAlpha(kClassColours[0], viz.bcAlphaUser);
    // Class 1 is drawn grey instead of black and has an opacity of its own, bcAlphaK; the other
    // classes share bcAlphaUser.
    classColours_[1] = rgba(150, 150, 150, viz.bcAlphaK);
    for (int c = kFirstInflowCode; c <= kLastInflowCode; ++c)
        classColours_[c] = withAlpha(kClassColours[c], viz.bcAlphaUser);
    classColours_[kBcStl] = rgba(150, 150, 150, viz.bcAlphaUser);
    classColours_[kBcNonPreset] = rgba(150, 150, 150, viz.bcAlphaUser);
    layOutTooltipBox(kit_, *readoutBox_, ctx.fontSize, fonts_.status);
    layOutTooltipBox(kit_, *hintBox_, ctx.fontSize, fonts_.status);
    // Laid out for the size of the font it is drawn in (the message font is larger than the
    // interface font), so that its lines and margins fit the glyphs.
    const int questionSize = fonts_.message != 0 && kit_.fontSize(fonts_.message) > 0 ? kit_.fontSize(fonts_.message)
                                                                                     : ctx.fontSize;
    question_->create(kit_, questionSize, fonts_.message);
    question_->setButtons(5);
}

// Chooses between the default view and the one stored in the settings, then sends camera, light
// and perspective to the kit. It also answers a pending reset request, whichever caller it came
// from.
void Scene::setUpCamera(AppContext& ctx) {
    if (!map_.threeD) return;
    const CaseParameters& c = ctx.caseParams;
    const VizSettings& viz = ctx.viz;
    // The default distance grows with the sum of the sides. For a unit cube at s = 800 it is 0.8 *
    // 3 / 1.9 * 800, about 1010, and the preview steps back to about 1213.
    float r0 = f32(0.8 * (c.lx + c.ly + c.lz) / 1.9 * map_.s);
    if (previewFlag) r0 *= 1.2f;
    // The stored view is used only outside the preview and analysis mode, with a non-zero radius
    // and while the run has not gone beyond step sts. A radius of 0 thus means that no view is
    // stored.
    const bool byDefault = previewFlag || viz.cameraRadius == 0 || ctx.currentStep > c.sts ||
                           ctx.analysisMode;
    camera_.centre = map_.centre;
    if (byDefault) {
        camera_.theta0 = camera_.theta1 = 0;
        camera_.radius = r0;
        camera_.target = map_.centre;
        // Drawing z runs against the case's z, so a camera at negative drawing z looks at the
        // domain from beyond its high-z end.
        camera_.position = map_.centre + Vec3f{0, 0, -r0};
    } else {
        camera_.theta0 = viz.cameraTheta0;
        camera_.theta1 = viz.CameraTheta1;
        camera_.radius = viz.cameraRadius;
        camera_.position = {viz.cameraPosX, viz.cameraPosY, viz.cameraPosZ};
        camera_.target = {viz.cameraTargetX, viz.cameraTargetY, viz.cameraTargetZ};
    }
    camera_.snapped0 = camera_.theta0;
    camera_.snapped1 = camera_.theta1;
    camera_.up = {0, 1, 0};
    PointLight light;
    light.position = camera_.position;
    // The range is fixed from the radius at this moment. applyCamera later moves the light but
    // does not change its range, so zooming leaves it as set here.
    light.range = 5 * camera_.radius;
    light.attenuation0 = 0.7f;
    light.attenuation1 = 0.0006f;
    light.attenuation2 = 0.0f;
    kit_.setPointLight(light);
    kit_.setPerspective(viz.cameraPerspectiveDeg * 3.14159265f / 180.0f);
    applyCamera();
    cameraResetRequested = false;
}

// The light sits at the camera, so the side facing the viewer is the lit one. Call this after each
// change of camera_; until then the kit keeps the old view.
void Scene::applyCamera() {
    kit_.setCamera(camera_.position, camera_.target, camera_.up);
    kit_.setLightPosition(camera_.position);
}

// Stores the view in the settings, from which setUpCamera can restore it. The up vector is left
// out because setUpCamera resets it to +y.
void Scene::writeCameraBack(AppContext& ctx) const {
    VizSettings& viz = ctx.viz;
    viz.cameraTheta0 = camera_.theta0;
    viz.CameraTheta1 = camera_.theta1;
    viz.cameraRadius = camera_.radius;
    viz.cameraPosX = camera_.position.x;
    viz.cameraPosY = camera_.position.y;
    viz.cameraPosZ = camera_.position.z;
    viz.cameraTargetX = camera_.target.x;
    viz.cameraTargetY = camera_.target.y;
    viz.cameraTargetZ = camera_.target.z;
}

// Left drag orbits, right drag pans and the wheel zooms, all from the difference between two input
// snapshots. The left button wins when both are down, unless Shift is held, which leaves a left
// drag to other uses. Zooming is tested separately, so it also works during a drag.
void Scene::mouseCamera(AppContext& ctx) {
    const InputSnapshot& now = kit_.input();
    const InputSnapshot& before = kit_.previousInput();
    const bool shift = now.key(Key::LeftShift) || now.key(Key::RightShift);
    const bool ctrl = now.key(Key::LeftCtrl) || now.key(Key::RightCtrl);
    const float dx = static_cast<float>(now.mouseX - before.mouseX);
    const float dy = static_cast<float>(now.mouseY - before.mouseY);
    if (now.button(MouseButton::Left) && !shift) {
        orbitDrag(camera_, dx, dy);
        applyCamera();
    } else if (now.button(MouseButton::Right)) {
        panDrag(camera_, dx, dy);
        applyCamera();
    }
    // With Shift or Ctrl held the wheel does not touch the camera.
    if (!shift && !ctrl && now.wheel != 0) {
        zoomWheel(camera_, now.wheel, map_.zoomStep);
        applyCamera();
    }
    // Runs even when nothing moved, so the settings follow camera_ on each call. A camera value
    // written into the settings elsewhere is overwritten here; to change the view, change camera_
    // or request a reset.
    writeCameraBack(ctx);
}

void Scene::updateLighting(const AppContext& ctx) {
    if (!map_.threeD) return;
    const int want = ctx.viz.useLightingFlag ? 1 : 0;
    if (want != lightingApplied_) {
        kit_.setLighting(want != 0);
        lightingApplied_ = want;
    }
}

// The scene only keeps the handle, so the caller must keep the image alive while it is drawn.
// Handle 0 removes the plane.
void Scene::setImagePlane(ImageHandle image, int planeKind) {
    imagePlane_ = image;
    imagePlaneKind_ = planeKind;
}

// Must run before drawFrame in a run frame, since the maps and the legend read the display field
// and the range set here. computeQuantity may change dispQuantFlag and leave quantity_ untouched;
// the range found earlier then applies for this frame.
void Scene::computeFrameQuantity(AppContext& ctx, const FieldViews& fields) {
    computeQuantity(ctx.caseParams, ctx.viz, fields, bd_.solidMask, quantity_);
    applyRange(scale_, ctx.viz, quantity_.autoMin, quantity_.autoMax);
}

// Mode -1 draws only the empty domain with the image plane, mode 0 the preview of the boundaries,
// and other values a run frame. drawEndMs is taken before the bar or status line, so their cost is
// not part of it.
void Scene::drawFrame(AppContext& ctx, const FieldViews& fields, int mode) {
    ctx_ = &ctx;
    const CaseParameters& c = ctx.caseParams;
    const VizSettings& viz = ctx.viz;
    updateLighting(ctx);
    // Set again in each 3D frame, so the picture does not depend on what was switched off since
    // the last one.
    if (map_.threeD) kit_.setDepthTest(true);
    const MarkInput marks{c, viz, bd_, ctx.extremes, scale_, fields, map_, ctx.currentStep, c.deltat};

    if (mode == -1) {
        if (map_.threeD) {
            mouseCamera(ctx);
            drawAxes();
            drawOutline();
            drawImagePlane();
        }
        ctx.drawEndMs = nowMs();
        return;
    }
    if (mode == 0) {
        // Set before the camera is touched, because setUpCamera reads it: a reset during the
        // preview gives the default view from 1.2 times the distance.
        previewFlag = true;
        if (map_.threeD) {
            mouseCamera(ctx);
            drawAxes();
            drawOutline();
            drawSurfaces(ctx, fields, true);
            if (c.stlLoaded || bd_.colorPresent[kBcStl]) stlHandles(kit_, ctx, *this);
            // Handled after the drawing, so the picture shows the reset view from the next frame
            // on.
            if (cameraResetRequested) setUpCamera(ctx);
            ctx.drawEndMs = nowMs();
            drawMessageBar(ctx, uiText(51, ctx.uiJapanese ? 1 : 0));
        } else {
            drawBoundaryCells2D(ctx, true);
            drawOutlines2D();
            ctx.drawEndMs = nowMs();
            drawMessageBar(ctx, uiText(52, ctx.uiJapanese ? 1 : 0));
        }
        terminationQuestion(ctx);
        return;
    }

    // Particles are drawn as held both when the run is held and when their motion is done outside
    // the drawing; advanceParticles is the step for that second case.
    const bool held = ctx.held() || particlesMovedByDriver;
    if (map_.threeD) {
        mouseCamera(ctx);
        if (viz.animationRotationFlag > 0) {
            autoRotate(camera_, viz.animationRotationFlag, ctx.currentStep);
            applyCamera();
            // mouseCamera stored the view before this rotation, so it has to be stored again or
            // the settings would lag one step behind.
            writeCameraBack(ctx);
        }
        if (viz.showOrientationAxesFlag) drawAxes();
        if (viz.showOutlineFlag) drawOutline();
        if (viz.showVectorFlag) marks_.vectors3D(kit_, marks, false);
        if (viz.showCorrVectorFlag) marks_.vectors3D(kit_, marks, true);
        if (viz.showStreamlineFlag != 0) marks_.streamlines3D(kit_, marks);
        if (viz.showContourPaticlesFlag) marks_.particleContour3D(kit_, marks);
        drawPlanes(kit_, ctx, *this, fields);
        if (viz.showCameraTargetFlag) drawCameraTarget();
        marks_.particles3D(kit_, marks, held, ctx.analysisMode);
        // The surfaces may be translucent, so they come after the marks and planes that should
        // show through them.
        drawSurfaces(ctx, fields, false);
        drawMeshLattice(ctx);
        if (cameraResetRequested) setUpCamera(ctx);
    } else {
        const Field3D* display = fields[kViewDisplay];
        // First in the 2D order because it covers the whole plot with opaque cells; vectors,
        // streamlines, particles and walls are then drawn over it.
        if (display && viz.dispQuantFlag != 0) drawQuantityMap(ctx, *display);
        if (viz.showVectorFlag) marks_.vectors2D(kit_, marks);
        if (viz.showStreamlineFlag != 0) marks_.streamlines2D(kit_, marks);
        marks_.particles2D(kit_, marks, held, ctx.analysisMode);
        drawBoundaryCells2D(ctx, false);
        if (viz.polygonFrames) drawOutlines2D();
        probeEditor2D(kit_, ctx, *this);
    }
    wallReadouts(kit_, ctx, *this, fields, bd_);
    drawProbes(ctx);
    ctx.drawEndMs = nowMs();
    drawStatusLine(ctx);
    // Last, so that the question lies on top of the picture and the status line.
    terminationQuestion(ctx);
}

// Moves the particles without drawing and without needing a Scene. Showing the tracers once sets
// `started`, and from then on they keep moving even while hidden, except when the run is held or
// in analysis mode.
void advanceParticles(Particles& particles, const AppContext& ctx, const BoundaryData& bd,
                      const FieldViews& fields, const SceneMapping& map) {
    const CaseParameters& c = ctx.caseParams;
    static const ColourScale kNoColours;  // moving reads no colours
    const MarkInput marks{c, ctx.viz, bd, ctx.extremes, kNoColours, fields, map, ctx.currentStep, c.deltat};
    if (ctx.viz.showTracerParticleFlag) particles.started = true;
    if (particles.started && !ctx.held() && !ctx.analysisMode) particles.advance(marks);
}

void Scene::advanceMarks(AppContext& ctx, const FieldViews& fields) {
    advanceParticles(marks_.particles, ctx, bd_, fields, map_);
}

void Scene::drawOutline() {
    const SceneMapping& m = map_;
    const float x0 = f32(m.ox), x1 = f32(m.ox + m.s * m.lx);
    const float y0 = f32(m.oy), y1 = f32(m.oy + m.s * m.ly);
    const float z0 = 0, z1 = f32(m.s * m.lz);
    // Corners 0 to 3 go round the face at drawing z = 0, the case's high-z end. Corners 4 to 7
    // repeat that order on the opposite face, so corner n faces corner n + 4.
    const Vec3f p[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                        {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Four edges round each face, then the four that join corner n to n + 4.
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) kit_.drawLine3D(p[e[0]], p[e[1]], kOutlineColour);
}

void Scene::drawAxes() {
    const SceneMapping& m = map_;
    // A quarter of the mean side: for a 2 x 1 x 1 domain 4 / 3 * 0.25 = 0.333, which at s = 400
    // gives arrows about 133 units long.
    const double l = (m.lx + m.ly + m.lz) / 3 * 0.25;
    const float sl = f32(m.s * l);
    const Vec3f origin = m.toDrawing(m.x0, m.y0, m.z0);
    kit_.drawSphere3D(origin, sl / 15, 32, kOriginColour, kNoSpecular, Fill::Solid);
    const Vec3f dirs[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};  // +x, +y, +z in drawing space
    const Color colours[3] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 200)};
    const char* labels[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
        const Vec3f d = dirs[a] * sl;
        // The shaft ends at 0.875 of the length, inside the cone that spans 0.75 to 1, so its
        // rounded end is hidden and no gap shows.
        kit_.drawCapsule3D(origin, origin + d * 0.875f, sl / 60, 4, colours[a], kNoSpecular, Fill::Solid);
        kit_.drawCone3D(origin + d, origin + d * 0.75f, sl / 12, 8, colours[a], kNoSpecular, Fill::Solid);
    }
    // The labels get a loop of their own after all the arrows, so that no later arrow is drawn
    // over a letter.
    for (int a = 0; a < 3; ++a) {
        const Vec3f screen = kit_.worldToScreen(origin + dirs[a] * sl);
        // A depth outside 0 to 1 means the tip is not between the near and far planes, and its
        // projected position would be meaningless.
        if (screen.z > 0 && screen.z < 1)
            kit_.drawText(screen.x, screen.y, labels[a], rgb(0, 0, 0), fonts_.axes);
    }
}

void Scene::drawCameraTarget() {
    const SceneMapping& m = map_;
    // Each arm is a twelfth of the mean side long, so the cross keeps its proportion to domains of
    // different size.
    const float u = f32(m.s * (m.lx + m.ly + m.lz) / 3 * 0.25 / 3);
    const Vec3f c = camera_.centre;
    const Color colour = rgb(0, 180, 255);
    kit_.drawCapsule3D(c - Vec3f{u, 0, 0}, c + Vec3f{u, 0, 0}, u / 5, 32, colour, kNoSpecular, Fill::Solid);
    kit_.drawCapsule3D(c - Vec3f{0, u, 0}, c + Vec3f{0, u, 0}, u / 5, 32, colour, kNoSpecular, Fill::Solid);
}

// Draws grid lines through each a-th node, in three passes for the lines along x, y and z. With nx
// = 11 and a = 5 they pass through nodes 0, 5 and 10; with nx = 10 only through 0 and 5, so the
// last plane gets no line.
void Scene::drawMeshLattice(const AppContext& ctx) {
    const int a = ctx.viz.ndivDrawMeshForGraphic;
    // Zero turns the lattice off, and the test also keeps the loops below from running forever on
    // a step of 0.
    if (a <= 0) return;
    const CaseParameters& c = ctx.caseParams;
    const Color colour = rgb(100, 100, 100);
    const double xl = c.xCoord.back(), yl = c.yCoord.back(), zl = c.zCoord.back();
    for (int k = 0; k < c.nz; k += a)
        for (int j = 0; j < c.ny; j += a)
            kit_.drawLine3D(map_.toDrawing(c.xCoord[0], c.yCoord[j], c.zCoord[k]),
                            map_.toDrawing(xl, c.yCoord[j], c.zCoord[k]), colour);
    for (int k = 0; k < c.nz; k += a)
        for (int i = 0; i < c.nx; i += a)
            kit_.drawLine3D(map_.toDrawing(c.xCoord[i], c.yCoord[0], c.zCoord[k]),
                            map_.toDrawing(c.xCoord[i], yl, c.zCoord[k]), colour);
    for (int j = 0; j < c.ny; j += a)
        for (int i = 0; i < c.nx; i += a)
            kit_.drawLine3D(map_.toDrawing(c.xCoord[i], c.yCoord[j], c.zCoord[0]),
                            map_.toDrawing(c.xCoord[i], c.yCoord[j], zl), colour);
}

void Scene::drawImagePlane() {
    if (!imagePlane_) return;
    const SceneMapping& m = map_;
    const float x0 = f32(m.ox), x1 = f32(m.ox + m.s * m.lx);
    const float y0 = f32(m.oy), y1 = f32(m.oy + m.s * m.ly);
    const float z1 = f32(m.s * m.lz);
    // Each case fills the corners in the same order as seen in the bitmap: bottom left, bottom
    // right, top right, top left. The uv table relies on it. Low z lies at z1 and high z at 0.
    Vec3f p[4];
    if (imagePlaneKind_ == kPlaneXY) {
        const float z = 0.6f * z1;
        p[0] = {x0, y0, z}, p[1] = {x1, y0, z}, p[2] = {x1, y1, z}, p[3] = {x0, y1, z};
    } else if (imagePlaneKind_ == kPlaneYZ) {
        const float x = f32(m.ox + 0.15 * m.s * m.lx);
        p[0] = {x, y0, z1}, p[1] = {x, y0, 0}, p[2] = {x, y1, 0}, p[3] = {x, y1, z1};
    } else {
        const float y = f32(m.oy + 0.2 * m.s * m.ly);
        p[0] = {x0, y, z1}, p[1] = {x1, y, z1}, p[2] = {x1, y, 0}, p[3] = {x0, y, 0};
    }
    // Texture rows run from the top of the bitmap: v = 0 at the far (high y or high z) edge.
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    Vertex3D v[6];
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int n = 0; n < 6; ++n) {
        v[n].position = p[order[n]];
        v[n].normal = {0, 0, -1};
        v[n].diffuse = kWhite;
        v[n].u = uv[order[n]][0];
        v[n].v = uv[order[n]][1];
    }
    kit_.drawTriangles3D(v, 6, imagePlane_);
    const Color edge = rgb(160, 160, 160);
    for (int n = 0; n < 4; ++n) kit_.drawLine3D(p[n], p[(n + 1) % 4], edge);
}

// Each shown class is drawn in one of two ways. Coloured by the quantity, its vertices are
// recoloured and sent each frame; in a plain colour, they are kept in a mesh that is rebuilt only
// when its look changes. Both work on the same vertex array.
void Scene::drawSurfaces(const AppContext& ctx, const FieldViews& fields, bool preview) {
    const VizSettings& viz = ctx.viz;
    const CaseParameters& c = ctx.caseParams;
    const Field3D* display = fields[kViewDisplay];
    const bool lit = viz.useLightingFlag;
    const Color specular = lit ? kWhite : rgba(0, 0, 0, 0);
    for (int cls = 1; cls < kNumBcClasses; ++cls) {
        // The preview shows the classes that are present in the boundary data; a run shows those
        // switched on in the case.
        const bool shown = preview ? bd_.colorPresent[cls] != 0 : c.showBoundary[cls] != 0;
        if (!shown) continue;
        const TriangleSet& set = bd_.surfaces[cls];
        if (set.count() == 0) continue;
        SurfaceBuffer& buf = surfaces_[cls];
        const bool byQuantity = !preview && viz.showQColorOnBoundaryFlag && display;
        if (buf.triangles != set.count()) {
            // Positions and normals change only with the triangle count.
            buf.triangles = set.count();
            buf.vertices.resize(static_cast<std::size_t>(buf.triangles) * 3);
            for (int t = 0; t < buf.triangles; ++t) {
                const SurfaceTriangle& tri = set.triangles[t];
                const Vec3f n{tri.normal[0], tri.normal[1], tri.normal[2]};
                for (int k = 0; k < 3; ++k) {
                    Vertex3D& v = buf.vertices[3 * t + k];
                    v.position = {f32(tri.vertex[k][0] * map_.s + map_.ox),
                                  f32(tri.vertex[k][1] * map_.s + map_.oy),
                                  f32(tri.vertex[k][2] * map_.s)};
                    v.normal = n;
                }
            }
            if (buf.mesh) kit_.deleteMesh(buf.mesh);
            // A zero handle makes the plain branch below build a new mesh even if the colour key
            // is the same.
            buf.mesh = 0;
        }
        if (byQuantity) {
            for (int t = 0; t < buf.triangles; ++t) {
                const SurfaceTriangle& tri = set.triangles[t];
                // One sample at the triangle's centre colours all three corners, so each triangle
                // is uniform. Surface z is measured down from zmax, hence the subtraction: with
                // zmax = 1 a centre at 0.2 is sampled at z = 0.8.
                const Color col = scale_.transparentColour(sampleTrilinear(
                    c, tri.centre[0], tri.centre[1], map_.zmax - tri.centre[2], *display));
                for (int k = 0; k < 3; ++k) {
                    buf.vertices[3 * t + k].diffuse = col;
                    buf.vertices[3 * t + k].specular = kWhite;
                }
            }
            // The vertex colours no longer match the mesh, so the next plain draw must refill them
            // and rebuild it.
            buf.quantityColoured = true;
            kit_.drawTriangles3D(buf.vertices.data(), static_cast<int>(buf.vertices.size()));
        } else {
            const Color col = classColours_[cls];
            // Packs the four colour bytes and mixes in the lighting state, because the specular
            // colour depends on it. Grey (150, 150, 150, 255) gives 0x969696ff unlit and
            // 0xcccccca5 lit, so switching the light rebuilds the mesh.
            const std::uint32_t key = (std::uint32_t(col.r) << 24 | std::uint32_t(col.g) << 16 |
                                       std::uint32_t(col.b) << 8 | col.a) ^ (lit ? 0x5a5a5a5au : 0u);
            if (!buf.mesh || buf.meshKey != key || buf.quantityColoured) {
                for (Vertex3D& v : buf.vertices) {
                    v.diffuse = col;
                    v.specular = specular;
                }
                if (buf.mesh) kit_.deleteMesh(buf.mesh);
                // The indices simply count up, since triangles share no vertices: each one carries
                // its own normal.
                std::vector<std::uint32_t> indices(buf.vertices.size());
                for (std::size_t n = 0; n < indices.size(); ++n) indices[n] = static_cast<std::uint32_t>(n);
                buf.mesh = kit_.createMesh(buf.vertices.data(), static_cast<int>(buf.vertices.size()),
                                           indices.data(), static_cast<int>(indices.size()));
                buf.meshKey = key;
                buf.quantityColoured = false;
            }
            kit_.drawMesh(buf.mesh);
        }
        if (viz.polygonFrames) {
            const Color edge = rgb(50, 50, 50);
            for (int t = 0; t < buf.triangles; ++t) {
                const Vertex3D* v = &buf.vertices[3 * t];
                kit_.drawLine3D(v[0].position, v[1].position, edge);
                kit_.drawLine3D(v[1].position, v[2].position, edge);
                kit_.drawLine3D(v[2].position, v[0].position, edge);
            }
        }
    }
}

// Paints the space between nodes, so nx by ny nodes give (nx - 1) by (ny - 1) cells. Grids with a
// single row or column, or with class data not filled yet, draw nothing.
void Scene::drawBoundaryCells2D(const AppContext& ctx, bool preview) {
    const CaseParameters& c = ctx.caseParams;
    const int nx = c.nx, ny = c.ny;
    if (nx < 2 || ny < 2 || bd_.cells.size() < static_cast<std::size_t>(nx) * ny) return;
    const int cw = nx - 1, ch = ny - 1;
    // The buffer is shared with drawQuantityMap, so it is cleared to transparent here; unpainted
    // cells then leave the map visible.
    cellColours_.assign(static_cast<std::size_t>(cw) * ch, rgba(0, 0, 0, 0));
    bool any = false;
    // Rows of the grid run from the top of the picture (highest j first).
    auto cell = [&](int i, int j) -> Color& {
        // With ch = 4, row j = 0 goes to picture row 3 and j = 3 to row 0.
        return cellColours_[static_cast<std::size_t>(ch - 1 - j) * cw + i];
    };
    auto at = [&](int i, int j) { return bd_.cells[static_cast<std::size_t>(i) + static_cast<std::size_t>(nx) * j]; };
    // Fills the cells whose four corner nodes all have class k, then the cells along the domain
    // edges. A later call overwrites cells painted by an earlier one, so the order of the calls
    // below decides who wins.
    auto paint = [&](int k, Color colour) {
        const bool present = preview ? bd_.colorPresent[k] != 0 : c.showBoundary[k] != 0;
        if (!present || (preview && !bd_.colorPresent[k])) return;
        for (int j = 0; j < ch; ++j)
            for (int i = 0; i < cw; ++i)
                if (at(i, j) == k && at(i + 1, j) == k && at(i, j + 1) == k && at(i + 1, j + 1) == k) {
                    cell(i, j) = colour;
                    any = true;
                }
        // One-node-thick walls along the domain edges.
        for (int i = 0; i < cw; ++i) {
            // A wall that exists only on the edge nodes never passes the four-corner test, so two
            // neighbouring edge nodes are enough to fill the cell beside them.
            if (at(i, 0) == k && at(i + 1, 0) == k) cell(i, 0) = colour, any = true;
            if (at(i, ny - 1) == k && at(i + 1, ny - 1) == k) cell(i, ch - 1) = colour, any = true;
        }
        for (int j = 0; j < ch; ++j) {
            if (at(0, j) == k && at(0, j + 1) == k) cell(0, j) = colour, any = true;
            if (at(nx - 1, j) == k && at(nx - 1, j + 1) == k) cell(cw - 1, j) = colour, any = true;
        }
    };
    paint(kBcNonPreset, rgb(200, 200, 200));
    paint(kBcBlack, rgb(160, 160, 160));
    for (int k = kFirstInflowCode; k <= kLastInflowCode; ++k) paint(k, kClassColours[k]);
    if (!any) return;
    // Screen y falls as j rises, so the last node row is the top of the grid and the height
    // difference below is positive.
    const float x0 = c.xScreen[0], y0 = c.yScreen[ny - 1];
    const float cellW = (c.xScreen[nx - 1] - c.xScreen[0]) / cw;
    const float cellH = (c.yScreen[0] - c.yScreen[ny - 1]) / ch;
    kit_.drawCellGrid(x0, y0, cellW, cellH, cw, ch, cellColours_.data());
}

// Points come in pairs, 2s and 2s + 1 for segment s. Screen y is flipped: with 100 pixels per
// metre, ly = 2, a height of 0.5 and a top margin of 20 it is 200 - 50 + 20 + 0.5 = 170.5.
// classUnderCursor2D inverts this mapping, so the two must change together.
void Scene::drawOutlines2D() {
    const CaseParameters& c = cs();
    const double p = c.pixelsPerMetre;
    for (int k = 1; k < kNumBcClasses; ++k) {
        if (!bd_.colorPresent[k]) continue;
        const Outline& o = bd_.outlines[k];
        for (int s = 0; s < o.segmentCount(); ++s) {
            const float xa = f32((o.pointX[2 * s] - map_.x0) * p + c.leftMargin + 0.5);
            const float ya = f32(p * c.ly - (o.pointY[2 * s] - map_.y0) * p + c.topMargin + 0.5);
            const float xb = f32((o.pointX[2 * s + 1] - map_.x0) * p + c.leftMargin + 0.5);
            const float yb = f32(p * c.ly - (o.pointY[2 * s + 1] - map_.y0) * p + c.topMargin + 0.5);
            kit_.drawLine(xa, ya, xb, yb, rgb(0, 0, 0), 1.0f, Aa::On);
        }
    }
}

void Scene::drawQuantityMap(const AppContext& ctx, const Field3D& display) {
    const CaseParameters& c = ctx.caseParams;
    const int nx = c.nx, ny = c.ny;
    if (nx < 2 || ny < 2) return;
    const int cw = nx - 1, ch = ny - 1;
    // No clearing is needed, because the loop below writes each cell.
    cellColours_.resize(static_cast<std::size_t>(cw) * ch);
    const double* d = display.data;
    for (int j = 0; j < ch; ++j) {
        Color* row = cellColours_.data() + static_cast<std::size_t>(ch - 1 - j) * cw;
        // Node rows j and j + 1; a cell takes the colour of the mean of its four corner values.
        const double* a = d + static_cast<std::size_t>(j) * nx;
        const double* b = a + nx;
        for (int i = 0; i < cw; ++i)
            row[i] = scale_.opaque[scale_.index(0.25 * (a[i] + a[i + 1] + b[i] + b[i + 1]))];
    }
    const float x0 = c.xScreen[0], y0 = c.yScreen[ny - 1];
    const float cellW = (c.xScreen[nx - 1] - c.xScreen[0]) / cw;
    const float cellH = (c.yScreen[0] - c.yScreen[ny - 1]) / ch;
    kit_.drawCellGrid(x0, y0, cellW, cellH, cw, ch, cellColours_.data());
    // Frame one pixel outside the plot.
    kit_.drawBox(f32(c.leftMargin - 1), f32(c.topMargin - 1), f32(c.leftMargin + c.domainWidthPx + 1),
                 f32(c.topMargin + c.domainHeightPx + 1), rgb(0, 0, 0), Fill::Outline);
}

void Scene::drawMessageBar(const AppContext& ctx, const char* text) {
    const int f = ctx.fontSize;
    const int h = f + f / 12;
    const int W = kit_.drawWidth(), H = kit_.drawHeight();
    kit_.drawBox(0, f32(H - h), f32(W), f32(H), rgb(41, 57, 85), Fill::Solid);
    const int w = kit_.textWidth(text, fonts_.message);
    const int fh = kit_.fontSize(fonts_.message);
    const float x = f32((W - w) / 2), y = f32(H - h + (h - fh) / 2);
    kit_.drawText(x, y, text, kWhite, fonts_.message);
    const double t = static_cast<double>(kit_.nowMs() % 1000);
    // One blink per second: the cosine takes green and blue from 255 (white) at 0 ms to 0 (pure
    // red) at 500 ms and back.
    const int v = static_cast<int>(127.5 + 127.5 * std::cos(2 * 3.14159265358979 * t / 1000.0));
    // Keeps the dot visible with small fonts: size 24 gives radius 8, while size 8 would give 0
    // and is raised to 1.
    const float r = std::max(1.0f, f32(f / 2 - 4));
    kit_.drawCircle(x - r - f32(f) / 3, f32(H - h / 2.0), r, rgb(255, v, v), Fill::Solid, 1, 0, Aa::On);
}

void Scene::drawStatusLine(AppContext& ctx) {
    StatusTexts texts;
    texts.quantityLabel = quantity_.label;
    // The hover state returned for this frame is handed back in on the next one.
    legendHover_ = statusLine(kit_, ctx, scale_, texts, fonts_.status, fonts_.title, legendHover_);
}

void Scene::drawProbes(const AppContext& ctx) {
    // The limit keeps the index inside the stored probe positions, whatever number the settings
    // hold.
    const int count = std::min(ctx.viz.numProbes, kMaxProbes);
    if (count <= 0) return;
    const CaseParameters& c = ctx.caseParams;
    // Half the marker's side, a 200th of the summed sides: 4 * 0.5 * 400 / 100 = 8 for a 2 x 1 x 1
    // domain at s = 400.
    const float b = f32((c.lx + c.ly + c.lz) * 0.5 * map_.s / 100);
    for (int n = 0; n < count; ++n) {
        const auto& p = ctx.logs.probePosition[n];
        if (map_.threeD) {
            const Vec3f centre = map_.toDrawing(p[0], p[1], p[2]);
            kit_.drawCube3D(centre - Vec3f{b, b, b}, centre + Vec3f{b, b, b}, rgb(255, 0, 255),
                            kNoSpecular, Fill::Solid);
        } else {
            const double pp = c.pixelsPerMetre;
            const float px = f32((p[0] - map_.x0) * pp + c.leftMargin + 0.5);
            const float py = f32(pp * c.ly - (p[1] - map_.y0) * pp + c.topMargin + 0.5);
            kit_.drawBox(px - b, py - b, px + b, py + b, rgb(255, 0, 255), Fill::Solid);
            kit_.drawBox(px - b, py - b, px + b, py + b, rgb(0, 0, 0), Fill::Outline);
        }
    }
}

// Runs one frame of the question box while an end is pending. Answer 1 confirms and leaves
// terminatePending set, -1 withdraws the request, and any other value keeps the question open for
// the next frame.
void Scene::terminationQuestion(AppContext& ctx) {
    if (!ctx.terminatePending) return;
    const int answer = question_->run(kit_, uiText(43, ctx.uiJapanese ? 1 : 0), 1, 0);
    if (answer == 1) ctx.terminateConfirmed = true;
    else if (answer == -1) ctx.terminatePending = false;
}

}  // namespace rv
