// The scripted back end: input from a script of frames, drawing recorded, no pixels.
#include "kit/kit_scripted.h"

#include <map>

#include "kit/kit_input_script.h"
#include "kit/kit_text_input.h"
#include "kit/kit_utf8.h"

namespace rv {

namespace {

// Only the size and the right to be drawn into are kept, never pixels. `surface` is true only for
// images from createSurface, and setDrawTarget accepts no others.
struct ImageInfo {
    int width = 0;
    int height = 0;
    bool surface = false;
};

}  // namespace

// Everything the kit would otherwise ask of a window or a graphics device. Font, image and mesh
// handles each count up from 1 and are never reused, so a deleted handle stays unknown instead of
// naming a newer object.
struct ScriptedKit::State {
    int width = 0;
    int height = 0;
    std::string title;
    int windowX = 0;
    int windowY = 0;
    Color background = rgb(0, 0, 0);
    // Simulated time in milliseconds; no system clock is read, so a script gives the same times on
    // every run.
    std::int64_t clockMs = 0;
    InputScript script;
    CursorShape cursor = CursorShape::Arrow;
    std::string clipboard;
    bool dropEnabled = false;
    std::vector<std::string> dropped;
    TextInputTable inputs;
    std::map<FontHandle, FontSpec> fonts;
    FontHandle nextFont = 1;
    FontSpec defaultFont;
    std::map<ImageHandle, ImageInfo> images;
    ImageHandle nextImage = 1;
    // 0 means the window itself, which is why image handles must never be 0.
    ImageHandle target = 0;
    std::map<MeshHandle, int> meshes;  // index count
    MeshHandle nextMesh = 1;
    Camera3D camera;
    // The calls since the window was last cleared (or since clearRecord); `presented` holds a copy
    // of this list for each present().
    std::vector<DrawCall> calls;
    std::vector<std::vector<DrawCall>> presented;
};

ScriptedKit::ScriptedKit(int width, int height, std::vector<InputFrame> frames)
    : s_(std::make_unique<State>()) {
    s_->width = width;
    s_->height = height;
    s_->script = InputScript(std::move(frames));
    s_->camera.screenWidth = width;
    s_->camera.screenHeight = height;
}

// Defaulted here and not in the class, because unique_ptr can only destroy State where its
// definition is visible.
ScriptedKit::~ScriptedKit() = default;

void ScriptedKit::appendFrames(const std::vector<InputFrame>& frames) {
    s_->script.append(frames);
}
// A reference to the live list: the next drawing call or clear() changes it, so copy it to keep a
// frame.
const std::vector<DrawCall>& ScriptedKit::calls() const {
    return s_->calls;
}
const std::vector<std::vector<DrawCall>>& ScriptedKit::presentedFrames() const {
    return s_->presented;
}
int ScriptedKit::framesPumped() const {
    return s_->script.index();
}
// Forgets the recorded drawing only; the draw target, handles, clock and script position stay as
// they are.
void ScriptedKit::clearRecord() {
    s_->calls.clear();
    s_->presented.clear();
}

// Every drawing method ends here, so that the target is stamped in one place: a value the caller
// put in `call.target` is overwritten.
void ScriptedKit::record(DrawCall call) {
    call.target = s_->target;
    s_->calls.push_back(std::move(call));
}

// Copies the list and leaves it in place, so drawing goes on accumulating until the window is
// cleared. With 3 calls, a present, 2 more calls and a present, the two stored frames hold 3 and 5
// calls.
void ScriptedKit::present() {
    s_->presented.push_back(s_->calls);
}

void ScriptedKit::clear() {
    // Clearing the window starts a new list, which also drops calls recorded on surfaces since the
    // last one. Clearing a surface must not do this, as the window's drawing so far would be lost;
    // there the Clear is simply appended.
    if (s_->target == 0) s_->calls.clear();
    DrawCall c;
    c.kind = DrawKind::Clear;
    c.color = s_->background;
    record(c);
}

void ScriptedKit::setBackgroundColor(Color c) {
    s_->background = c;
}

// Steps the script by one frame, handing it the text boxes, clipboard and clock to work on. Once
// the script cannot advance, the result is Closed, which is how a scripted main loop ends.
PumpResult ScriptedKit::pumpMessages() {
    // The shape lasts for one pump: code that wants another cursor has to set it again each frame.
    s_->cursor = CursorShape::Arrow;
    std::vector<std::string> dropped;
    if (!s_->script.advance(s_->inputs, s_->clipboard, dropped, s_->clockMs)) {
        return PumpResult::Closed;
    }
    // Files dropped while dropping is disabled are discarded, not held for later. Accepted ones
    // pile up over frames until takeDroppedFiles collects them.
    if (s_->dropEnabled) s_->dropped.insert(s_->dropped.end(), dropped.begin(), dropped.end());
    return PumpResult::Running;
}

std::int64_t ScriptedKit::nowMs() {
    return s_->clockMs;
}
void ScriptedKit::waitMs(int ms) {
    // Returns at once and only moves the simulated clock. A negative wait counts as 0, so waiting
    // never turns the clock back.
    s_->clockMs += std::max(0, ms);
}

void ScriptedKit::setWindowTitle(std::string_view title) {
    s_->title = std::string(title);
}
std::string ScriptedKit::windowTitle() const {
    return s_->title;
}
void ScriptedKit::setDrawSize(int width, int height) {
    s_->width = width;
    s_->height = height;
}
int ScriptedKit::drawWidth() const {
    return s_->width;
}
int ScriptedKit::drawHeight() const {
    return s_->height;
}
void ScriptedKit::windowPosition(int& x, int& y) const {
    x = s_->windowX;
    y = s_->windowY;
}
void ScriptedKit::setWindowPosition(int x, int y) {
    s_->windowX = x;
    s_->windowY = y;
}
void ScriptedKit::setWindowIcon(const RgbaImage&) {}
void ScriptedKit::setResizable(bool) {}

const InputSnapshot& ScriptedKit::input() const {
    return s_->script.current();
}
const InputSnapshot& ScriptedKit::previousInput() const {
    return s_->script.previous();
}
void ScriptedKit::setCursor(CursorShape shape) {
    s_->cursor = shape;
}
CursorShape ScriptedKit::cursor() const {
    return s_->cursor;
}

std::string ScriptedKit::clipboardText() {
    return s_->clipboard;
}
void ScriptedKit::setClipboardText(std::string_view text) {
    s_->clipboard = std::string(text);
}
void ScriptedKit::setFileDropEnabled(bool enabled) {
    s_->dropEnabled = enabled;
}
std::vector<std::string> ScriptedKit::takeDroppedFiles() {
    std::vector<std::string> out;
    // The swap hands over the list and leaves the stored one empty, so each dropped file is
    // reported once.
    out.swap(s_->dropped);
    return out;
}

TextInputHandle ScriptedKit::createTextInput(const TextInputSpec& options) {
    return s_->inputs.create(options);
}
void ScriptedKit::deleteTextInput(TextInputHandle h) {
    s_->inputs.remove(h);
}
void ScriptedKit::setActiveTextInput(TextInputHandle h) {
    s_->inputs.setActive(h);
}
TextInputHandle ScriptedKit::activeTextInput() const {
    return s_->inputs.active();
}
TextInputState ScriptedKit::textInputState(TextInputHandle h) const {
    const TextInputBox* b = s_->inputs.find(h);
    // An unknown or deleted handle reads as Cancelled, so a caller polling a box that is gone sees
    // its input as ended. The other getters give empty text or 0 for such a handle, and the
    // setters ignore it.
    return b ? b->state() : TextInputState::Cancelled;
}
std::string ScriptedKit::textInputText(TextInputHandle h) const {
    const TextInputBox* b = s_->inputs.find(h);
    return b ? b->text() : std::string();
}
void ScriptedKit::setTextInputText(TextInputHandle h, std::string_view text) {
    if (TextInputBox* b = s_->inputs.find(h)) b->setText(text);
}
int ScriptedKit::textInputCaret(TextInputHandle h) const {
    const TextInputBox* b = s_->inputs.find(h);
    return b ? b->caret() : 0;
}
void ScriptedKit::setTextInputCaret(TextInputHandle h, int charIndex) {
    if (TextInputBox* b = s_->inputs.find(h)) b->setCaret(charIndex);
}
void ScriptedKit::textInputSelection(TextInputHandle h, int& anchor, int& caret) const {
    const TextInputBox* b = s_->inputs.find(h);
    anchor = b ? b->anchor() : 0;
    caret = b ? b->caret() : 0;
}
void ScriptedKit::setTextInputSelection(TextInputHandle h, int anchor, int caret) {
    if (TextInputBox* b = s_->inputs.find(h)) b->setSelection(anchor, caret);
}
void ScriptedKit::setTextInputFont(TextInputHandle h, FontHandle font) {
    if (TextInputBox* b = s_->inputs.find(h)) b->setFont(font);
}
void ScriptedKit::setTextInputColors(const TextInputColors& colors) {
    // One set of colours for all boxes, not one per handle.
    s_->inputs.colors = colors;
}
// Records the box as corners, with the caret index in `count`: x = 10 and w = 200 give x0 = 10 and
// x1 = 210. An unknown handle records nothing.
void ScriptedKit::drawTextInput(TextInputHandle h, int x, int y, int w, int hgt) {
    const TextInputBox* b = s_->inputs.find(h);
    if (!b) return;
    DrawCall c;
    c.kind = DrawKind::TextInput;
    c.x0 = float(x);
    c.y0 = float(y);
    c.x1 = float(x + w);
    c.y1 = float(y + hgt);
    c.text = b->text();
    c.font = b->font();
    c.count = b->caret();
    c.color = s_->inputs.colors.text;
    record(c);
}

// Blending and clipping leave no trace in the record, so calls keep their full coordinates even
// where a clip would cut them.
void ScriptedKit::setBlendMode(BlendMode) {}
void ScriptedKit::setClip(int, int, int, int) {}
void ScriptedKit::resetClip() {}

void ScriptedKit::drawLine(float x0, float y0, float x1, float y1, Color c, float thickness,
                           Aa aa) {
    DrawCall d;
    d.kind = DrawKind::Line;
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
    d.color = c;
    d.thickness = thickness;
    d.aa = aa;
    record(d);
}

void ScriptedKit::drawBox(float x0, float y0, float x1, float y1, Color c, Fill fill,
                          float thickness, Aa aa) {
    DrawCall d;
    d.kind = DrawKind::Box;
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
    d.color = c;
    d.fill = fill;
    d.thickness = thickness;
    d.aa = aa;
    record(d);
}

void ScriptedKit::drawRoundBox(float x0, float y0, float x1, float y1, float radius, Color c,
                               Fill fill, float thickness) {
    DrawCall d;
    d.kind = DrawKind::RoundBox;
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
    d.radius = radius;
    d.color = c;
    d.fill = fill;
    d.thickness = thickness;
    // There is no smoothing parameter here, so the record says On for every round box.
    d.aa = Aa::On;
    record(d);
}

void ScriptedKit::drawCircle(float cx, float cy, float r, Color c, Fill fill, float thickness,
                             int segments, Aa aa) {
    DrawCall d;
    d.kind = DrawKind::Circle;
    // The centre goes into the first point and the radius into its own field; the second point is
    // left at its default.
    d.x0 = cx, d.y0 = cy;
    d.radius = r;
    d.color = c;
    d.fill = fill;
    d.thickness = thickness;
    d.segments = segments;
    d.aa = aa;
    record(d);
}

void ScriptedKit::drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color c,
                               Fill fill, Aa aa) {
    DrawCall d;
    d.kind = DrawKind::Triangle;
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1, d.x2 = x2, d.y2 = y2;
    d.color = c;
    d.fill = fill;
    d.aa = aa;
    record(d);
}

