// Scene: the live picture of a case. It maps the case's physical coordinates to drawing
// coordinates (pixels), keeps the orbiting camera and its point light, the colour scale and the
// shown quantity, the boundary surfaces' vertex buffers and the tracer particles, and draws one
// frame in each of the run driver's three modes (-1 image-plane preview, 0 domain preview, 1 run)
// through the kit. The desktop program and the batch figures drive the same object: construct it
// once the solver exists, call computeFrameQuantity and drawFrame every frame (between solver
// steps), and feed camera requests through the public flags.
// Depends on the kit, the widgets (message box), AppContext, BoundaryData and the field views.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "boundary/boundary_data.h"
#include "kit/kit.h"
#include "output/field_views.h"
#include "view/camera.h"
#include "view/colour_scale.h"
#include "view/marks.h"
#include "view/planes.h"
#include "view/quantity.h"

namespace rv {

class DialogBox;

// Fonts the scene draws with, made by the program (its interface fonts): the status texts and
// legend labels, the title line, the preview message and the axis labels.
struct SceneFonts {
    FontHandle status = 0;
    FontHandle title = 0;
    FontHandle message = 0;
    FontHandle axes = 0;
};

// Physical coordinates to drawing coordinates.
struct SceneMapping {
    bool threeD = false;
    int width = 0, height = 0;  // simulation window W x H
    float s = 1;                // pixels per metre
    float c = 1;                // cell size in pixels
    int ox = 0, oy = 0;
    float zoomStep = 1;
    Vec3f centre;  // orbit centre (W/2, H/2, s lz / 2)
    double x0 = 0, y0 = 0, z0 = 0, zmax = 0;
    double lx = 1, ly = 1, lz = 1;

    // A physical point in drawing coordinates (three dimensions).
    Vec3f toDrawing(double x, double y, double z) const {
        return {static_cast<float>((x - x0) * s + ox), static_cast<float>((y - y0) * s + oy),
                static_cast<float>(-(z - zmax) * s)};
    }
    // Back to metres.
    void toPhysical(Vec3f p, double& x, double& y, double& z) const {
        x = (p.x - ox) / s + x0;
        y = (p.y - oy) / s + y0;
        z = zmax - p.z / s;
    }
};

// The mapping of a case drawn in a W x H window.
SceneMapping computeMapping(const CaseParameters& cs, int width, int height);

// The tracer particles' move of one run frame, as a drawn frame or advanceMarks makes it, for a
// driver that keeps the particles apart from the scene that draws them.
void advanceParticles(Particles& particles, const AppContext& ctx, const BoundaryData& bd,
                      const FieldViews& fields, const SceneMapping& map);

// Colour of boundary class c (0 … 9) as painted.
Color classColour(int c);

class Scene {
public:
    Scene(Kit& kit, AppContext& ctx, const BoundaryData& bd, const SceneFonts& fonts);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // After each construction of the solver: fonts, depth, lighting, camera, class colours.
    void setUpForCase(AppContext& ctx, const SceneFonts& fonts);
    // The camera reset: the default view (preview, cameraRadius 0, after sts, analysis) or the
    // view stored in VizSettings.
    void setUpCamera(AppContext& ctx);

    // The shown quantity into the display field (view 8), its label and range, and the colour
    // range of this frame. The marks read the velocity extremes from ctx.extremes: the run
    // loop's time-step control (controlTimeStep) fills them before drawing; a driver drawing a
    // preview frame outside the run loop sets them with velocityExtremes, the same function.
    void computeFrameQuantity(AppContext& ctx, const FieldViews& fields);
    // One frame in mode -1, 0 or 1 (kDrawBoundaryPreview, kDrawDomainPreview, kDrawRun), after
    // computeFrameQuantity. The camera is written back to ctx.viz.
    void drawFrame(AppContext& ctx, const FieldViews& fields, int mode);

    // For a run frame that is not drawn (a batch frame whose image is not saved): the tracer
    // particles advance as a drawn frame would move them.
    void advanceMarks(AppContext& ctx, const FieldViews& fields);
    // Set by a driver that moves the particles itself (advanceParticles) and hands them to the
    // scene before the frame: the run frame then draws them where they are.
    bool particlesMovedByDriver = false;

