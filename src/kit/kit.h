// The kit: the one contract every screen, widget and view draws and reads input with.
// A `Kit` is a window (or an off-screen frame, or a test script) with 2D and 3D drawing, fonts,
// images, off-screen surfaces, keyboard and mouse snapshots, text-input boxes, the clipboard and
// dropped files. Back ends: the SDL2/OpenGL window (kit_window.cpp), the EGL off-screen renderer
// (kit_offscreen.cpp) and the scripted back end for tests (kit_scripted.h). This header shows no
// SDL, GL or EGL type. Depends on rv_base (image decoding) and geometry3d.h.
//
// Coordinates: pixels of the drawing area, x right, y down. Points of lines, circles and
// triangles name pixel centres: (i, j) is the middle of pixel (i, j). Boxes, images and the
// top-left corner of text name pixel corners: a solid box (x0, y0, x1, y1) covers pixels x0 … x1 −
// 1 and y0 … y1 − 1. Colours are 8-bit RGBA, alpha 255 opaque; every primitive blends with its
// alpha. Texts are UTF-8. Handles are ints; 0 always means "none" (for fonts: the default font; for
// draw targets: the back buffer).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/geometry3d.h"
#include "base/image_file.h"

namespace rv {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};
constexpr Color rgb(int r, int g, int b) {
    return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255};
}
constexpr Color rgba(int r, int g, int b, int a) {
    return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
}
// The same colour with another alpha.
constexpr Color withAlpha(Color c, int a) {
    return {c.r, c.g, c.b, std::uint8_t(a)};
}

using FontHandle = int;
using ImageHandle = int;
using TextInputHandle = int;
using MeshHandle = int;

// 8-bit RGBA pixels, rows top to bottom (images made in code, icons, read-back).
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

    RgbaImage() = default;
    RgbaImage(int w, int h, Color fill = {0, 0, 0, 0});
    bool empty() const { return width <= 0 || height <= 0; }
    Color at(int x, int y) const;
    void set(int x, int y, Color c);
};

enum class Fill { Outline, Solid };
enum class Aa { Off, On };
enum class BlendMode { Alpha, Additive };

// Keys the program reads. Top-row and keypad digits are distinct keys.
// clang-format off
enum class Key : int {
    Unknown = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadEnter, KeypadPlus, KeypadMinus, KeypadMultiply, KeypadDivide, KeypadPeriod,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Escape, Enter, Space, Tab, Backspace, Delete, Insert,
    Left, Right, Up, Down, Home, End, PageUp, PageDown,
    LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt,
    Minus, Equals, Comma, Period, Slash, Semicolon, Apostrophe, LeftBracket, RightBracket,
    Backslash, Grave,
    Count
};
// clang-format on
constexpr int kKeyCount = static_cast<int>(Key::Count);

enum class MouseButton : int { Left = 0, Right = 1, Middle = 2 };

// The keyboard and mouse as seen at one message pumping. The kit keeps this frame's and the
// previous frame's, so "pressed this frame" is a comparison of the two.
struct InputSnapshot {
    std::array<bool, kKeyCount> keys{};
    int mouseX = 0;
    int mouseY = 0;
    unsigned mouseButtons = 0;  // bit i: MouseButton i held
    int wheel = 0;  // wheel notches since the previous snapshot, positive away from the user
    bool mouseInWindow = false;

    bool key(Key k) const { return keys[static_cast<int>(k)]; }
    bool button(MouseButton b) const { return (mouseButtons >> static_cast<unsigned>(b)) & 1u; }
};

enum class CursorShape { Arrow, Hand, Text, ResizeVertical, ResizeHorizontal, Move, Wait };

enum class PumpResult { Running, Closed };

// A font asked for by face name, pixel size, stroke thickness (4 normal; 6 and more bold) and
// edge (outline) width in pixels. Face names of the original desktop are mapped to installed
// faces: "Consolas" -> the monospace face, "Times New Roman" -> the serif face, "Meiryo UI",
// "Yu Gothic UI", "Meiryo" -> the Japanese face; a name ending in " Bold" asks for bold.
// `size` is the height of a text line: the face is scaled so that ascender + descender = size.
struct FontSpec {
    std::string face = "Consolas";
    int size = 16;
    int thickness = 4;
    int edgeSize = 0;
};