// Any request succeeds, since no font is looked up; only the requested values are kept, for
// fontSize and the text measurements.
FontHandle ScriptedKit::createFont(const FontSpec& request) {
    const FontHandle h = s_->nextFont++;
    s_->fonts[h] = request;
    return h;
}
void ScriptedKit::deleteFont(FontHandle f) {
    s_->fonts.erase(f);
}
void ScriptedKit::setDefaultFont(const FontSpec& request) {
    s_->defaultFont = request;
}
int ScriptedKit::fontSize(FontHandle f) const {
    auto it = s_->fonts.find(f);
    // A handle that is unknown or deleted falls back to the default font's size.
    return it == s_->fonts.end() ? s_->defaultFont.size : it->second.size;
}
bool ScriptedKit::fontFaceInstalled(std::string_view) const {
    return true;
}

// Measures with a made-up font, so that layouts do not depend on installed fonts: code points
// below U+1100 are half the font size wide, the rest the full size. At size 16, two Latin letters
// and one Chinese character give 8 + 8 + 16 = 32.
int ScriptedKit::textWidth(std::string_view text, FontHandle f) {
    const int size = fontSize(f);
    // Keeps narrow characters from having no width at size 1, where the halving gives 0.
    const int narrow = std::max(1, size / 2);
    int w = 0;
    // The loop has no step of its own: utf8::next moves `i` past the character it decodes. Widths
    // therefore count characters, not bytes, and a two-byte é adds one narrow width.
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = utf8::next(text, i);
        w += cp < 0x1100 ? narrow : size;
    }
    return w;
}

