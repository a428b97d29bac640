// The OpenGL 3.3 renderer shared by the window and off-screen back ends (internal to the kit).
// Everything is drawn into framebuffer objects; draws are recorded and only rasterized when the
// frame is presented, read back or copied, so a frame that is cleared unseen costs no GPU work.
// Draws are batched into few draw calls: consecutive 2D primitives (lines, circles, boxes, text,
// images of one texture) of one target, clip and blend share one vertex buffer and one draw call,
// and 3D lines or triangles of one state do the same; a draw call keeps the order of its
// primitives, so the order of the calls is the order on the screen. On a software rasterizer,
// runs of many smooth 2D lines and hard-edged filled circles are instead composited on the CPU
// into an overlay (kit_overlay.h) drawn as one textured quad in their place; while the back
// buffer holds nothing but its clear colour and such runs, they are composited straight into a
// picture kept on the CPU, which read-back returns as it stands and which goes up to GL only
// before the first other draw on it, a copy from it or its presentation. A back end derives from
// GlKit, makes its context current, calls initGl, and supplies presentation, events and the
// window operations.
// Depends on kit.h and kit_text_input.h; GL types stay in kit_gl_impl.h and kit_gl*.cpp.
#pragma once

#include <memory>
#include <string>

#include "kit/kit.h"
#include "kit/kit_text_input.h"

namespace rv {

class GlKit : public Kit {
public:
    GlKit();
    ~GlKit() override;

    // Needs the back end's GL 3.3 context to be current. False with a reason on failure.
    bool initGl(int width, int height, std::string* error);
    // Releases every GL object (call while the context is still current).
    void shutdownGl();

    void present() override;
    void clear() override;
    void setBackgroundColor(Color c) override;

    void setDrawSize(int width, int height) override;
    int drawWidth() const override;
    int drawHeight() const override;

    const InputSnapshot& input() const override;
    const InputSnapshot& previousInput() const override;
    void setCursor(CursorShape shape) override;
    CursorShape cursor() const override;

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
    void drawTextInput(TextInputHandle box, int x, int y, int w, int h) override;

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

    // How batches of smooth 2D lines are drawn. Automatic: on a software rasterizer, batches of
    // many lines are rasterized on the CPU into an overlay drawn as one quad (a few pixels of
    // work a line against the rasterizer's set-up of two triangles); otherwise, and on a GPU,
    // as triangles. Triangles and Overlay force one way (for comparing them).
    enum class LineBatching { Automatic, Triangles, Overlay };
    void setLineBatching(LineBatching mode);

    // Counters for tests and benchmarks: frames whose recorded draws were rasterized, GL draw
    // calls issued, GL errors seen after rasterizing.
    struct Stats {
        long flushes = 0;
        long drawCalls = 0;
        long glErrors = 0;
    };
    Stats stats() const;

protected:
    // Rasterizes everything recorded so far.
    void flush();
    // The screen framebuffer object (GL name), drawn into for the back buffer.
    unsigned screenFramebuffer() const;
    // The framebuffer object of a surface (0 for anything else), and its size.
    unsigned surfaceFramebuffer(ImageHandle surface, int& width, int& height) const;
    // Message pumping helpers for back ends: take a new snapshot as current (the old current
    // becomes previous) and reset the cursor request.
    void beginInputFrame();
    InputSnapshot& mutableInput();
    TextInputTable& textInputs();
    // The cursor asked for during the frame that just ended.
    CursorShape requestedCursor() const;
    // Makes the back end's GL context current before GL work (several kits may live at once).
    virtual void makeCurrent() {}
    // Called by present() after the frame has been rasterized (the window blits and swaps).
    virtual void showFrame() {}
    // Whether present() must rasterize (false for the off-screen back end, whose frames are only
    // seen through read-back).
    virtual bool presentsToScreen() const { return true; }

private:
    // Turns the frame's line batches into overlay quads or triangles (before the upload).
    void prepareLineBatches();
    // Composites the back buffer's clear and line batches on the CPU while nothing else has
    // been drawn on it since its clear (before prepareLineBatches); the first other draw on it
    // gets the picture uploaded before it.
    void composeScreenOnCpu();
    // Puts the picture composited on the CPU into the GL back buffer, if it is not there yet.
    void uploadCpuScreen();
    struct Impl;
    std::unique_ptr<Impl> g_;
};

}  // namespace rv
