// The scripted back end of the kit, for widget and screen tests: input comes from a list
// of frames, every drawing call is recorded, nothing is rasterized. Depends on kit.h only.
//
// Text metrics are fixed so that tests can compute them: a character below U+1100 advances
// max(1, size / 2) pixels, any other character `size` pixels (size = the font's size).
// The clock is virtual: it starts at 0, each message pumping advances it by the frame's
// duration, and waitMs advances it by the wait.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace rv {

// One frame of scripted input: what is held and where the mouse is after that frame's message
// pumping. Frame 0 is the state before the first pumping.
struct InputFrame {
    std::vector<Key> keys;  // keys held
    int mouseX = 0;
    int mouseY = 0;
    unsigned buttons = 0;  // bit i: MouseButton i held
    int wheel = 0;
    std::string text;  // text typed during the frame (UTF-8)
    std::vector<std::string> droppedFiles;
    bool mouseInWindow = true;
    int durationMs = 16;

    static InputFrame mouse(int x, int y, unsigned buttons = 0) {
        InputFrame f;
        f.mouseX = x;
        f.mouseY = y;
        f.buttons = buttons;
        return f;
    }
    static InputFrame pressKeys(std::vector<Key> held) {
        InputFrame f;
        f.keys = std::move(held);
        return f;
    }
    static InputFrame typing(std::string typed) {
        InputFrame f;
        f.text = std::move(typed);
        return f;
    }
};
constexpr unsigned kLeftButton = 1u << 0;
constexpr unsigned kRightButton = 1u << 1;
constexpr unsigned kMiddleButton = 1u << 2;

enum class DrawKind {
    Clear,
    Line,
    Box,
    RoundBox,
    Circle,
    Triangle,
    Text,
    TextInput,
    Image,
    ImageStretched,
    ImageRotated,
    ImageRegion,
    CopyToImage,
    Line3D,
    Triangles3D,
    Mesh,
    Sphere,
    Cone,
    Capsule,
    Cube,
    CellGrid
};

// One recorded drawing call. Fields a kind does not use keep their defaults:
// Line (x0, y0)-(x1, y1); Box, RoundBox, ImageStretched, TextInput, CopyToImage the rectangle
// (x0, y0)-(x1, y1); Circle centre (x0, y0) and `radius`; Triangle the first two corners and
// (x2, y2); Text and Image the position (x0, y0) (Text: x1 = x0 + text width, y1 = y0 + font
// size); ImageRotated the centre, `radius` = scale, `angle`; 3D kinds `count` vertices or the
// first point in (x0, y0, z0) and the second in (x1, y1, z1); CellGrid the covered rectangle,
// `count` = nx * ny and `segments` = nx.
struct DrawCall {
    DrawKind kind = DrawKind::Clear;
    ImageHandle target = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, z0 = 0, z1 = 0;
    float radius = 0, angle = 0, thickness = 1;
    Color color;
    Color edge = rgba(0, 0, 0, 0);
    Fill fill = Fill::Solid;
    Aa aa = Aa::Off;
    int segments = 0;
    int count = 0;
    int alpha = 255;
    FontHandle font = 0;
    ImageHandle image = 0;
    std::string text;
};

class ScriptedKit : public Kit {
public:
    ScriptedKit(int width, int height, std::vector<InputFrame> frames = {});
    ~ScriptedKit() override;

    // Frames appended are played after those already given.
    void appendFrames(const std::vector<InputFrame>& frames);
    // Calls recorded since the back buffer was last cleared.
    const std::vector<DrawCall>& calls() const;
    // The calls of every presented frame, oldest first.
    const std::vector<std::vector<DrawCall>>& presentedFrames() const;
    // Number of message pumpings so far (the index of the input frame now current).
    int framesPumped() const;
    // Forgets the recorded calls and presented frames.
    void clearRecord();

    void present() override;
    void clear() override;
    void setBackgroundColor(Color c) override;
    PumpResult pumpMessages() override;
    std::int64_t nowMs() override;
    void waitMs(int ms) override;

    void setWindowTitle(std::string_view title) override;
    void setDrawSize(int width, int height) override;
    int drawWidth() const override;
    int drawHeight() const override;
    void windowPosition(int& x, int& y) const override;
    void setWindowPosition(int x, int y) override;
    void setWindowIcon(const RgbaImage& icon) override;
    void setResizable(bool resizable) override;
    std::string windowTitle() const;

    const InputSnapshot& input() const override;
    const InputSnapshot& previousInput() const override;
    void setCursor(CursorShape shape) override;
    CursorShape cursor() const override;

    std::string clipboardText() override;
    void setClipboardText(std::string_view text) override;
    void setFileDropEnabled(bool enabled) override;
    std::vector<std::string> takeDroppedFiles() override;

    TextInputHandle createTextInput(const TextInputSpec& options) override;
    void deleteTextInput(TextInputHandle h) override;
    void setActiveTextInput(TextInputHandle h) override;
    TextInputHandle activeTextInput() const override;
    TextInputState textInputState(TextInputHandle h) const override;
    std::string textInputText(TextInputHandle h) const override;
    void setTextInputText(TextInputHandle h, std::string_view text) override;
    int textInputCaret(TextInputHandle h) const override;
    void setTextInputCaret(TextInputHandle h, int charIndex) override;
    void textInputSelection(TextInputHandle h, int& anchor, int& caret) const override;
    void setTextInputSelection(TextInputHandle h, int anchor, int caret) override;
    void setTextInputFont(TextInputHandle h, FontHandle font) override;
    void setTextInputColors(const TextInputColors& colors) override;
    void drawTextInput(TextInputHandle h, int x, int y, int w, int hgt) override;