// A single-line text-input box. `maxChars` counts characters; `singleByteOnly` takes only ASCII;
// `numericOnly` only digits, sign, point and exponent letters; `escCancels` lets ESC end the box
// with state Cancelled.
struct TextInputSpec {
    int maxChars = 400;
    bool singleByteOnly = false;
    bool numericOnly = false;
    bool escCancels = false;
};
enum class TextInputState { Editing, Entered, Cancelled };
struct TextInputColors {
    Color text = rgb(0, 0, 0);
    Color background = rgb(255, 255, 255);
    Color caret = rgb(0, 0, 0);
    Color selectionBackground = rgb(0, 120, 215);
    Color selectionText = rgb(255, 255, 255);
    Color frame = rgb(160, 160, 160);
};

// One vertex of a 3D triangle list: position, normal, diffuse colour (its alpha is the vertex's
// opacity), specular colour and texture coordinates (used when a texture is given).
struct Vertex3D {
    Vec3f position;
    Vec3f normal;
    Color diffuse = rgb(255, 255, 255);
    Color specular = rgba(0, 0, 0, 0);
    float u = 0, v = 0;
};

// One point light: position, range (no light beyond it), attenuation 1 / (a0 + a1 d + a2 d²),
// and its diffuse, specular and ambient colours.
struct PointLight {
    Vec3f position;
    float range = 2000.0f;
    float attenuation0 = 1.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    Color diffuse = rgb(255, 255, 255);
    Color specular = rgb(255, 255, 255);
    Color ambient = rgb(84, 84, 84);
};

// Settings of the window back end.
struct WindowOptions {
    std::string title = "Rheovantic+";
    int width = 640;  // drawing size; the window starts at this client size
    int height = 320;
    bool resizable = true;  // the user may resize; the drawing is scaled into the window
    Color background = rgb(0, 0, 0);
    bool softwareRendering = false;  // force Mesa's software rasterizer
};

class Kit {
public:
    virtual ~Kit() = default;

    // --- Frame, messages, time -------------------------------------------------------------
    // Shows the back buffer in the window. Draws are recorded and rasterized only when their
    // result is needed: on present in the window back end, on read-back (readPixels, saveJpeg,
    // copyToImage) in every back end; clearing the back buffer drops what nobody saw. The
    // off-screen back end shows nothing, so its present costs nothing.
    virtual void present() = 0;
    // Fills the whole current draw target (back buffer or surface, whatever the clip) with the
    // background colour and clears its depth.
    virtual void clear() = 0;
    virtual void setBackgroundColor(Color c) = 0;
    // Handles window events and takes the next input snapshot. Closed once the window is gone
    // (the scripted back end: once its script has run out).
    virtual PumpResult pumpMessages() = 0;
    // The kit's millisecond clock (the scripted back end runs a virtual clock).
    virtual std::int64_t nowMs() = 0;
    virtual void waitMs(int ms) = 0;

    // --- Window ----------------------------------------------------------------------------
    virtual void setWindowTitle(std::string_view title) = 0;
    // The drawing size (the graphics mode); the window client size follows it.
    virtual void setDrawSize(int width, int height) = 0;
    virtual int drawWidth() const = 0;
    virtual int drawHeight() const = 0;
    virtual void windowPosition(int& x, int& y) const = 0;
    virtual void setWindowPosition(int x, int y) = 0;
    virtual void setWindowIcon(const RgbaImage& icon) = 0;
    virtual void setResizable(bool resizable) = 0;
    // A band of `height` pixels above the drawing, showing the top rows of `surface` (the menu
    // bar): the window grows by the band, the drawing keeps its size and coordinates, and the
    // pointer over the band has negative y. Surface 0 removes the band. False when the back end
    // has no window to put it in (the caller then draws over the drawing instead).
    virtual bool setTopBand(ImageHandle surface, int height) {
        (void)surface;
        (void)height;
        return false;
    }