void ScriptedKit::drawText(float x, float y, std::string_view text, Color c, FontHandle f,
                           Color edge) {
    DrawCall d;
    d.kind = DrawKind::Text;
    d.x0 = x, d.y0 = y;
    // The second corner is the measured extent, one font size high, so a reader of the record can
    // check text for overlap without measuring it again.
    d.x1 = x + float(textWidth(text, f));
    d.y1 = y + float(fontSize(f));
    d.color = c;
    d.edge = edge;
    d.font = f;
    d.text = std::string(text);
    record(d);
}

ImageHandle ScriptedKit::loadImage(const std::string& path) {
    // The file really is read and decoded, to learn its size and to fail with 0 as a missing
    // picture would; the pixels are dropped on return.
    const RgbImage img = loadRgbImage(path);
    if (img.empty()) return 0;
    const ImageHandle h = s_->nextImage++;
    s_->images[h] = {img.width, img.height, false};
    return h;
}
ImageHandle ScriptedKit::createImage(const RgbaImage& pixels) {
    if (pixels.empty()) return 0;
    const ImageHandle h = s_->nextImage++;
    s_->images[h] = {pixels.width, pixels.height, false};
    return h;
}
// The position in the source is ignored and the size is not checked against it. The new entry
// stands alone, so deleting the source leaves it usable.
ImageHandle ScriptedKit::createSubImage(ImageHandle source, int, int, int w, int h) {
    if (!s_->images.count(source) || w <= 0 || h <= 0) return 0;
    const ImageHandle id = s_->nextImage++;
    s_->images[id] = {w, h, false};
    return id;
}
ImageHandle ScriptedKit::createSurface(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const ImageHandle h = s_->nextImage++;
    s_->images[h] = {width, height, true};
    return h;
}
void ScriptedKit::deleteImage(ImageHandle image) {
    s_->images.erase(image);
    // Without this, later calls would be stamped with a handle that no longer exists.
    if (s_->target == image) s_->target = 0;
}
void ScriptedKit::imageSize(ImageHandle image, int& width, int& height) const {
    auto it = s_->images.find(image);
    width = it == s_->images.end() ? 0 : it->second.width;
    height = it == s_->images.end() ? 0 : it->second.height;
}
void ScriptedKit::setDrawTarget(ImageHandle surface) {
    auto it = s_->images.find(surface);
    // Anything but a living surface, such as a loaded image or an unknown handle, selects the
    // window.
    s_->target = (it != s_->images.end() && it->second.surface) ? surface : 0;
    int w = s_->width, h = s_->height;
    // The camera's screen size follows the target: with a 1280 × 720 window, selecting a 256 × 256
    // surface gives 256 × 256, and going back to 0 restores 1280 × 720.
    if (s_->target) imageSize(s_->target, w, h);
    s_->camera.screenWidth = w;
    s_->camera.screenHeight = h;
}
ImageHandle ScriptedKit::drawTarget() const {
    return s_->target;
}
void ScriptedKit::updateImage(ImageHandle, const RgbaImage&) {}