    void setBlendMode(BlendMode mode) override;
    void setClip(int x0, int y0, int x1, int y1) override;
    void resetClip() override;
    void drawLine(float x0, float y0, float x1, float y1, Color c, float thickness = 1.0f,
                  Aa aa = Aa::Off) override;
    void drawBox(float x0, float y0, float x1, float y1, Color c, Fill fill, float thickness = 1.0f,
                 Aa aa = Aa::Off) override;
    void drawRoundBox(float x0, float y0, float x1, float y1, float radius, Color c, Fill fill,
                      float thickness = 1.0f) override;
    void drawCircle(float cx, float cy, float r, Color c, Fill fill, float thickness = 1.0f,
                    int segments = 0, Aa aa = Aa::Off) override;
    void drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color c,
                      Fill fill, Aa aa = Aa::Off) override;

    FontHandle createFont(const FontSpec& request) override;
    void deleteFont(FontHandle f) override;
    void setDefaultFont(const FontSpec& request) override;
    int fontSize(FontHandle f) const override;
    bool fontFaceInstalled(std::string_view face) const override;
    int textWidth(std::string_view text, FontHandle f = 0) override;
    void drawText(float x, float y, std::string_view text, Color c, FontHandle f = 0,
                  Color edge = rgba(0, 0, 0, 0)) override;

    ImageHandle loadImage(const std::string& path) override;
    ImageHandle createImage(const RgbaImage& pixels) override;
    ImageHandle createSubImage(ImageHandle source, int x, int y, int w, int h) override;
    ImageHandle createSurface(int width, int height) override;
    void deleteImage(ImageHandle image) override;
    void imageSize(ImageHandle image, int& width, int& height) const override;
    void setDrawTarget(ImageHandle surface) override;
    ImageHandle drawTarget() const override;
    void updateImage(ImageHandle image, const RgbaImage& pixels) override;
    void drawImage(float x, float y, ImageHandle image, int alpha = 255) override;
    void drawImageStretched(float x0, float y0, float x1, float y1, ImageHandle image,
                            int alpha = 255) override;
    void drawImageRotated(float cx, float cy, float scale, float angle, ImageHandle image,
                          int alpha = 255) override;
    void drawImageRegion(float x, float y, int sx, int sy, int w, int h, ImageHandle image,
                         int alpha = 255) override;
    void copyToImage(int x0, int y0, int x1, int y1, ImageHandle image) override;
    void drawCellGrid(float x0, float y0, float cellWidth, float cellHeight, int nx, int ny,
                      const Color* colors) override;

    // No pixels: read-back gives black, and JPEG saving writes nothing and returns false.
    RgbImage readPixels(int x, int y, int w, int h) override;
    bool saveJpeg(const std::string& path, int x0, int y0, int x1, int y1, int quality) override;

    void setDepthTest(bool on) override;
    void setDepthWrite(bool on) override;
    void setLighting(bool on) override;
    void setCamera(Vec3f position, Vec3f target, Vec3f up) override;
    void setPerspective(float fovRadians) override;
    void setClipRange(float nearPlane, float farPlane) override;
    Camera3D camera() const override;
    void setPointLight(const PointLight& light) override;
    void setLightPosition(Vec3f position) override;
    void drawLine3D(Vec3f a, Vec3f b, Color c) override;
    void drawTriangles3D(const Vertex3D* vertices, int count, ImageHandle texture = 0) override;
    void drawIndexedTriangles3D(const Vertex3D* vertices, int vertexCount,
                                const std::uint32_t* indices, int indexCount,
                                ImageHandle texture = 0) override;
    MeshHandle createMesh(const Vertex3D* vertices, int vertexCount, const std::uint32_t* indices,
                          int indexCount) override;
    void deleteMesh(MeshHandle mesh) override;
    void drawMesh(MeshHandle mesh, ImageHandle texture = 0) override;
    void drawSphere3D(Vec3f centre, float radius, int divisions, Color diffuse, Color specular,
                      Fill fill) override;
    void drawCone3D(Vec3f top, Vec3f bottom, float radius, int divisions, Color diffuse,
                    Color specular, Fill fill) override;
    void drawCapsule3D(Vec3f a, Vec3f b, float radius, int divisions, Color diffuse, Color specular,
                       Fill fill) override;
    void drawCube3D(Vec3f a, Vec3f b, Color diffuse, Color specular, Fill fill) override;

private:
    struct State;
    std::unique_ptr<State> s_;
    void record(DrawCall call);
};

// The off-screen back end with scripted input: the frames are played by pumpMessages as in
// ScriptedKit (real clock), and the last frame's pumping reports Closed. For rendering widgets in
// given hover and press states.
std::unique_ptr<Kit> createOffscreenKit(int width, int height, std::vector<InputFrame> frames,
                                        std::string* error = nullptr);

}  // namespace rv
