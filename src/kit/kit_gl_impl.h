// Internal state of the OpenGL renderer, shared by kit_gl.cpp (set-up, frames, flush),
// kit_gl_2d.cpp (2D, text, images) and kit_gl_3d.cpp: textures, recorded commands and GlKit's
// private state. Only those files include it.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kit/kit_fonts.h"
#include "kit/kit_gl.h"
#include "kit/kit_overlay.h"
#include "kit/kit_shapes.h"

namespace rv {
namespace glkit {

constexpr int kAtlasSize = 2048;

// A GL texture, with a framebuffer and depth buffer when it is a draw target. Rows are stored
// bottom-up when it was drawn into by GL, top-down when uploaded from memory.
struct Texture {
    GLuint tex = 0;
    GLuint fbo = 0;
    GLuint depth = 0;
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    // A 3D draw may have written the depth buffer since it was last cleared.
    bool depthDirty = false;
    ~Texture() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (depth) glDeleteRenderbuffers(1, &depth);
        if (tex) glDeleteTextures(1, &tex);
    }
};
using TexturePtr = std::shared_ptr<Texture>;

struct Image {
    TexturePtr texture;
    int x = 0, y = 0, width = 0, height = 0;  // region of the texture
    bool surface = false;
};

struct Mesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    int indexCount = 0;
    ~Mesh() {
        if (vao) glDeleteVertexArrays(1, &vao);
        if (vbo) glDeleteBuffers(1, &vbo);
        if (ibo) glDeleteBuffers(1, &ibo);
    }
};
using MeshPtr = std::shared_ptr<Mesh>;

struct Clip {
    bool on = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Clip& o) const {
        return on == o.on && (!on || (x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1));
    }
};

struct State3D {
    Camera3D camera;
    PointLight light;
    bool lighting = true;
    bool depthTest = false;
    bool depthWrite = false;
};

// Triangles3D: indexed triangles (indices into the frame's 3D vertices); TriangleList3D and
// Lines3D: the frame's 3D vertices as they stand, three or two a primitive. LineBatch: smooth
// 2D lines of the frame's line overlay, drawn as an overlay quad or as triangles (decided when
// the frame is rasterized).
// ScreenFromCpu: the back buffer's picture, composited on the CPU so far, goes up to GL before
// the first GL draw on top of it.
enum class CmdType {
    Draw2D,
    Triangles3D,
    TriangleList3D,
    Lines3D,
    Mesh3D,
    Clear,
    Upload,
    LineBatch,
    ScreenFromCpu
};

struct Command {
    CmdType type = CmdType::Draw2D;
    ImageHandle target = 0;
    TexturePtr targetTexture;  // null for the back buffer
    TexturePtr texture;        // 2D/3D source texture (null: none)
    MeshPtr mesh;
    BlendMode blend = BlendMode::Alpha;
    bool opaque = false;  // 2D: every fragment is fully opaque, so alpha blending is skipped
    Clip clip;
    int state3d = -1;
    std::size_t first = 0;  // index (2D, Triangles3D) or vertex (TriangleList3D, Lines3D) offset
    std::size_t count = 0;
    Color color;                        // Clear
    bool depthOnly = false;             // Clear: of depth and stencil only
    std::shared_ptr<RgbaImage> pixels;  // Upload
    int ux = 0, uy = 0;                 // Upload position in the texture
    std::size_t lineFirst = 0, lineCount = 0;  // LineBatch: lines of the overlay
};

// Smooth line batches of at least this many lines go through the overlay (where it is used),
// when they are also dense enough: a pixel of the overlay's rectangle (upload and quad) costs
// about 1/kOverlayPixelsPerLine of a line drawn as triangles by a software rasterizer.
constexpr std::size_t kOverlayMinLines = 48;
constexpr double kOverlayPixelsPerLine = 400.0;

struct AtlasGlyph {
    std::uint16_t u0, v0, u1, v1;
    int width, height, left, top;
};

inline std::uint64_t glyphKey(int font, const GlyphRef& g, int edge) {
    return (std::uint64_t(std::uint32_t(font)) << 44) ^
           (std::uint64_t(std::uint32_t(g.face)) << 36) ^ (std::uint64_t(edge & 0xFF) << 28) ^
           std::uint64_t(g.index);
}

TexturePtr makeTexture(int w, int h, GLenum internal, GLenum format, const void* data,
                       GLenum filter);
// Gives a texture a framebuffer and depth buffer so that it can be drawn into.
bool attachFramebuffer(Texture& t);
void setupVertex2D();
void setupVertex3D();
bool createScreen(GLuint& fbo, GLuint& color, GLuint& depth, int w, int h);
void destroyScreen(GLuint& fbo, GLuint& color, GLuint& depth);
inline std::uint16_t unorm16(float v) {
    return static_cast<std::uint16_t>((v < 0 ? 0 : v > 1 ? 1 : v) * 65535.0f + 0.5f);
}

}  // namespace glkit