    // The bitmap the boundary-image preview shows and its plane kind (0 XY, 1 YZ, 2 ZX).
    void setImagePlane(ImageHandle image, int planeKind);

    bool is3D() const { return map_.threeD; }
    const SceneMapping& mapping() const { return map_; }
    OrbitCamera& camera() { return camera_; }
    const ColourScale& colours() const { return scale_; }
    const QuantityFrame& quantity() const { return quantity_; }
    Marks& marks() { return marks_; }
    // Node indices of the planes: k of XY, i of YZ, j of ZX.
    std::array<int, 3>& planeIndices() { return planeIndex_; }
    const std::array<int, 3>& planeIndices() const { return planeIndex_; }
    const BoundaryData& boundary() const { return bd_; }
    // The three message boxes, laid out again at every set-up with the current fonts: the wall
    // readout and the plane-position / STL hint (tooltips beside the pointer, status font), and
    // the termination question (centred, OK and Cancel, message font).
    DialogBox& readoutBox() { return *readoutBox_; }
    DialogBox& hintBox() { return *hintBox_; }
    DialogBox& questionBox() { return *question_; }
    const SceneFonts& fonts() const { return fonts_; }

    // Requests and state the driver sets: the camera reset (SPACE) and the preview flag (set
    // by the domain preview's first frame and kept).
    bool cameraResetRequested = false;
    bool previewFlag = false;
    // The STL handle selected (0 none, 1 x, 2 y, 3 z) and the displacements the handles ask
    // for this frame (metres along x, y, z of the drawing; the driver negates z).
    int stlAxis = 0;
    StlDisplacement stlDisplacement;

    // The images of the three planes' cell colours (kept, rewritten every frame) and their sizes.
    struct PlaneImage {
        ImageHandle image = 0;
        int width = 0, height = 0;
        RgbaImage pixels;
    };
    std::array<PlaneImage, 3> planeImages;
    Kit& kit() { return kit_; }
    // Pixel x and y of node (i, j) in two dimensions.
    float pixelX(int i) const { return cs().xScreen[i]; }
    float pixelY(int j) const { return cs().yScreen[j]; }

private:
    const CaseParameters& cs() const { return ctx_->caseParams; }
    void mouseCamera(AppContext& ctx);
    void applyCamera();
    void updateLighting(const AppContext& ctx);
    void writeCameraBack(AppContext& ctx) const;

    void drawOutline();
    void drawAxes();
    void drawCameraTarget();
    void drawMeshLattice(const AppContext& ctx);
    void drawImagePlane();
    void drawSurfaces(const AppContext& ctx, const FieldViews& fields, bool preview);
    void drawBoundaryCells2D(const AppContext& ctx, bool preview);
    void drawOutlines2D();
    void drawQuantityMap(const AppContext& ctx, const Field3D& display);
    void drawMessageBar(const AppContext& ctx, const char* text);
    void drawStatusLine(AppContext& ctx);
    void drawProbes(const AppContext& ctx);
    void terminationQuestion(AppContext& ctx);

    Kit& kit_;
    AppContext* ctx_;
    const BoundaryData& bd_;
    SceneFonts fonts_;
    SceneMapping map_;
    OrbitCamera camera_;
    std::array<int, 3> planeIndex_{};  // k of XY, i of YZ, j of ZX
    int lightingApplied_ = -1;
    ColourScale scale_;
    QuantityFrame quantity_;
    Marks marks_;

    // Per-class surface vertex buffers and the kit mesh of the unchanged class-coloured list.
    struct SurfaceBuffer {
        std::vector<Vertex3D> vertices;
        int triangles = -1;
        MeshHandle mesh = 0;
        std::uint32_t meshKey = 0;  // colour state the mesh was built with
        bool quantityColoured = false;
    };
    std::array<SurfaceBuffer, kNumBcClasses> surfaces_;
    std::array<Color, kNumBcClasses> classColours_{};

    ImageHandle imagePlane_ = 0;
    int imagePlaneKind_ = 0;
    std::vector<Color> cellColours_;
    std::unique_ptr<DialogBox> readoutBox_;
    std::unique_ptr<DialogBox> hintBox_;
    std::unique_ptr<DialogBox> question_;
    bool legendHover_ = false;
};

}  // namespace rv