void ScriptedKit::drawImage(float x, float y, ImageHandle image, int alpha) {
    DrawCall d;
    d.kind = DrawKind::Image;
    d.x0 = x, d.y0 = y;
    int w = 0, h = 0;
    // An unknown image measures 0 × 0, so the call is still recorded, with both corners at (x, y).
    imageSize(image, w, h);
    d.x1 = x + float(w), d.y1 = y + float(h);
    d.image = image;
    d.alpha = alpha;
    record(d);
}
void ScriptedKit::drawImageStretched(float x0, float y0, float x1, float y1, ImageHandle image,
                                     int alpha) {
    DrawCall d;
    d.kind = DrawKind::ImageStretched;
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
    d.image = image;
    d.alpha = alpha;
    record(d);
}
void ScriptedKit::drawImageRotated(float cx, float cy, float scale, float angle, ImageHandle image,
                                   int alpha) {
    DrawCall d;
    d.kind = DrawKind::ImageRotated;
    d.x0 = cx, d.y0 = cy;
    // The scale factor travels in `radius`, and the centre in the first point.
    d.radius = scale;
    d.angle = angle;
    d.image = image;
    d.alpha = alpha;
    record(d);
}
void ScriptedKit::drawImageRegion(float x, float y, int sx, int sy, int w, int h, ImageHandle image,
                                  int alpha) {
    DrawCall d;
    d.kind = DrawKind::ImageRegion;
    d.x0 = x, d.y0 = y, d.x1 = x + float(w), d.y1 = y + float(h);
    // The third point holds the corner within the source image. For x = 100, sx = 32 and w = 16
    // the record has x0 = 100, x1 = 116 and x2 = 32.
    d.x2 = float(sx), d.y2 = float(sy);
    d.image = image;
    d.alpha = alpha;
    record(d);
}
void ScriptedKit::copyToImage(int x0, int y0, int x1, int y1, ImageHandle image) {
    DrawCall d;
    d.kind = DrawKind::CopyToImage;
    d.x0 = float(x0), d.y0 = float(y0), d.x1 = float(x1), d.y1 = float(y1);
    d.image = image;
    record(d);
}

