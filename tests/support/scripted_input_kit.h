// A kit that draws through another kit (the real window, say) but reads its input from a
// script of frames, on a virtual clock: screens run on a real window with input a test chooses.
// Every drawing, font, image and text-input call goes to the inner kit; typed text and dropped
// files of the frames are not played. Test support only.
#pragma once

#include <memory>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_scripted.h"

namespace rv::test {

// Takes over input, pumping, time and dropped files; the other overrides hand their arguments to
// inner_ unchanged and return its answer. A caller draws one frame from input() and nowMs(), then
// calls pumpMessages() to reach the next, until that returns Closed. A pure virtual added to Kit
// stops this class from being instantiated until it is forwarded here, but a virtual with a body
// would compile and quietly run Kit's own version instead of the inner kit's, so it needs a
// forward as well.
class ScriptedInputKit : public Kit {
public:
    // Stores a pointer to inner without owning it, so inner has to outlive this object.
    ScriptedInputKit(Kit& inner, std::vector<InputFrame> frames)
        : inner_(&inner), frames_(std::move(frames)) {
        // Frame 0 is current before the first pump, so a loop that updates first and pumps
        // afterwards sees it. It is read from frames_ because the parameter has been moved from by
        // now. An empty script leaves the default-constructed snapshot in place.
        if (!frames_.empty()) current_ = snapshotOf(frames_[0]);
    }
    // The reference is to the member that pumpMessages() overwrites, so a caller that keeps it
    // across a pump sees the new frame and needs a copy to remember the old one.
    const InputSnapshot& input() const override { return current_; }
    // Until the first pump that returns Running this is a default-constructed snapshot, not a copy
    // of frame 0.
    const InputSnapshot& previousInput() const override { return previous_; }
    // The inner kit pumps its window; the script moves one frame on (Closed once it has run out).
    PumpResult pumpMessages() override {
        // The inner kit is pumped first and on each call, so its window goes on handling messages,
        // and closing it ends the run early with the script and the clock left where they are.
        if (inner_->pumpMessages() == PumpResult::Closed) return PumpResult::Closed;
        // The last frame has no successor, so the pump after it returns Closed and leaves that
        // frame current. Three frames give two Running results, then Closed. The cast keeps the
        // comparison signed; an empty script closes at once, since 0 + 1 >= 0.
        if (index_ + 1 >= int(frames_.size())) return PumpResult::Closed;
        // Adds the duration of the frame being left, so it has to come before the index moves.
        // With durations of 10, 20 and 30 ms the frames start at 0, 10 and 30 ms, and the final 30
        // is not added.
        clockMs_ += frames_[index_].durationMs;
        ++index_;
        // Saved before current_ is replaced; in the other order both snapshots would be equal and
        // a press or release could not be told from a button that is simply held.
        previous_ = current_;
        current_ = snapshotOf(frames_[index_]);
        return PumpResult::Running;
    }
    std::int64_t nowMs() override { return clockMs_; }
    // Moves the clock without sleeping and without changing the frame. The wait comes on top of
    // the frame's duration: waiting 5 ms in a 16 ms frame makes the next frame start 21 ms after
    // this one.
    void waitMs(int ms) override { clockMs_ += ms; }
    // setFileDropEnabled() still reaches the inner kit, but files dropped there are not fetched
    // through this class.
    std::vector<std::string> takeDroppedFiles() override { return {}; }
    // Counts the pumps that returned Running, which is also the index of the current frame: a
    // script of three frames played to its end gives 2.
    int framesPumped() const { return index_; }