    // --- Input -----------------------------------------------------------------------------
    virtual const InputSnapshot& input() const = 0;
    virtual const InputSnapshot& previousInput() const = 0;
    bool keyDown(Key k) const { return input().key(k); }
    bool keyPressed(Key k) const { return input().key(k) && !previousInput().key(k); }
    bool keyReleased(Key k) const { return !input().key(k) && previousInput().key(k); }
    bool anyKeyDown() const;
    bool mouseDown(MouseButton b) const { return input().button(b); }
    bool mousePressed(MouseButton b) const {
        return input().button(b) && !previousInput().button(b);
    }
    bool mouseReleased(MouseButton b) const {
        return !input().button(b) && previousInput().button(b);
    }
    int mouseX() const { return input().mouseX; }
    int mouseY() const { return input().mouseY; }
    int wheel() const { return input().wheel; }
    // The cursor shape for this frame; it falls back to the arrow at the next message pumping
    // unless set again, so hover code sets it every frame it applies.
    virtual void setCursor(CursorShape shape) = 0;
    virtual CursorShape cursor() const = 0;

    // --- Clipboard and dropped files -------------------------------------------------------
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(std::string_view text) = 0;
    virtual void setFileDropEnabled(bool enabled) = 0;
    // Paths dropped on the window since the last call (the list is emptied).
    virtual std::vector<std::string> takeDroppedFiles() = 0;

    // --- Text-input boxes ------------------------------------------------------------------
    virtual TextInputHandle createTextInput(const TextInputSpec& options) = 0;
    virtual void deleteTextInput(TextInputHandle h) = 0;
    // Makes a box the one that receives typed text (0: none). Activating resets its state to
    // Editing and puts the caret at the end.
    virtual void setActiveTextInput(TextInputHandle h) = 0;
    virtual TextInputHandle activeTextInput() const = 0;
    virtual TextInputState textInputState(TextInputHandle h) const = 0;
    virtual std::string textInputText(TextInputHandle h) const = 0;
    virtual void setTextInputText(TextInputHandle h, std::string_view text) = 0;
    // Caret and selection in characters (not bytes); the selection runs from anchor to caret.
    virtual int textInputCaret(TextInputHandle h) const = 0;
    virtual void setTextInputCaret(TextInputHandle h, int charIndex) = 0;
    virtual void textInputSelection(TextInputHandle h, int& anchor, int& caret) const = 0;
    virtual void setTextInputSelection(TextInputHandle h, int anchor, int caret) = 0;
    virtual void setTextInputFont(TextInputHandle h, FontHandle font) = 0;
    virtual void setTextInputColors(const TextInputColors& colors) = 0;
    // Draws the box's text clipped to (x, y, w, h), scrolled to keep the caret in view, with the
    // selection and (when active) the caret.
    virtual void drawTextInput(TextInputHandle box, int x, int y, int w, int h) = 0;