// Records the whole grid as one call with its outer corners. `count` is the number of cells and
// `segments` the cells per row, so rows are count / segments: 4 × 3 cells give 12 and 4. Of the
// colours only the first cell's is kept.
void ScriptedKit::drawCellGrid(float x0, float y0, float cellWidth, float cellHeight, int nx,
                               int ny, const Color* colors) {
    if (!colors || nx <= 0 || ny <= 0) return;
    DrawCall d;
    d.kind = DrawKind::CellGrid;
    d.x0 = x0, d.y0 = y0;
    d.x1 = x0 + cellWidth * nx, d.y1 = y0 + cellHeight * ny;
    d.count = nx * ny;
    d.segments = nx;
    d.color = colors[0];
    record(d);
}

// Gives a black picture of the size asked for, whatever was drawn; a negative width or height
// becomes 0 and yields no pixels.
RgbImage ScriptedKit::readPixels(int, int, int w, int h) {
    RgbImage img;
    img.width = std::max(0, w);
    img.height = std::max(0, h);
    // The cast comes first so that the whole product is computed in size_t and not in int; 2 × 2
    // pixels take 12 bytes.
    img.pixels.assign(static_cast<std::size_t>(img.width) * img.height * 3, 0);
    return img;
}
bool ScriptedKit::saveJpeg(const std::string&, int, int, int, int, int) {
    // There are no pixels to save, so callers get the failure result and no file is written.
    return false;
}