    void present() override { inner_->present(); }
    void clear() override { inner_->clear(); }
    void setBackgroundColor(Color c) override { inner_->setBackgroundColor(c); }
    void setWindowTitle(std::string_view title) override { inner_->setWindowTitle(title); }
    // Scripted mouse positions are not rescaled when the size changes, so a script has to be
    // written for the size its screen ends up with.
    void setDrawSize(int width, int height) override { inner_->setDrawSize(width, height); }
    int drawWidth() const override { return inner_->drawWidth(); }
    int drawHeight() const override { return inner_->drawHeight(); }
    void windowPosition(int& x, int& y) const override { inner_->windowPosition(x, y); }
    void setWindowPosition(int x, int y) override { inner_->setWindowPosition(x, y); }
    void setWindowIcon(const RgbaImage& icon) override { inner_->setWindowIcon(icon); }
    void setResizable(bool resizable) override { inner_->setResizable(resizable); }
    void setCursor(CursorShape shape) override { inner_->setCursor(shape); }
    CursorShape cursor() const override { return inner_->cursor(); }
    std::string clipboardText() override { return inner_->clipboardText(); }
    void setClipboardText(std::string_view text) override { inner_->setClipboardText(text); }
    void setFileDropEnabled(bool enabled) override { inner_->setFileDropEnabled(enabled); }
    // Handles come from the inner kit and go back to it unchanged, so one made here also works on
    // the inner kit directly. Scripted keys are not passed along; they reach a text box only if
    // the code under test reads input() and calls the setters itself.
    TextInputHandle createTextInput(const TextInputSpec& options) override {
        return inner_->createTextInput(options);
    }
    void deleteTextInput(TextInputHandle h) override { inner_->deleteTextInput(h); }
    void setActiveTextInput(TextInputHandle h) override { inner_->setActiveTextInput(h); }
    TextInputHandle activeTextInput() const override { return inner_->activeTextInput(); }
    TextInputState textInputState(TextInputHandle h) const override {
        return inner_->textInputState(h);
    }
    std::string textInputText(TextInputHandle h) const override { return inner_->textInputText(h); }
    void setTextInputText(TextInputHandle h, std::string_view text) override {
        inner_->setTextInputText(h, text);
    }
    int textInputCaret(TextInputHandle h) const override { return inner_->textInputCaret(h); }
    void setTextInputCaret(TextInputHandle h, int charIndex) override {
        inner_->setTextInputCaret(h, charIndex);
    }
    void textInputSelection(TextInputHandle h, int& anchor, int& caret) const override {
        inner_->textInputSelection(h, anchor, caret);
    }
    void setTextInputSelection(TextInputHandle h, int anchor, int caret) override {
        inner_->setTextInputSelection(h, anchor, caret);
    }
    void setTextInputFont(TextInputHandle h, FontHandle font) override {
        inner_->setTextInputFont(h, font);
    }
    void setTextInputColors(const TextInputColors& colors) override {
        inner_->setTextInputColors(colors);
    }
    void drawTextInput(TextInputHandle box, int x, int y, int w, int h) override {
        inner_->drawTextInput(box, x, y, w, h);
    }
    // Blend mode, clip and the other drawing settings are held by the inner kit alone and outlast
    // this object, so a test that goes on using the inner kit has to restore what it needs.
    void setBlendMode(BlendMode mode) override { inner_->setBlendMode(mode); }
    void setClip(int x0, int y0, int x1, int y1) override { inner_->setClip(x0, y0, x1, y1); }
    void resetClip() override { inner_->resetClip(); }
    // Overrides do not inherit default arguments, so a call through this class has to spell out
    // every argument; a call through a Kit reference can use whatever defaults Kit declares.
    void drawLine(float x0, float y0, float x1, float y1, Color c, float thickness,
                  Aa aa) override {
        inner_->drawLine(x0, y0, x1, y1, c, thickness, aa);
    }
    void drawBox(float x0, float y0, float x1, float y1, Color c, Fill fill, float thickness,
                 Aa aa) override {
        inner_->drawBox(x0, y0, x1, y1, c, fill, thickness, aa);
    }
    void drawRoundBox(float x0, float y0, float x1, float y1, float radius, Color c, Fill fill,
                      float thickness) override {
        inner_->drawRoundBox(x0, y0, x1, y1, radius, c, fill, thickness);
    }
    void drawCircle(float cx, float cy, float r, Color c, Fill fill, float thickness, int segments,
                    Aa aa) override {
        inner_->drawCircle(cx, cy, r, c, fill, thickness, segments, aa);
    }
    void drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color c,
                      Fill fill, Aa aa) override {
        inner_->drawTriangle(x0, y0, x1, y1, x2, y2, c, fill, aa);
    }
    // Fonts, images and meshes made through this class are not tracked here, and destroying it
    // deletes none of them; the caller pairs each create with its delete.
    FontHandle createFont(const FontSpec& request) override { return inner_->createFont(request); }
    void deleteFont(FontHandle f) override { inner_->deleteFont(f); }
    void setDefaultFont(const FontSpec& request) override { inner_->setDefaultFont(request); }
    int fontSize(FontHandle f) const override { return inner_->fontSize(f); }
    bool fontFaceInstalled(std::string_view face) const override {
        return inner_->fontFaceInstalled(face);
    }
    int textWidth(std::string_view text, FontHandle f) override {
        return inner_->textWidth(text, f);
    }
    void drawText(float x, float y, std::string_view text, Color c, FontHandle f,
                  Color edge) override {
        inner_->drawText(x, y, text, c, f, edge);
    }
    ImageHandle loadImage(const std::string& path) override { return inner_->loadImage(path); }
    ImageHandle createImage(const RgbaImage& pixels) override {
        return inner_->createImage(pixels);
    }
    ImageHandle createSubImage(ImageHandle source, int x, int y, int w, int h) override {
        return inner_->createSubImage(source, x, y, w, h);
    }
    ImageHandle createSurface(int width, int height) override {
        return inner_->createSurface(width, height);
    }
    void deleteImage(ImageHandle image) override { inner_->deleteImage(image); }
    void imageSize(ImageHandle image, int& width, int& height) const override {
        inner_->imageSize(image, width, height);
    }
    void setDrawTarget(ImageHandle surface) override { inner_->setDrawTarget(surface); }
    ImageHandle drawTarget() const override { return inner_->drawTarget(); }
    void updateImage(ImageHandle image, const RgbaImage& pixels) override {
        inner_->updateImage(image, pixels);
    }
    void drawImage(float x, float y, ImageHandle image, int alpha) override {
        inner_->drawImage(x, y, image, alpha);
    }
    void drawImageStretched(float x0, float y0, float x1, float y1, ImageHandle image,
                            int alpha) override {
        inner_->drawImageStretched(x0, y0, x1, y1, image, alpha);
    }
    void drawImageRotated(float cx, float cy, float scale, float angle, ImageHandle image,
                          int alpha) override {
        inner_->drawImageRotated(cx, cy, scale, angle, image, alpha);
    }
    void drawImageRegion(float x, float y, int sx, int sy, int w, int h, ImageHandle image,
                         int alpha) override {
        inner_->drawImageRegion(x, y, sx, sy, w, h, image, alpha);
    }
    void copyToImage(int x0, int y0, int x1, int y1, ImageHandle image) override {
        inner_->copyToImage(x0, y0, x1, y1, image);
    }
    void drawCellGrid(float x0, float y0, float cellWidth, float cellHeight, int nx, int ny,
                      const Color* colors) override {
        inner_->drawCellGrid(x0, y0, cellWidth, cellHeight, nx, ny, colors);
    }
    // Reads back from the inner kit, where the forwarded drawing went, so a test can check the
    // picture that its scripted input led to.
    RgbImage readPixels(int x, int y, int w, int h) override {
        return inner_->readPixels(x, y, w, h);
    }
    bool saveJpeg(const std::string& path, int x0, int y0, int x1, int y1, int quality) override {
        return inner_->saveJpeg(path, x0, y0, x1, y1, quality);
    }
    void setDepthTest(bool on) override { inner_->setDepthTest(on); }
    void setDepthWrite(bool on) override { inner_->setDepthWrite(on); }
    void setLighting(bool on) override { inner_->setLighting(on); }
    void setCamera(Vec3f position, Vec3f target, Vec3f up) override {
        inner_->setCamera(position, target, up);
    }
    void setPerspective(float fovRadians) override { inner_->setPerspective(fovRadians); }
    void setClipRange(float nearPlane, float farPlane) override {
        inner_->setClipRange(nearPlane, farPlane);
    }
    Camera3D camera() const override { return inner_->camera(); }
    void setPointLight(const PointLight& light) override { inner_->setPointLight(light); }
    void setLightPosition(Vec3f position) override { inner_->setLightPosition(position); }
    void drawLine3D(Vec3f a, Vec3f b, Color c) override { inner_->drawLine3D(a, b, c); }
    void drawTriangles3D(const Vertex3D* vertices, int count, ImageHandle texture) override {
        inner_->drawTriangles3D(vertices, count, texture);
    }
    // The arrays go on as bare pointers, with no copy and no check here, so each count has to
    // match its array.
    void drawIndexedTriangles3D(const Vertex3D* vertices, int vertexCount,
                                const std::uint32_t* indices, int indexCount,
                                ImageHandle texture) override {
        inner_->drawIndexedTriangles3D(vertices, vertexCount, indices, indexCount, texture);
    }
    MeshHandle createMesh(const Vertex3D* vertices, int vertexCount, const std::uint32_t* indices,
                          int indexCount) override {
        return inner_->createMesh(vertices, vertexCount, indices, indexCount);
    }
    void deleteMesh(MeshHandle mesh) override { inner_->deleteMesh(mesh); }
    void drawMesh(MeshHandle mesh, ImageHandle texture) override {
        inner_->drawMesh(mesh, texture);
    }
    void drawSphere3D(Vec3f centre, float radius, int divisions, Color diffuse, Color specular,
                      Fill fill) override {
        inner_->drawSphere3D(centre, radius, divisions, diffuse, specular, fill);
    }
    void drawCone3D(Vec3f top, Vec3f bottom, float radius, int divisions, Color diffuse,
                    Color specular, Fill fill) override {
        inner_->drawCone3D(top, bottom, radius, divisions, diffuse, specular, fill);
    }
    void drawCapsule3D(Vec3f a, Vec3f b, float radius, int divisions, Color diffuse, Color specular,
                       Fill fill) override {
        inner_->drawCapsule3D(a, b, radius, divisions, diffuse, specular, fill);
    }
    void drawCube3D(Vec3f a, Vec3f b, Color diffuse, Color specular, Fill fill) override {
        inner_->drawCube3D(a, b, diffuse, specular, fill);
    }

private:
    // Starts from a fresh snapshot, so nothing held in one frame carries over: a key that stays
    // down for three frames has to be listed in all three. The duration is left out because
    // pumpMessages() reads it from the frame itself.
    static InputSnapshot snapshotOf(const InputFrame& f) {
        InputSnapshot s;
        // The key's enum value is the index into the table, so it has to lie within the size of
        // keys.
        for (Key k : f.keys) s.keys[static_cast<int>(k)] = true;
        s.mouseX = f.mouseX;
        s.mouseY = f.mouseY;
        s.mouseButtons = f.buttons;
        // The wheel value belongs to its own frame and is not summed: 1 in two successive frames
        // is reported as 1 each time, not as 2.
        s.wheel = f.wheel;
        s.mouseInWindow = f.mouseInWindow;
        return s;
    }
    Kit* inner_;
    std::vector<InputFrame> frames_;
    // Stays at 0 for an empty script and otherwise within frames_, because pumpMessages() checks
    // for a next frame before raising it.
    int index_ = 0;
    // Frame durations left behind plus waits. No real clock is read, so the same script and the
    // same calls give the same times in each run.
    std::int64_t clockMs_ = 0;
    InputSnapshot current_, previous_;
};

}  // namespace rv::test