    // --- 2D drawing ------------------------------------------------------------------------
    virtual void setBlendMode(BlendMode mode) = 0;
    // Limits drawing to [x0, x1) x [y0, y1) of the current target; resetClip draws everywhere.
    virtual void setClip(int x0, int y0, int x1, int y1) = 0;
    virtual void resetClip() = 0;
    // A line from (x0, y0) to (x1, y1) of the given thickness, flat ends (Aa::On: smooth edges).
    // Lines and outlines thinner than one pixel are drawn one pixel wide.
    virtual void drawLine(float x0, float y0, float x1, float y1, Color c, float thickness = 1.0f,
                          Aa aa = Aa::Off) = 0;
    // Solid: fills pixels x0 … x1 − 1, y0 … y1 − 1. Outline with Aa::Off: a band of the
    // thickness along the inside of those pixels; with Aa::On: a smooth band of the thickness
    // centred on the lines joining the corner points (as four smooth lines would be).
    virtual void drawBox(float x0, float y0, float x1, float y1, Color c, Fill fill,
                         float thickness = 1.0f, Aa aa = Aa::Off) = 0;
    // A box with corners rounded by the radius (always smooth-edged): solid it fills the box's
    // pixels less the corners; the outline is a band of the thickness along the inside.
    virtual void drawRoundBox(float x0, float y0, float x1, float y1, float radius, Color c,
                              Fill fill, float thickness = 1.0f) = 0;
    // A circle of the given segment count (0: chosen from the radius, and with Aa::On drawn
    // truly round: within a small fraction of a pixel of that polygon, at the cost of one quad).
    // The outline is centred on the radius.
    virtual void drawCircle(float cx, float cy, float r, Color c, Fill fill, float thickness = 1.0f,
                            int segments = 0, Aa aa = Aa::Off) = 0;
    virtual void drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color c,
                              Fill fill, Aa aa = Aa::Off) = 0;

    // --- Fonts and text --------------------------------------------------------------------
    virtual FontHandle createFont(const FontSpec& request) = 0;
    virtual void deleteFont(FontHandle f) = 0;
    // The font used for handle 0.
    virtual void setDefaultFont(const FontSpec& request) = 0;
    virtual int fontSize(FontHandle f) const = 0;
    // Whether the face (after the mapping above) is installed.
    virtual bool fontFaceInstalled(std::string_view face) const = 0;
    // Advance width of the text in whole pixels (the sum of its characters' advances).
    virtual int textWidth(std::string_view text, FontHandle f = 0) = 0;
    // The character boundary of the text nearest to x pixels from its start (0 … character
    // count): where a click puts the caret.
    int caretIndexAt(std::string_view text, FontHandle f, int x);
    // Draws the text with its line's top-left at (x, y); with the font's edge size > 0 and an
    // edge colour of non-zero alpha, each glyph gets an outline in that colour.
    virtual void drawText(float x, float y, std::string_view text, Color c, FontHandle f = 0,
                          Color edge = rgba(0, 0, 0, 0)) = 0;

    // --- Images and off-screen surfaces ----------------------------------------------------
    // Loads an image file (BMP, PNG, JPEG); 0 when it cannot be read.
    virtual ImageHandle loadImage(const std::string& path) = 0;
    virtual ImageHandle createImage(const RgbaImage& pixels) = 0;
    // An image holding a copy of the rectangle (x, y, w, h) of another (tiles of a sheet).
    virtual ImageHandle createSubImage(ImageHandle source, int x, int y, int w, int h) = 0;
    // An image that can be a draw target, cleared to transparent black.
    virtual ImageHandle createSurface(int width, int height) = 0;
    virtual void deleteImage(ImageHandle image) = 0;
    // Size of an image (0 x 0 for an unknown handle).
    virtual void imageSize(ImageHandle image, int& width, int& height) const = 0;
    // Where drawing goes: a surface, or 0 for the back buffer.
    virtual void setDrawTarget(ImageHandle surface) = 0;
    virtual ImageHandle drawTarget() const = 0;
    // Replaces an image's pixels (same size).
    virtual void updateImage(ImageHandle image, const RgbaImage& pixels) = 0;
    virtual void drawImage(float x, float y, ImageHandle image, int alpha = 255) = 0;
    virtual void drawImageStretched(float x0, float y0, float x1, float y1, ImageHandle image,
                                    int alpha = 255) = 0;
    // Centred at (cx, cy), scaled, turned clockwise by the angle (radians).
    virtual void drawImageRotated(float cx, float cy, float scale, float angle, ImageHandle image,
                                  int alpha = 255) = 0;
    // The rectangle (sx, sy, w, h) of an image drawn at (x, y).
    virtual void drawImageRegion(float x, float y, int sx, int sy, int w, int h, ImageHandle image,
                                 int alpha = 255) = 0;
    // Copies the rectangle [x0, x1) x [y0, y1) of the current target into an image at (0, 0).
    virtual void copyToImage(int x0, int y0, int x1, int y1, ImageHandle image) = 0;
    // A grid of nx x ny coloured cells (colours row by row from the top, nx to a row): cell
    // (i, j) fills [x0 + i cellWidth, x0 + (i + 1) cellWidth) x [y0 + j cellHeight, …), the same
    // pixels a box per cell would; drawn as one image, so a big quantity map costs little.
    virtual void drawCellGrid(float x0, float y0, float cellWidth, float cellHeight, int nx, int ny,
                              const Color* colors) = 0;

    // --- Read-back and JPEG ----------------------------------------------------------------
    // Pixels of the rectangle (x, y, w, h) of the current target, top row first.
    virtual RgbImage readPixels(int x, int y, int w, int h) = 0;
    // Saves [x0, x1) x [y0, y1) of the current target as a JPEG of the quality (1 … 100),
    // whole or not at all. False when it could not be written.
    virtual bool saveJpeg(const std::string& path, int x0, int y0, int x1, int y1, int quality) = 0;

    // --- 3D --------------------------------------------------------------------------------
    virtual void setDepthTest(bool on) = 0;
    virtual void setDepthWrite(bool on) = 0;
    // Lighting is computed per vertex: ambient + diffuse · max(n·l, 0) + specular (power 20),
    // the light's part attenuated; with lighting off a vertex shows its diffuse colour.
    virtual void setLighting(bool on) = 0;
    virtual void setCamera(Vec3f position, Vec3f target, Vec3f up) = 0;
    // Perspective with the vertical field of view in radians.
    virtual void setPerspective(float fovRadians) = 0;
    virtual void setClipRange(float nearPlane, float farPlane) = 0;
    // The camera as set (its screen size is the current draw target's).
    virtual Camera3D camera() const = 0;
    virtual void setPointLight(const PointLight& light) = 0;
    virtual void setLightPosition(Vec3f position) = 0;
    Vec3f worldToScreen(Vec3f world) const { return rv::worldToScreen(camera(), world); }
    Vec3f screenToWorld(Vec3f screen) const { return rv::screenToWorld(camera(), screen); }

    virtual void drawLine3D(Vec3f a, Vec3f b, Color c) = 0;
    // Triangle list (3 vertices a triangle), lit when lighting is on; texture 0 for none.
    virtual void drawTriangles3D(const Vertex3D* vertices, int count, ImageHandle texture = 0) = 0;
    virtual void drawIndexedTriangles3D(const Vertex3D* vertices, int vertexCount,
                                        const std::uint32_t* indices, int indexCount,
                                        ImageHandle texture = 0) = 0;
    // Triangle meshes kept by the kit, for surfaces drawn every frame unchanged: a frame that
    // draws a mesh copies nothing (triangle lists are copied into the frame's record).
    virtual MeshHandle createMesh(const Vertex3D* vertices, int vertexCount,
                                  const std::uint32_t* indices, int indexCount) = 0;
    virtual void deleteMesh(MeshHandle mesh) = 0;
    virtual void drawMesh(MeshHandle mesh, ImageHandle texture = 0) = 0;
    // Primitives with diffuse and specular colours; `divisions` sets how finely the round ones
    // are cut. Outline draws the edges as 3D lines.
    virtual void drawSphere3D(Vec3f centre, float radius, int divisions, Color diffuse,
                              Color specular, Fill fill) = 0;
    // Cone with its tip at `top` and a base of the radius around `bottom`.
    virtual void drawCone3D(Vec3f top, Vec3f bottom, float radius, int divisions, Color diffuse,
                            Color specular, Fill fill) = 0;
    virtual void drawCapsule3D(Vec3f a, Vec3f b, float radius, int divisions, Color diffuse,
                               Color specular, Fill fill) = 0;
    // Axis-aligned box between two opposite corners.
    virtual void drawCube3D(Vec3f a, Vec3f b, Color diffuse, Color specular, Fill fill) = 0;
};

// The window back end (SDL2, OpenGL 3.3). Null with a reason when no window can be made.
std::unique_ptr<Kit> createWindowKit(const WindowOptions& options, std::string* error = nullptr);
// The off-screen back end (EGL without a display server). Null with a reason when EGL or
// OpenGL 3.3 is not available. It has no input of its own (the snapshots stay empty; see
// kit_scripted.h for scripted input) and pumpMessages always reports Running.
std::unique_ptr<Kit> createOffscreenKit(int width, int height, std::string* error = nullptr);

// The kit the program draws with, for code that does not get one passed (set once at start).
Kit* currentKit();
void setCurrentKit(Kit* kit);

}  // namespace rv