using namespace glkit;

struct GlKit::Impl {
    bool ready = false;
    int width = 0, height = 0;
    Color background = rgb(0, 0, 0);

    GLuint program2d = 0, program2dPlain = 0, program3d = 0;
    GLint u2dTarget = -1, u2dTexture = -1, u2dPlainTarget = -1;
    GLint u3dViewProj = -1, u3dLighting = -1, u3dLightPos = -1, u3dEye = -1, u3dRange = -1,
          u3dAtt = -1, u3dLightDiffuse = -1, u3dLightSpecular = -1, u3dLightAmbient = -1,
          u3dTextured = -1, u3dTexture = -1;
    GLuint vao2d = 0, vbo2d = 0, ibo2d = 0;
    GLuint vao3d = 0, vbo3d = 0, ibo3d = 0;
    std::size_t vbo2dBytes = 0, ibo2dBytes = 0, vbo3dBytes = 0, ibo3dBytes = 0;
    // Textures of cell grids, reused once no recorded draw holds them.
    std::vector<TexturePtr> gridTextures;
    GLuint screenFbo = 0, screenColor = 0, screenDepth = 0;
    // As Texture::depthDirty for the back buffer; a new one holds undefined depth.
    bool screenDepthDirty = true;

    // Glyph atlas: 8-bit coverage, drawn white with the coverage as alpha; the top-left 4 x 4
    // texels are opaque white for untextured fills.
    TexturePtr atlas;
    std::vector<std::uint8_t> atlasPixels;
    int shelfX = 4, shelfY = 0, shelfHeight = 4;
    int dirtyY0 = kAtlasSize, dirtyY1 = 0;
    std::unordered_map<std::uint64_t, AtlasGlyph> glyphs;

    FontEngine fonts;
    int defaultFont = -1;
    std::map<ImageHandle, Image> images;
    ImageHandle nextImage = 1;
    std::map<MeshHandle, MeshPtr> meshes;
    MeshHandle nextMesh = 1;

    // Current state.
    ImageHandle target = 0;
    BlendMode blend = BlendMode::Alpha;
    Clip clip;
    State3D state3d;
    bool state3dDirty = true;

    // Recorded work.
    std::vector<Command> commands;
    Geometry2D g2d;
    std::vector<Vertex3D> v3d;
    std::vector<std::uint32_t> i3d;  // indexed 3D triangles, into v3d
    std::vector<State3D> states;

    // Smooth 2D lines recorded for the CPU overlay, the overlay textures (one per batch of a
    // frame, reused from frame to frame), how batches are drawn and the overlay's threads.
    LineOverlay overlay;
    std::vector<TexturePtr> overlayTextures;
    GlKit::LineBatching lineBatching = GlKit::LineBatching::Automatic;
    bool softwareRaster = false;
    int overlayThreads = 1;
    std::unique_ptr<TaskTeam> overlayTeam;  // made at the first batch that needs it
    std::vector<std::uint32_t> orderedIndices;  // scratch of prepareLineBatches
    TaskTeam* team() {
        if (!overlayTeam && overlayThreads > 1) overlayTeam = std::make_unique<TaskTeam>(overlayThreads);
        return overlayTeam.get();
    }

    // The back buffer's picture on the CPU (width × height RGBA, rows top-down), while it holds
    // only the clear colour and line batches composited over it: cpuScreenHolds. Read-back then
    // needs no GL, and it goes up to GL (glScreenStale until then) only when a GL draw must go on
    // top of it, it is presented or copied from.
    std::vector<std::uint8_t> cpuScreen;
    bool cpuScreenHolds = false;
    bool glScreenStale = false;
    TexturePtr cpuScreenTexture;  // with a framebuffer, blitted from
    bool cpuScreenMay() const {
        return lineBatching == GlKit::LineBatching::Overlay ||
               (lineBatching == GlKit::LineBatching::Automatic && softwareRaster);
    }

    // RGBA rows of the last read-back, kept for the next one.
    std::vector<std::uint8_t> readBack;

    InputSnapshot current, previous;
    CursorShape cursor = CursorShape::Arrow;
    CursorShape requestedCursor = CursorShape::Arrow;
    TextInputTable inputs;
    Stats stats;

    int targetWidth() const {
        if (target == 0) return width;
        auto it = images.find(target);
        return it == images.end() ? width : it->second.width;
    }
    int targetHeight() const {
        if (target == 0) return height;
        auto it = images.find(target);
        return it == images.end() ? height : it->second.height;
    }
    TexturePtr targetTexture() const {
        if (target == 0) return nullptr;
        auto it = images.find(target);
        return it == images.end() ? nullptr : it->second.texture;
    }
    const Image* image(ImageHandle h) const {
        auto it = images.find(h);
        return it == images.end() ? nullptr : &it->second;
    }