void ScriptedKit::setDepthTest(bool) {}
void ScriptedKit::setDepthWrite(bool) {}
void ScriptedKit::setLighting(bool) {}
// Camera settings are kept so that camera() can return them, but they add nothing to the record.
void ScriptedKit::setCamera(Vec3f position, Vec3f target, Vec3f up) {
    s_->camera.position = position;
    s_->camera.target = target;
    s_->camera.up = up;
}
void ScriptedKit::setPerspective(float fovRadians) {
    s_->camera.fovRadians = fovRadians;
}
void ScriptedKit::setClipRange(float nearPlane, float farPlane) {
    s_->camera.nearPlane = nearPlane;
    s_->camera.farPlane = farPlane;
}
Camera3D ScriptedKit::camera() const {
    return s_->camera;
}
void ScriptedKit::setPointLight(const PointLight&) {}
void ScriptedKit::setLightPosition(Vec3f) {}

namespace {

// Shared start of the 3D calls: two points and one colour. Callers add radius, divisions and fill
// where the shape has them.
DrawCall call3D(DrawKind kind, Vec3f a, Vec3f b, Color c) {
    DrawCall d;
    d.kind = kind;
    d.x0 = a.x, d.y0 = a.y, d.z0 = a.z;
    d.x1 = b.x, d.y1 = b.y, d.z1 = b.z;
    d.color = c;
    return d;
}

}  // namespace

void ScriptedKit::drawLine3D(Vec3f a, Vec3f b, Color c) {
    record(call3D(DrawKind::Line3D, a, b, c));
}
void ScriptedKit::drawTriangles3D(const Vertex3D*, int count, ImageHandle texture) {
    DrawCall d;
    d.kind = DrawKind::Triangles3D;
    // Counts vertices, where the indexed version counts indices. Both record Triangles3D, so a
    // cube of 12 triangles shows 36 either way.
    d.count = count;
    d.image = texture;
    record(d);
}
void ScriptedKit::drawIndexedTriangles3D(const Vertex3D*, int, const std::uint32_t*, int indexCount,
                                         ImageHandle texture) {
    DrawCall d;
    d.kind = DrawKind::Triangles3D;
    d.count = indexCount;
    d.image = texture;
    record(d);
}
// Only the index count outlives the call; drawMesh reports it as the call's `count`.
MeshHandle ScriptedKit::createMesh(const Vertex3D*, int, const std::uint32_t*, int indexCount) {
    const MeshHandle h = s_->nextMesh++;
    s_->meshes[h] = indexCount;
    return h;
}
void ScriptedKit::deleteMesh(MeshHandle mesh) {
    s_->meshes.erase(mesh);
}
void ScriptedKit::drawMesh(MeshHandle mesh, ImageHandle texture) {
    auto it = s_->meshes.find(mesh);
    // A deleted or unknown mesh records nothing, unlike an unknown image, whose call is still
    // recorded.
    if (it == s_->meshes.end()) return;
    DrawCall d;
    d.kind = DrawKind::Mesh;
    d.count = it->second;
    d.image = texture;
    record(d);
}
void ScriptedKit::drawSphere3D(Vec3f centre, float radius, int divisions, Color diffuse, Color,
                               Fill fill) {
    // A sphere has one point, so the centre fills both. The second colour parameter is not
    // recorded, here and in the other solids.
    DrawCall d = call3D(DrawKind::Sphere, centre, centre, diffuse);
    d.radius = radius;
    d.segments = divisions;
    d.fill = fill;
    record(d);
}
void ScriptedKit::drawCone3D(Vec3f top, Vec3f bottom, float radius, int divisions, Color diffuse,
                             Color, Fill fill) {
    // The order of the points matters to readers of the record: the tip is the first, the centre
    // of the base the second.
    DrawCall d = call3D(DrawKind::Cone, top, bottom, diffuse);
    d.radius = radius;
    d.segments = divisions;
    d.fill = fill;
    record(d);
}
void ScriptedKit::drawCapsule3D(Vec3f a, Vec3f b, float radius, int divisions, Color diffuse, Color,
                                Fill fill) {
    DrawCall d = call3D(DrawKind::Capsule, a, b, diffuse);
    d.radius = radius;
    d.segments = divisions;
    d.fill = fill;
    record(d);
}
void ScriptedKit::drawCube3D(Vec3f a, Vec3f b, Color diffuse, Color, Fill fill) {
    DrawCall d = call3D(DrawKind::Cube, a, b, diffuse);
    d.fill = fill;
    record(d);
}

}  // namespace rv