    // Runs `emit` to add 2D triangles, and files them under the last command when it draws to
    // the same target with the same texture, blend and clip (one draw call for all of them).
    // Texture null: untextured (the triangles' texture coordinates name the atlas's white
    // texel, so they may also join a command drawing with the atlas, text).
    // `opaque`: the triangles are drawn at full coverage with alpha 255 only (blending may be off).
    template <typename Emit>
    void draw2D(const TexturePtr& texture, Emit emit, bool opaque = false) {
        opaque = opaque && blend == BlendMode::Alpha;
        const std::size_t first = g2d.indices.size();
        emit();
        const std::size_t added = g2d.indices.size() - first;
        if (added == 0) return;
        if (!commands.empty()) {
            Command& last = commands.back();
            const bool sameTexture = last.texture == texture || (!texture && last.texture == atlas);
            if (last.type == CmdType::Draw2D && last.target == target && sameTexture &&
                last.blend == blend && last.opaque == opaque && last.clip == clip &&
                last.first + last.count == first) {
                last.count += added;
                return;
            }
        }
        Command c;
        c.type = CmdType::Draw2D;
        c.target = target;
        c.targetTexture = targetTexture();
        c.texture = texture;
        c.blend = blend;
        c.opaque = opaque;
        c.clip = clip;
        c.first = first;
        c.count = added;
        commands.push_back(std::move(c));
    }

    // Records a smooth 2D line: into the overlay's batch when the overlay may draw it (alpha
    // blending), else as triangles.
    bool overlayMay() const {
        return blend == BlendMode::Alpha &&
               (lineBatching == GlKit::LineBatching::Overlay ||
                (lineBatching == GlKit::LineBatching::Automatic && softwareRaster));
    }
    void smoothLine(Point2 a, Point2 b, Color c, float thickness) {
        if (!overlayMay()) {
            draw2D(nullptr, [&] { emitLine(g2d, a, b, c, thickness, true); });
            return;
        }
        const std::size_t before = overlay.size();
        if (!overlay.add(a, b, c, thickness)) {
            draw2D(nullptr, [&] { emitLine(g2d, a, b, c, thickness, true); });
            return;
        }
        addToLineBatch(before);
    }
    // Records a hard-edged filled convex polygon, into the overlay's batch where it may go.
    void hardPolygon(const std::vector<Point2>& points, Color c) {
        if (!overlayMay()) {
            draw2D(nullptr, [&] { emitConvexFill(g2d, points, c, false); });
            return;
        }
        const std::size_t before = overlay.size();
        if (!overlay.addPolygon(points, c)) {
            draw2D(nullptr, [&] { emitConvexFill(g2d, points, c, false); });
            return;
        }
        addToLineBatch(before);
    }
    // Files the overlay's shapes added since `before` under the last line batch when it draws
    // to the same target with the same clip.
    void addToLineBatch(std::size_t before) {
        if (overlay.size() == before) return;
        if (!commands.empty()) {
            Command& last = commands.back();
            if (last.type == CmdType::LineBatch && last.target == target && last.clip == clip &&
                last.lineFirst + last.lineCount == before) {
                ++last.lineCount;
                return;
            }
        }
        Command cmd;
        cmd.type = CmdType::LineBatch;
        cmd.target = target;
        cmd.targetTexture = targetTexture();
        cmd.clip = clip;
        cmd.lineFirst = before;
        cmd.lineCount = 1;
        commands.push_back(std::move(cmd));
    }

    void clear3D() {
        v3d.clear();
        i3d.clear();
        states.clear();
        state3dDirty = true;
    }

    // The index of the 3D state the next 3D draw uses, recorded anew after any change.
    int currentState() {
        if (state3dDirty || states.empty()) {
            states.push_back(state3d);
            state3dDirty = false;
        }
        return int(states.size() - 1);
    }

    // Files the 3D triangle indices (Triangles3D) or vertices (TriangleList3D, Lines3D) added
    // since `first`, merged with the last command when nothing differs.
    void record3D(CmdType type, const TexturePtr& texture, std::size_t first) {
        const std::size_t count = (type == CmdType::Triangles3D ? i3d.size() : v3d.size()) - first;
        if (count == 0) return;
        const int state = currentState();
        if (!commands.empty()) {
            Command& last = commands.back();
            if (last.type == type && last.target == target && last.texture == texture &&
                last.state3d == state && last.blend == blend && last.clip == clip &&
                last.first + last.count == first) {
                last.count += count;
                return;
            }
        }
        Command c;
        c.type = type;
        c.target = target;
        c.targetTexture = targetTexture();
        c.texture = texture;
        c.blend = blend;
        c.clip = clip;
        c.state3d = state;
        c.first = first;
        c.count = count;
        commands.push_back(std::move(c));
    }
};

}  // namespace rv
