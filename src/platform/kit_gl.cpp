// The OpenGL 3.3 core renderer of the window and off-screen back ends: recorded draws, batched
// 2D geometry, glyph atlas, images and surfaces as textures with framebuffer objects, 3D with one
// point light, read-back and JPEG saving.
#include "platform/kit_gl.h"

// Draw calls don't touch the screen when made: each turns its shape into vertices in shared 2D or
// 3D buffers and files a Command that captures the target, texture, blend mode, clip and 3D state
// of that moment. Neighbouring draws that agree in all of these are merged into one command.
// flush() uploads the buffers, replays the commands in order and empties the lists; calls that
// read or copy pixels flush first. Screen coordinates run top-down while GL framebuffers run
// bottom-up, so rows are converted wherever the two meet. initGl must succeed before anything is
// drawn, and shutdownGl must run while the GL context still exists.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/kit_fonts.h"
#include "platform/kit_jpeg.h"
#include "platform/kit_shapes.h"
#include "platform/kit_utf8.h"

namespace rv {

// The size is 12 bytes of position, 12 of normal, 4 each for the two colours and 8 for the texture
// coordinates, 40 in all. Padding or a reordered member would make the GPU read the wrong bytes,
// so the build stops instead.
static_assert(sizeof(Vertex3D) == 40, "Vertex3D is uploaded as it stands");
static_assert(offsetof(Vertex3D, normal) == 12 && offsetof(Vertex3D, diffuse) == 24 &&
              offsetof(Vertex3D, specular) == 28 && offsetof(Vertex3D, u) == 32);

namespace {

// Side of the square atlas in texels. The memory copy takes one byte per texel, 2048 x 2048 = 4
// MB, and glyph positions are divided by this size to give texture coordinates.
constexpr int kAtlasSize = 2048;

// Positions arrive in target pixels with y downwards and are mapped to clip space: on an 800 pixel
// wide target x = 0 becomes -1 and x = 800 becomes 1, while y is negated so that 0 is the top
// edge. The edge values are 16-bit integers in sixteenths of a pixel, so 24 reaches the fragment
// stage as 1.5.
const char* kVertex2D = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aEdge;
uniform vec2 uTargetSize;
out vec2 vUv;
out vec4 vColor;
out vec4 vEdge;
void main() {
    vUv = aUv;
    vColor = aColor;
    vEdge = aEdge / 16.0;
    gl_Position = vec4(aPos.x / uTargetSize.x * 2.0 - 1.0, 1.0 - aPos.y / uTargetSize.y * 2.0, 0.0, 1.0);
}
)";

// The edge vector holds two pairs of distance and limit, and each pair gives a coverage of limit
// minus |distance|, clamped to 0 … 1. With a limit of 4, a fragment at distance 3.5 is half
// covered and one at distance 3 or less fully. The product of both pairs scales only the alpha,
// which gives smooth edges without multisampling.
const char* kFragment2D = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
in vec4 vEdge;
uniform sampler2D uTexture;
out vec4 outColor;
void main() {
    float cover = clamp(vEdge.y - abs(vEdge.x), 0.0, 1.0) * clamp(vEdge.w - abs(vEdge.z), 0.0, 1.0);
    vec4 c = vColor * texture(uTexture, vUv);
    outColor = vec4(c.rgb, c.a * cover);
}
)";

// Lighting per vertex, like the fixed-function pipelines the views were designed for: ambient
// plus diffuse plus specular of one point light with range and attenuation 1 / (a0 + a1 d + a2 d²).
const char* kVertex3D = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec2 aUv;
uniform mat4 uViewProjection;
uniform bool uLighting;
uniform vec3 uLightPos;
uniform vec3 uEye;
uniform float uRange;
uniform vec3 uAttenuation;
uniform vec3 uLightDiffuse;
uniform vec3 uLightSpecular;
uniform vec3 uLightAmbient;
out vec4 vColor;
out vec2 vUv;
void main() {
    gl_Position = uViewProjection * vec4(aPos, 1.0);
    vUv = aUv;
    if (!uLighting) {
        vColor = aDiffuse;
        return;
    }
    vec3 toLight = uLightPos - aPos;
    float d = length(toLight);
    vec3 l = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);
    float att = d <= uRange ? 1.0 / max(uAttenuation.x + uAttenuation.y * d + uAttenuation.z * d * d, 1e-6) : 0.0;
    vec3 n = normalize(aNormal);
    float ndl = max(dot(n, l), 0.0);
    vec3 h = normalize(l + normalize(uEye - aPos));
    float spec = ndl > 0.0 ? pow(max(dot(n, h), 0.0), 20.0) : 0.0;
    vec3 rgb = aDiffuse.rgb * (uLightAmbient + uLightDiffuse * ndl * att) + aSpecular.rgb * uLightSpecular * spec * att;
    vColor = vec4(min(rgb, vec3(1.0)), aDiffuse.a);
}
)";

// The lit vertex colour is multiplied by the texture only when uTextured is set. Otherwise the
// sampled texture has no influence, which lets flush() leave the atlas bound for untextured draws.
const char* kFragment3D = R"(#version 330 core
in vec4 vColor;
in vec2 vUv;
uniform bool uTextured;
uniform sampler2D uTexture;
out vec4 outColor;
void main() {
    outColor = uTextured ? vColor * texture(uTexture, vUv) : vColor;
}
)";

// Compiles one shader stage. On failure it appends the driver's message to log, cut to the
// 1024-byte buffer, and returns 0, a name GL never gives to a shader, so callers can test the
// result directly.
GLuint compile(GLenum type, const char* source, std::string& log) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        log += buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Builds a program from both stages, or returns 0 with the reason appended to log. Both stages are
// compiled before the test, so one failed start reports the messages of both.
GLuint link(const char* vs, const char* fs, std::string& log) {
    const GLuint v = compile(GL_VERTEX_SHADER, vs, log);
    const GLuint f = compile(GL_FRAGMENT_SHADER, fs, log);
    if (!v || !f) return 0;
    const GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it together with the program, so the
    // program stays usable.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
        log += buf;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// A GL texture, with a framebuffer and depth buffer when it is a draw target. Rows are stored
// bottom-up when it was drawn into by GL, top-down when uploaded from memory.
struct Texture {
    // A name of 0 means that the object does not exist. Only textures that went through
    // attachFramebuffer have fbo and depth set; copyToImage tests fbo to decide whether it needs a
    // temporary framebuffer.
    GLuint tex = 0;
    GLuint fbo = 0;
    GLuint depth = 0;
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    // Issues GL calls, so the context must be current whenever the last shared pointer goes. That
    // is why deleteImage, clear, flush and shutdownGl call makeCurrent before they release
    // anything.
    ~Texture() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (depth) glDeleteRenderbuffers(1, &depth);
        if (tex) glDeleteTextures(1, &tex);
    }
};
using TexturePtr = std::shared_ptr<Texture>;

// What an ImageHandle stands for: a rectangle of a texture, with x and y counted from the top row
// whatever the texture's storage order. The creating methods here start it at (0, 0) and let it
// fill its texture.
struct Image {
    TexturePtr texture;
    int x = 0, y = 0, width = 0, height = 0;  // region of the texture
    // Set by createSurface only. setDrawTarget refuses images without it, since they have no
    // framebuffer to draw into.
    bool surface = false;
};

// Geometry kept on the GPU. Without an index buffer (ibo is 0) indexCount holds the number of
// vertices to draw instead, and flush() picks the matching draw call. Recorded commands share
// ownership, so a mesh may be deleted right after it was drawn.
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
    // Two switched-off clips are equal whatever their rectangles hold, so that unclipped draws can
    // merge.
    bool operator==(const Clip& o) const {
        return on == o.on && (!on || (x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1));
    }
};

// Everything a 3D draw depends on besides its vertices, texture, blend and clip. Draws refer to a
// copy by index, so changing the current state never alters draws already recorded.
struct State3D {
    Camera3D camera;
    PointLight light;
    bool lighting = true;
    bool depthTest = false;
    bool depthWrite = false;
};

enum class CmdType { Draw2D, Triangles3D, Lines3D, Mesh3D, Clear, Upload };

// One step of the replay in flush(). The shared pointers keep textures, meshes and pixels alive
// until the step has run, even if their handles are deleted in between. Uploads carry target -1,
// so that they don't count as work for the back buffer, which is 0.
struct Command {
    CmdType type = CmdType::Draw2D;
    ImageHandle target = 0;
    TexturePtr targetTexture;  // null for the back buffer
    TexturePtr texture;        // 2D/3D source texture (2D: the atlas when null)
    MeshPtr mesh;
    BlendMode blend = BlendMode::Alpha;
    Clip clip;
    // Index into the recorded states; it stays -1 for 2D draws, clears and uploads, which don't
    // read it.
    int state3d = -1;
    std::size_t first = 0;  // index (2D) or vertex (3D) offset
    std::size_t count = 0;
    Color color;                        // Clear
    std::shared_ptr<RgbaImage> pixels;  // Upload
    int ux = 0, uy = 0;                 // Upload position in the texture
};

struct AtlasGlyph {
    std::uint16_t u0, v0, u1, v1;
    int width, height, left, top;
};

// Packs font, face, edge width and glyph index into one cache key: the index starts at bit 0, the
// edge at bit 28, the face at bit 36 and the font at bit 44. The fields stay apart as long as the
// index is below 2^28 and the face below 256. The edge belongs to the key because the outlined and
// the plain form of a glyph are separate bitmaps.
std::uint64_t glyphKey(int font, const GlyphRef& g, int edge) {
    return (std::uint64_t(std::uint32_t(font)) << 44) ^
           (std::uint64_t(std::uint32_t(g.face)) << 36) ^ (std::uint64_t(edge & 0xFF) << 28) ^
           std::uint64_t(g.index);
}

}  // namespace

// All state of the kit: GL objects, the atlas, the handle tables, the current drawing state and
// the recorded work. The drawing state is copied into commands as they are recorded, so setters
// affect later draws only.
struct GlKit::Impl {
    // Set once initGl has fully succeeded; shutdownGl does nothing without it, which also makes a
    // second shutdown harmless.
    bool ready = false;
    int width = 0, height = 0;
    Color background = rgb(0, 0, 0);

    GLuint program2d = 0, program3d = 0;
    // Uniform locations start at -1, a value for which GL silently ignores writes. The same holds
    // for uniforms that the driver has removed as unused.
    GLint u2dTarget = -1, u2dTexture = -1;
    GLint u3dViewProj = -1, u3dLighting = -1, u3dLightPos = -1, u3dEye = -1, u3dRange = -1,
          u3dAtt = -1, u3dLightDiffuse = -1, u3dLightSpecular = -1, u3dLightAmbient = -1,
          u3dTextured = -1, u3dTexture = -1;
    GLuint vao2d = 0, vbo2d = 0, ibo2d = 0;
    GLuint vao3d = 0, vbo3d = 0;
    // Allocated sizes of the three streaming buffers in bytes, not the part in use. flush()
    // compares against them to decide whether a buffer must grow.
    std::size_t vbo2dBytes = 0, ibo2dBytes = 0, vbo3dBytes = 0;
    // Textures of cell grids, reused once no recorded draw holds them.
    std::vector<TexturePtr> gridTextures;
    // The framebuffer that plays the back buffer. It is made of renderbuffers, so it can be drawn
    // to, read and blitted but not sampled as a texture.
    GLuint screenFbo = 0, screenColor = 0, screenDepth = 0;

    // Glyph atlas: 8-bit coverage, drawn white with the coverage as alpha; the top-left 4 x 4
    // texels are opaque white for untextured fills.
    TexturePtr atlas;
    // Memory copy of the atlas. New glyphs are written here first and reach the GPU with the next
    // flush().
    std::vector<std::uint8_t> atlasPixels;
    // Position of the packer: glyphs fill a shelf from left to right, and the next shelf starts
    // below the tallest glyph of this one. It starts at x = 4 to keep clear of the white block in
    // the corner.
    int shelfX = 4, shelfY = 0, shelfHeight = 4;
    // Rows changed since the last upload, from dirtyY0 up to but not including dirtyY1. The start
    // values describe an empty range, and min and max widen it with each glyph.
    int dirtyY0 = kAtlasSize, dirtyY1 = 0;
    std::unordered_map<std::uint64_t, AtlasGlyph> glyphs;

    FontEngine fonts;
    int defaultFont = -1;
    std::map<ImageHandle, Image> images;
    // Handles count up and are not reused, so a stale handle finds nothing rather than a newer
    // image. They start at 1 because 0 means no image, or the back buffer when used as a target.
    ImageHandle nextImage = 1;
    std::map<MeshHandle, MeshPtr> meshes;
    MeshHandle nextMesh = 1;

    // Current state.
    ImageHandle target = 0;
    BlendMode blend = BlendMode::Alpha;
    Clip clip;
    State3D state3d;
    // Set by every change to the 3D state and by flush(), which empties the state list; it makes
    // the next 3D draw store a fresh copy.
    bool state3dDirty = true;

    // Recorded work.
    std::vector<Command> commands;
    // Vertices and indices of all 2D draws since the last flush. Commands point into the index
    // list by offset, so it may only be emptied together with the commands.
    Geometry2D g2d;
    std::vector<Vertex3D> v3d;
    std::vector<State3D> states;

    // The input of this frame and of the one before, so that callers can detect changes between
    // the two. beginInputFrame moves one to the other.
    InputSnapshot current, previous;
    CursorShape cursor = CursorShape::Arrow;
    CursorShape requestedCursor = CursorShape::Arrow;
    TextInputTable inputs;
    Stats stats;

    // Width of the current target in pixels; the back buffer's size stands in when the handle is
    // no longer known. targetHeight follows the same rule.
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
    // Null stands for the back buffer, here and in Command::targetTexture.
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
    template <typename Emit>
    void draw2D(const TexturePtr& texture, Emit emit) {
        // The indices added by emit are found by comparing the list's size before and after. For
        // that reason emit must not flush, which would empty the list and leave this offset
        // pointing nowhere.
        const std::size_t first = g2d.indices.size();
        emit();
        const std::size_t added = g2d.indices.size() - first;
        if (added == 0) return;
        if (!commands.empty()) {
            Command& last = commands.back();
            // The last test requires the new indices to follow directly on those of the last
            // command, since one draw call covers a single unbroken range. Only the last command
            // is considered: joining an earlier one would change the painting order. An upload or
            // clear in between also ends the run.
            if (last.type == CmdType::Draw2D && last.target == target && last.texture == texture &&
                last.blend == blend && last.clip == clip && last.first + last.count == first) {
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
        c.clip = clip;
        c.first = first;
        c.count = added;
        commands.push_back(std::move(c));
    }

    // The index of the 3D state the next 3D draw uses, recorded anew after any change.
    int currentState() {
        // Draws without a state change in between share one entry. After a change a new entry is
        // added even if the values are the same, so needless setter calls split draws that could
        // have been merged.
        if (state3dDirty || states.empty()) {
            states.push_back(state3d);
            state3dDirty = false;
        }
        return int(states.size() - 1);
    }

    // Files the 3D vertices added since `first` (triangles or lines), merged with the last
    // command when nothing differs.
    void record3D(CmdType type, const TexturePtr& texture, std::size_t first) {
        const std::size_t count = v3d.size() - first;
        if (count == 0) return;
        // Fetched only after the check for an empty draw, so that such a draw doesn't add a state.
        // Equal indices are enough to show that two draws have the same state.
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

// Makes no GL call, so a kit can be constructed before there is a context; the GL objects come
// with initGl.
GlKit::GlKit() : g_(std::make_unique<Impl>()) {}

// Defined here because destroying the unique_ptr needs the complete Impl type. The texture and
// mesh destructors call GL, so shutdownGl should have emptied the tables before this runs.
GlKit::~GlKit() = default;

namespace {

// Creates a texture without mipmaps and leaves it bound, which initGl relies on to set the atlas
// swizzle. With null data the contents are undefined until something is uploaded, cleared or
// blitted into it.
TexturePtr makeTexture(int w, int h, GLenum internal, GLenum format, const void* data,
                       GLenum filter) {
    auto t = std::make_shared<Texture>();
    t->width = w;
    t->height = h;
    glGenTextures(1, &t->tex);
    glBindTexture(GL_TEXTURE_2D, t->tex);
    // Rows are tightly packed. GL's default alignment of 4 would skip bytes after each row of a
    // one-byte format whose width is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, GL_UNSIGNED_BYTE, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    // Without clamping, linear filtering at the border would mix in texels from the opposite side
    // of the image.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Turns a texture into a draw target with a depth buffer of the same size and reports whether GL
// accepts the combination. It leaves the new framebuffer bound, so the caller has to bind the
// screen again.
bool attachFramebuffer(Texture& t) {
    glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              t.depth);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // From here on GL draws fill the texture, and their first row is the bottom one. Every place
    // that computes coordinates or rows for this texture reads this flag.
    t.bottomUp = true;
    return ok;
}

// Describes Vertex2D to the vertex array and array buffer that are bound at the time of the call;
// both must be bound before. The attribute numbers match the layout locations in kVertex2D.
void setupVertex2D() {
    const GLsizei stride = sizeof(Vertex2D);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex2D, x)));
    glEnableVertexAttribArray(1);
    // Normalized: the stored 0 … 65535 reaches the shader as 0 … 1, the counterpart of unorm16.
    glVertexAttribPointer(1, 2, GL_UNSIGNED_SHORT, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex2D, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex2D, r)));
    glEnableVertexAttribArray(3);
    // Not normalized, unlike the two attributes above: the shader receives the plain integers and
    // divides them by 16 itself.
    glVertexAttribPointer(3, 4, GL_SHORT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex2D, d0)));
}

// The same for Vertex3D and kVertex3D. It is used for the streaming buffer and again for each
// mesh, since every vertex array keeps its own description.
void setupVertex3D() {
    const GLsizei stride = sizeof(Vertex3D);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex3D, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex3D, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex3D, diffuse)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex3D, specular)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex3D, u)));
}

// Creates the back buffer's framebuffer at the given size and leaves it bound; the result is false
// when GL finds it incomplete. The names are overwritten, so existing ones must go through
// destroyScreen first.
bool createScreen(GLuint& fbo, GLuint& color, GLuint& depth, int w, int h) {
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void destroyScreen(GLuint& fbo, GLuint& color, GLuint& depth) {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (color) glDeleteRenderbuffers(1, &color);
    if (depth) glDeleteRenderbuffers(1, &depth);
    fbo = color = depth = 0;
}

// Maps 0 … 1 to a 16-bit texture coordinate with rounding. The white point 2 / 2048 gives 63.999 +
// 0.5, cut to 64, which the GPU reads back as 2.00003 texels, well inside the white 4 x 4 block.
std::uint16_t unorm16(float v) {
    return static_cast<std::uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

}  // namespace

// Builds every GL object the kit needs; the caller must have made the context current. On failure
// it returns false, fills error if given, and ready stays false.
bool GlKit::initGl(int width, int height, std::string* error) {
    Impl& g = *g_;
    std::string log;
    g.program2d = link(kVertex2D, kFragment2D, log);
    g.program3d = link(kVertex3D, kFragment3D, log);
    if (!g.program2d || !g.program3d) {
        if (error) *error = "shader build failed: " + log;
        return false;
    }
    g.u2dTarget = glGetUniformLocation(g.program2d, "uTargetSize");
    g.u2dTexture = glGetUniformLocation(g.program2d, "uTexture");
    g.u3dViewProj = glGetUniformLocation(g.program3d, "uViewProjection");
    g.u3dLighting = glGetUniformLocation(g.program3d, "uLighting");
    g.u3dLightPos = glGetUniformLocation(g.program3d, "uLightPos");
    g.u3dEye = glGetUniformLocation(g.program3d, "uEye");
    g.u3dRange = glGetUniformLocation(g.program3d, "uRange");
    g.u3dAtt = glGetUniformLocation(g.program3d, "uAttenuation");
    g.u3dLightDiffuse = glGetUniformLocation(g.program3d, "uLightDiffuse");
    g.u3dLightSpecular = glGetUniformLocation(g.program3d, "uLightSpecular");
    g.u3dLightAmbient = glGetUniformLocation(g.program3d, "uLightAmbient");
    g.u3dTextured = glGetUniformLocation(g.program3d, "uTextured");
    g.u3dTexture = glGetUniformLocation(g.program3d, "uTexture");

    glGenVertexArrays(1, &g.vao2d);
    glGenBuffers(1, &g.vbo2d);
    glGenBuffers(1, &g.ibo2d);
    // The index buffer binding is part of the vertex array, so it must be made while vao2d is
    // bound; flush() then only has to bind vao2d to draw.
    glBindVertexArray(g.vao2d);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo2d);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo2d);
    setupVertex2D();
    glGenVertexArrays(1, &g.vao3d);
    glGenBuffers(1, &g.vbo3d);
    glBindVertexArray(g.vao3d);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo3d);
    setupVertex3D();
    glBindVertexArray(0);

    g.atlasPixels.assign(std::size_t(kAtlasSize) * kAtlasSize, 0);
    // Four by four texels rather than one, so that the sampling point in the middle has white on
    // every side.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) g.atlasPixels[std::size_t(y) * kAtlasSize + x] = 255;
    }
    g.atlas = makeTexture(kAtlasSize, kAtlasSize, GL_R8, GL_RED, g.atlasPixels.data(), GL_NEAREST);
    // The single red channel is read back as (1, 1, 1, coverage). Glyphs and plain fills can thus
    // use the same shader and texture as coloured images and be merged into one draw call.
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // Texture coordinates for untextured vertices: they hit opaque white, so the product in the
    // fragment shader is the vertex colour itself.
    g.g2d.whiteU = unorm16(2.0f / kAtlasSize);
    g.g2d.whiteV = unorm16(2.0f / kAtlasSize);

    // At least 1 x 1, so that the framebuffer can be complete even for an empty window size.
    g.width = std::max(1, width);
    g.height = std::max(1, height);
    if (!createScreen(g.screenFbo, g.screenColor, g.screenDepth, g.width, g.height)) {
        if (error) *error = "the screen framebuffer is incomplete";
        return false;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g.state3d.camera.screenWidth = g.width;
    g.state3d.camera.screenHeight = g.height;
    g.defaultFont = g.fonts.open(FontSpec{});
    g.ready = true;
    // Start with a cleared back buffer.
    clear();
    return true;
}

// Releases every GL object while the context is current. Commands, images, grids and the atlas are
// dropped through their shared pointers; clearing only the image table would leave textures alive
// that recorded commands still hold.
void GlKit::shutdownGl() {
    Impl& g = *g_;
    if (!g.ready) return;
    makeCurrent();
    g.commands.clear();
    g.images.clear();
    g.meshes.clear();
    g.gridTextures.clear();
    g.atlas.reset();
    destroyScreen(g.screenFbo, g.screenColor, g.screenDepth);
    glDeleteVertexArrays(1, &g.vao2d);
    glDeleteBuffers(1, &g.vbo2d);
    glDeleteBuffers(1, &g.ibo2d);
    glDeleteVertexArrays(1, &g.vao3d);
    glDeleteBuffers(1, &g.vbo3d);
    glDeleteProgram(g.program2d);
    glDeleteProgram(g.program3d);
    g.ready = false;
}

unsigned GlKit::screenFramebuffer() const {
    return g_->screenFbo;
}
GlKit::Stats GlKit::stats() const {
    return g_->stats;
}

// --- Recording ------------------------------------------------------------------------------

void GlKit::setBlendMode(BlendMode mode) {
    g_->blend = mode;
}

// Accepts the corners in any order and sorts them, so width and height can't become negative,
// which glScissor would reject. The rectangle is in target pixels from the top and excludes its
// right and lower edge.
void GlKit::setClip(int x0, int y0, int x1, int y1) {
    g_->clip = {true, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void GlKit::resetClip() {
    g_->clip = Clip{};
}

void GlKit::drawLine(float x0, float y0, float x1, float y1, Color c, float thickness, Aa aa) {
    if (c.a == 0) return;
    // Integer coordinates name pixels, so 0.5 is added to put the ends of a smooth line on pixel
    // centres.
    if (aa == Aa::On) {
        g_->draw2D(nullptr, [&] {
            emitLine(g_->g2d, {x0 + 0.5f, y0 + 0.5f}, {x1 + 0.5f, y1 + 0.5f}, c, thickness, true);
        });
        return;
    }
    // Hard lines cover the pixels from the first point up to, not including, the last: the band
    // runs from the first pixel's near edge to the last pixel's near edge.
    float dx = x1 - x0, dy = y1 - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0) return;
    dx /= len;
    dy /= len;
    // For a line from (10, 5) to (20, 5) the direction is (1, 0), so the band runs from x = 10 to
    // x = 20 at y = 5.5 and covers pixels 10 to 19. Lines drawn end to end therefore share no
    // pixel, which would show with translucent colours.
    const Point2 a{x0 + 0.5f - 0.5f * dx, y0 + 0.5f - 0.5f * dy};
    const Point2 b{x1 + 0.5f - 0.5f * dx, y1 + 0.5f - 0.5f * dy};
    g_->draw2D(nullptr, [&] { emitLine(g_->g2d, a, b, c, std::max(1.0f, thickness), false); });
}

void GlKit::drawBox(float x0, float y0, float x1, float y1, Color c, Fill fill, float thickness,
                    Aa aa) {
    if (c.a == 0) return;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // A solid box fills the pixels from x0 and y0 up to, but not including, x1 and y1; its corners
    // are not moved by half a pixel as those of the smooth outline are.
    if (fill == Fill::Solid) {
        g_->draw2D(nullptr, [&] { emitRect(g_->g2d, x0, y0, x1, y1, c); });
        return;
    }
    if (aa == Aa::On) {
        const std::vector<Point2> pts = {{x0 + 0.5f, y0 + 0.5f},
                                         {x1 + 0.5f, y0 + 0.5f},
                                         {x1 + 0.5f, y1 + 0.5f},
                                         {x0 + 0.5f, y1 + 0.5f}};
        g_->draw2D(nullptr, [&] { emitConvexOutline(g_->g2d, pts, c, thickness, true); });
        return;
    }
    const float t = std::max(1.0f, std::round(thickness));
    // When opposite sides would meet, the frame has no hole left and one rectangle is drawn. A 10
    // pixel wide box with thickness 5 already falls under this, since 2 x 5 >= 10.
    if (2 * t >= x1 - x0 || 2 * t >= y1 - y0) {
        g_->draw2D(nullptr, [&] { emitRect(g_->g2d, x0, y0, x1, y1, c); });
        return;
    }
    // The upper and lower bands take the full width and the side bands only the height between
    // them. The corners are thus painted once and a translucent frame doesn't get darker there.
    g_->draw2D(nullptr, [&] {
        emitRect(g_->g2d, x0, y0, x1, y0 + t, c);
        emitRect(g_->g2d, x0, y1 - t, x1, y1, c);
        emitRect(g_->g2d, x0, y0 + t, x0 + t, y1 - t, c);
        emitRect(g_->g2d, x1 - t, y0 + t, x1, y1 - t, c);
    });
}

void GlKit::drawRoundBox(float x0, float y0, float x1, float y1, float radius, Color c, Fill fill,
                         float thickness) {
    if (c.a == 0) return;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if (fill == Fill::Solid) {
        g_->draw2D(nullptr, [&] {
            emitConvexFill(g_->g2d, roundRectPoints(x0, y0, x1, y1, radius), c, true);
        });
        return;
    }
    // The band lies inside the rectangle.
    const float h = thickness * 0.5f;
    // The outline is centred on its path, so the path moves inwards by half the thickness. The
    // corner radius shrinks by the same amount to keep the outer edge on the requested curve:
    // radius 8 with thickness 2 gives a path of radius 7, and a small radius stops at 0.
    g_->draw2D(nullptr, [&] {
        emitConvexOutline(
            g_->g2d, roundRectPoints(x0 + h, y0 + h, x1 - h, y1 - h, std::max(0.0f, radius - h)), c,
            thickness, true);
    });
}

// A segment count of 2 or less can't form a polygon and means that circleSegments picks the count
// from the radius. A radius of 0 or below draws nothing.
void GlKit::drawCircle(float cx, float cy, float r, Color c, Fill fill, float thickness,
                       int segments, Aa aa) {
    if (c.a == 0 || r <= 0) return;
    const int n = segments > 2 ? segments : circleSegments(r);
    const std::vector<Point2> pts = circlePoints(cx + 0.5f, cy + 0.5f, r, n);
    const bool smooth = aa == Aa::On;
    if (fill == Fill::Solid) {
        g_->draw2D(nullptr, [&] { emitConvexFill(g_->g2d, pts, c, smooth); });
    } else {
        g_->draw2D(nullptr, [&] { emitConvexOutline(g_->g2d, pts, c, thickness, smooth); });
    }
}

// Vertices are moved to pixel centres in both modes. The outline has a fixed thickness of one
// pixel.
void GlKit::drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color c,
                         Fill fill, Aa aa) {
    if (c.a == 0) return;
    const std::vector<Point2> pts = {
        {x0 + 0.5f, y0 + 0.5f}, {x1 + 0.5f, y1 + 0.5f}, {x2 + 0.5f, y2 + 0.5f}};
    const bool smooth = aa == Aa::On;
    if (fill == Fill::Solid) {
        g_->draw2D(nullptr, [&] { emitConvexFill(g_->g2d, pts, c, smooth); });
    } else {
        g_->draw2D(nullptr, [&] { emitConvexOutline(g_->g2d, pts, c, 1.0f, smooth); });
    }
}

// --- Text -----------------------------------------------------------------------------------

FontHandle GlKit::createFont(const FontSpec& spec) {
    const int id = g_->fonts.open(spec);
    // The font engine reports failure with a negative number. It is turned into 0, which every
    // text method reads as the default font, so text still appears when a font can't be opened.
    return id < 0 ? 0 : id;
}

void GlKit::deleteFont(FontHandle f) {
    // The default font is the fallback for every unknown handle, so it can't be closed here;
    // setDefaultFont replaces it.
    if (f == 0 || f == g_->defaultFont) return;
    g_->fonts.close(f);
}

// Opens the new font before closing the old one, so a failure leaves the previous default in
// place.
void GlKit::setDefaultFont(const FontSpec& spec) {
    const int id = g_->fonts.open(spec);
    if (id < 0) return;
    if (g_->defaultFont >= 0) g_->fonts.close(g_->defaultFont);
    g_->defaultFont = id;
}

namespace {
// Handle 0 and handles of closed fonts give the fallback. That may itself be invalid when no
// default could be opened, so callers still check the result.
int resolveFont(const FontEngine& fonts, FontHandle f, int fallback) {
    return (f != 0 && fonts.valid(f)) ? f : fallback;
}
}  // namespace

int GlKit::fontSize(FontHandle f) const {
    const int id = resolveFont(g_->fonts, f, g_->defaultFont);
    return g_->fonts.valid(id) ? g_->fonts.spec(id).size : 0;
}

bool GlKit::fontFaceInstalled(std::string_view face) const {
    return g_->fonts.faceInstalled(face);
}

// Sums the glyph advances, skipping control characters below 0x20 exactly as drawText does, so
// that measured and drawn widths agree. Edges are not included, and the result is 0 without a
// usable font.
int GlKit::textWidth(std::string_view text, FontHandle f) {
    const int id = resolveFont(g_->fonts, f, g_->defaultFont);
    if (!g_->fonts.valid(id)) return 0;
    int w = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = utf8::next(text, i);
        if (cp < 0x20) continue;
        w += g_->fonts.glyph(id, cp).advance;
    }
    return w;
}

// Draws text whose top-left corner is (x, y), rounded to whole pixels so that each glyph texel
// falls on exactly one pixel. Glyphs are turned into quads on the atlas; the texture pointer stays
// null, so text merges with neighbouring shapes into one draw call.
void GlKit::drawText(float x, float y, std::string_view text, Color c, FontHandle f, Color edge) {
    Impl& g = *g_;
    const int id = resolveFont(g.fonts, f, g.defaultFont);
    if (!g.fonts.valid(id) || text.empty()) return;
    const int edgeSize = g.fonts.spec(id).edgeSize;
    const bool withEdge = edgeSize > 0 && edge.a > 0;
    const int baseline = int(std::lround(y)) + g.fonts.ascent(id);
    const int startX = int(std::lround(x));

    // Finds or rasterizes a glyph into the atlas; when the atlas is full, what was recorded is
    // drawn and the atlas starts again.
    auto atlasGlyph = [&](const GlyphRef& ref, int edgePx) -> const AtlasGlyph* {
        const std::uint64_t key = glyphKey(id, ref, edgePx);
        auto it = g.glyphs.find(key);
        if (it != g.glyphs.end()) return &it->second;
        GlyphImage img = g.fonts.render(id, ref, edgePx);
        AtlasGlyph ag{0, 0, 0, 0, img.width, img.height, img.left, img.top};
        if (img.width > 0 && img.height > 0 && img.width < kAtlasSize - 8 &&
            img.height < kAtlasSize - 8) {
            // One texel is left free beside and below each glyph. When the row is used up, the
            // next shelf starts under the tallest glyph so far: a shelf at y = 30 with height 18
            // is followed by one at y = 49.
            if (g.shelfX + img.width + 1 > kAtlasSize) {
                g.shelfX = 0;
                g.shelfY += g.shelfHeight + 1;
                g.shelfHeight = 0;
            }
            if (g.shelfY + img.height + 1 > kAtlasSize) {
                // Must come before the atlas is wiped: quads already recorded refer to the old
                // glyph positions and would otherwise show whatever is put there next. It happens
                // between glyphs, never inside a draw2D callback.
                flush();
                g.glyphs.clear();
                // Everything is cleared except the white 4 x 4 block: first all rows from the
                // fourth on, then columns 4 and up of the first four rows. Losing the block would
                // make every plain fill invisible.
                std::fill(g.atlasPixels.begin() + 4 * kAtlasSize, g.atlasPixels.end(), 0);
                for (int r = 0; r < 4; ++r) {
                    std::fill(g.atlasPixels.begin() + std::ptrdiff_t(r) * kAtlasSize + 4,
                              g.atlasPixels.begin() + std::ptrdiff_t(r + 1) * kAtlasSize, 0);
                }
                g.shelfX = 4;
                g.shelfY = 0;
                g.shelfHeight = 4;
            }
            const int ax = g.shelfX, ay = g.shelfY;
            for (int r = 0; r < img.height; ++r) {
                std::memcpy(&g.atlasPixels[std::size_t(ay + r) * kAtlasSize + ax],
                            &img.coverage[std::size_t(r) * img.width], img.width);
            }
            // Only the memory copy has changed so far. The next flush() uploads these rows before
            // it replays the draws, so quads recorded now will find their glyph.
            g.dirtyY0 = std::min(g.dirtyY0, ay);
            g.dirtyY1 = std::max(g.dirtyY1, ay + img.height);
            g.shelfX += img.width + 1;
            g.shelfHeight = std::max(g.shelfHeight, img.height);
            ag.u0 = unorm16(float(ax) / kAtlasSize);
            ag.v0 = unorm16(float(ay) / kAtlasSize);
            ag.u1 = unorm16(float(ax + img.width) / kAtlasSize);
            ag.v1 = unorm16(float(ay + img.height) / kAtlasSize);
        } else {
            // Empty glyphs and those too large for the atlas are cached with size 0. They are not
            // drawn, but the entry saves rendering them again, and their advance still moves the
            // pen.
            ag.width = ag.height = 0;
        }
        return &g.glyphs.emplace(key, ag).first->second;
    };

    // Draws the whole string once in one colour and edge width, restarting at startX so that both
    // passes line up.
    auto pass = [&](int edgePx, Color color) {
        int penX = startX;
        for (std::size_t i = 0; i < text.size();) {
            const char32_t cp = utf8::next(text, i);
            if (cp < 0x20) continue;
            const GlyphRef ref = g.fonts.glyph(id, cp);
            // Spaces and characters without a face only move the pen.
            if (ref.face >= 0 && cp != ' ') {
                const AtlasGlyph* ag = atlasGlyph(ref, edgePx);
                if (ag->width > 0) {
                    // left and top are offsets of the bitmap from the pen and the baseline; top is
                    // subtracted because it counts upwards while screen y grows downwards.
                    const float gx = float(penX + ag->left), gy = float(baseline - ag->top);
                    const AtlasGlyph copy = *ag;
                    g_->draw2D(nullptr, [&] {
                        const std::uint32_t i0 = g.g2d.add(gx, gy, color);
                        g.g2d.vertices.back().u = copy.u0;
                        g.g2d.vertices.back().v = copy.v0;
                        const std::uint32_t i1 = g.g2d.add(gx + copy.width, gy, color);
                        g.g2d.vertices.back().u = copy.u1;
                        g.g2d.vertices.back().v = copy.v0;
                        const std::uint32_t i2 =
                            g.g2d.add(gx + copy.width, gy + copy.height, color);
                        g.g2d.vertices.back().u = copy.u1;
                        g.g2d.vertices.back().v = copy.v1;
                        const std::uint32_t i3 = g.g2d.add(gx, gy + copy.height, color);
                        g.g2d.vertices.back().u = copy.u0;
                        g.g2d.vertices.back().v = copy.v1;
                        g.g2d.quad(i0, i1, i2, i3);
                    });
                }
            }
            penX += ref.advance;
        }
    };
    // The edge of the whole string goes first. Drawing edge and fill glyph by glyph would let the
    // edge of one letter cover the fill of the letter before it.
    if (withEdge) pass(edgeSize, edge);
    if (c.a > 0) pass(0, c);
}

// --- Images and surfaces --------------------------------------------------------------------

ImageHandle GlKit::loadImage(const std::string& path) {
    const RgbImage rgbImage = loadRgbImage(path);
    // A file that can't be loaded gives handle 0, which the image drawing methods ignore.
    if (rgbImage.empty()) return 0;
    RgbaImage img(rgbImage.width, rgbImage.height);
    // Widens three bytes per pixel to four with full opacity, the layout createImage expects.
    for (std::size_t i = 0, n = std::size_t(img.width) * img.height; i < n; ++i) {
        img.pixels[i * 4] = rgbImage.pixels[i * 3];
        img.pixels[i * 4 + 1] = rgbImage.pixels[i * 3 + 1];
        img.pixels[i * 4 + 2] = rgbImage.pixels[i * 3 + 2];
        img.pixels[i * 4 + 3] = 255;
    }
    return createImage(img);
}

// Returns 0 for an empty image or a buffer shorter than width x height x 4, since GL would read
// past its end. The upload happens at once rather than through a command, as no recorded draw can
// refer to the new texture yet.
ImageHandle GlKit::createImage(const RgbaImage& pixels) {
    if (pixels.empty() || pixels.pixels.size() < std::size_t(pixels.width) * pixels.height * 4) {
        return 0;
    }
    makeCurrent();
    Image img;
    img.texture = makeTexture(pixels.width, pixels.height, GL_RGBA8, GL_RGBA, pixels.pixels.data(),
                              GL_LINEAR);
    img.width = pixels.width;
    img.height = pixels.height;
    const ImageHandle h = g_->nextImage++;
    g_->images.emplace(h, std::move(img));
    return h;
}

ImageHandle GlKit::createSubImage(ImageHandle source, int x, int y, int w, int h) {
    const Image* src = g_->image(source);
    // The region must lie wholly inside the source; it is refused rather than cropped.
    if (!src || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > src->width || y + h > src->height) {
        return 0;
    }
    // A texture of its own, so that smooth scaling never samples the neighbouring tiles of a
    // sheet. Pending draws into the source (or uploads to it) must land first.
    const bool pending =
        std::any_of(g_->commands.begin(), g_->commands.end(), [&](const Command& c) {
            return c.targetTexture == src->texture ||
                   (c.type == CmdType::Upload && c.texture == src->texture);
        });
    // Only flushes when a recorded command writes to this very texture, so cutting many tiles out
    // of a loaded sheet doesn't interrupt batching.
    if (pending) flush();
    makeCurrent();
    const Texture& st = *src->texture;
    Image img;
    img.texture = makeTexture(w, h, GL_RGBA8, GL_RGBA, nullptr, GL_LINEAR);
    // The copy keeps the source's row order, so the blit needs no flip and later uses read the
    // flag as usual.
    img.texture->bottomUp = st.bottomUp;
    img.width = w;
    img.height = h;
    GLuint fbos[2] = {0, 0};
    glGenFramebuffers(2, fbos);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, st.tex, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           img.texture->tex, 0);
    // Blits are cut by the scissor rectangle, so it must be off.
    glDisable(GL_SCISSOR_TEST);
    const int sx = src->x + x;
    // In a bottom-up texture the region is counted from the other end: with height 100, y = 10 and
    // h = 20 the copy starts at row 100 - 30 = 70.
    const int sy = st.bottomUp ? st.height - (src->y + y + h) : src->y + y;
    glBlitFramebuffer(sx, sy, sx + w, sy + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, g_->screenFbo);
    glDeleteFramebuffers(2, fbos);
    const ImageHandle id = g_->nextImage++;
    g_->images.emplace(id, std::move(img));
    return id;
}

ImageHandle GlKit::createSurface(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    makeCurrent();
    Image img;
    img.texture = makeTexture(width, height, GL_RGBA8, GL_RGBA, nullptr, GL_LINEAR);
    // Without a complete framebuffer the texture is dropped again and 0 returned, so every image
    // marked as a surface can be drawn into.
    if (!attachFramebuffer(*img.texture)) return 0;
    // Fresh texture memory is undefined; a new surface starts fully transparent instead.
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, g_->screenFbo);
    img.width = width;
    img.height = height;
    img.surface = true;
    const ImageHandle h = g_->nextImage++;
    g_->images.emplace(h, std::move(img));
    return h;
}

void GlKit::deleteImage(ImageHandle image) {
    // Recorded draws keep the texture alive until they have run.
    makeCurrent();
    g_->images.erase(image);
    // Deleting the current target sends later draws to the back buffer, which also resets the
    // camera's screen size.
    if (g_->target == image) setDrawTarget(0);
}

void GlKit::imageSize(ImageHandle image, int& width, int& height) const {
    const Image* img = g_->image(image);
    width = img ? img->width : 0;
    height = img ? img->height : 0;
}

// Anything but a known surface selects the back buffer. The camera's screen size follows the
// target, so that camera() reports the right one; draws already recorded keep their own target.
void GlKit::setDrawTarget(ImageHandle surface) {
    const Image* img = g_->image(surface);
    g_->target = (img && img->surface) ? surface : 0;
    g_->state3d.camera.screenWidth = g_->targetWidth();
    g_->state3d.camera.screenHeight = g_->targetHeight();
    g_->state3dDirty = true;
}

ImageHandle GlKit::drawTarget() const {
    return g_->target;
}

// Replaces all pixels of an image of exactly the same size; a different size or an unknown handle
// is ignored. The pixels are copied, so the caller may change its buffer right away.
void GlKit::updateImage(ImageHandle image, const RgbaImage& pixels) {
    const Image* img = g_->image(image);
    if (!img || pixels.width != img->width || pixels.height != img->height) return;
    // In order with the recorded draws, so that earlier draws still show the old pixels.
    Command c;
    c.type = CmdType::Upload;
    // Not 0, the back buffer: clear() drops recorded commands of target 0, and a lost upload would
    // leave the image with old contents.
    c.target = -1;
    c.texture = img->texture;
    c.pixels = std::make_shared<RgbaImage>(pixels);
    c.ux = img->x;
    c.uy = img->y;
    g_->commands.push_back(std::move(c));
}

namespace {

// Texture coordinates of the image region (sx, sy, w, h) for the corners top-left, top-right,
// bottom-right, bottom-left.
void regionUv(const Image& img, float sx, float sy, float w, float h, float uv[4][2]) {
    const Texture& t = *img.texture;
    const float u0 = (img.x + sx) / t.width, u1 = (img.x + sx + w) / t.width;
    float v0 = (img.y + sy) / t.height, v1 = (img.y + sy + h) / t.height;
    // Rows of such a texture run the other way. The top fifth of a 100 pixel high image, v = 0 to
    // 0.2, becomes v = 1 to 0.8, and the corners come out in the same order as before.
    if (t.bottomUp) {
        v0 = 1.0f - v0;
        v1 = 1.0f - v1;
    }
    const float corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    std::memcpy(uv, corners, sizeof corners);
}

}  // namespace

void GlKit::drawImage(float x, float y, ImageHandle image, int alpha) {
    const Image* img = g_->image(image);
    if (!img) return;
    drawImageStretched(x, y, x + float(img->width), y + float(img->height), image, alpha);
}

// Draws nothing for unknown handles, for alpha 0 or below, and for the current target itself:
// reading a texture while drawing into it is undefined in GL. Alpha above 255 is treated as 255.
void GlKit::drawImageStretched(float x0, float y0, float x1, float y1, ImageHandle image,
                               int alpha) {
    const Image* img = g_->image(image);
    if (!img || alpha <= 0 || image == g_->target) return;
    float uv[4][2];
    regionUv(*img, 0, 0, float(img->width), float(img->height), uv);
    const Point2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const Color c = rgba(255, 255, 255, std::min(alpha, 255));
    g_->draw2D(img->texture, [&] { emitTexturedQuad(g_->g2d, corners, uv, c); });
}

void GlKit::drawImageRotated(float cx, float cy, float scale, float angle, ImageHandle image,
                             int alpha) {
    const Image* img = g_->image(image);
    if (!img || alpha <= 0 || image == g_->target) return;
    float uv[4][2];
    regionUv(*img, 0, 0, float(img->width), float(img->height), uv);
    const float hw = img->width * 0.5f * scale, hh = img->height * 0.5f * scale;
    const float cs = std::cos(angle), sn = std::sin(angle);
    const float local[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    Point2 corners[4];
    // Turns the scaled corner offsets around the centre, with the angle in radians. Since y points
    // down, a positive angle turns clockwise on screen: at a quarter turn the offset (hw, 0)
    // becomes (0, hw), directly below the centre.
    for (int i = 0; i < 4; ++i) {
        corners[i] = {cx + local[i][0] * cs - local[i][1] * sn,
                      cy + local[i][0] * sn + local[i][1] * cs};
    }
    const Color c = rgba(255, 255, 255, std::min(alpha, 255));
    g_->draw2D(img->texture, [&] { emitTexturedQuad(g_->g2d, corners, uv, c); });
}

// Draws a region at its own size. The region is not compared with the image's borders; the caller
// keeps it inside.
void GlKit::drawImageRegion(float x, float y, int sx, int sy, int w, int h, ImageHandle image,
                            int alpha) {
    const Image* img = g_->image(image);
    if (!img || alpha <= 0 || w <= 0 || h <= 0 || image == g_->target) return;
    float uv[4][2];
    regionUv(*img, float(sx), float(sy), float(w), float(h), uv);
    const Point2 corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const Color c = rgba(255, 255, 255, std::min(alpha, 255));
    g_->draw2D(img->texture, [&] { emitTexturedQuad(g_->g2d, corners, uv, c); });
}

// Draws nx x ny coloured cells as one small texture stretched over the grid, instead of one
// rectangle per cell. The colours are copied, so the array may be reused after the call.
void GlKit::drawCellGrid(float x0, float y0, float cellWidth, float cellHeight, int nx, int ny,
                         const Color* colors) {
    Impl& g = *g_;
    if (!colors || nx <= 0 || ny <= 0) return;
    TexturePtr tex;
    for (const TexturePtr& t : g.gridTextures) {
        // A use count of 1 means that only this list holds the texture. Any recorded command adds
        // to the count, so a grid still waiting to be drawn is not overwritten by the next one of
        // the same size.
        if (t.use_count() == 1 && t->width == nx && t->height == ny) {
            tex = t;
            break;
        }
    }
    if (!tex) {
        makeCurrent();
        // Forget idle grids of other sizes before adding one.
        g.gridTextures.erase(std::remove_if(g.gridTextures.begin(), g.gridTextures.end(),
                                            [](const TexturePtr& t) { return t.use_count() == 1; }),
                             g.gridTextures.end());
        tex = makeTexture(nx, ny, GL_RGBA8, GL_RGBA, nullptr, GL_NEAREST);
        g.gridTextures.push_back(tex);
    }
    // Each grid brings its own pixels and its own upload, placed directly before the quad that
    // shows them. Several grids in one frame thus don't mix.
    auto pixels = std::make_shared<RgbaImage>();
    pixels->width = nx;
    pixels->height = ny;
    pixels->pixels.resize(std::size_t(nx) * ny * 4);
    static_assert(sizeof(Color) == 4);
    std::memcpy(pixels->pixels.data(), colors, pixels->pixels.size());
    Command up;
    up.type = CmdType::Upload;
    up.target = -1;
    up.texture = tex;
    up.pixels = std::move(pixels);
    g.commands.push_back(std::move(up));
    // Nearest sampling at pixel centres gives each pixel the cell its centre lies in, the same
    // pixels a box per cell would cover.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The texture is filled row by row from the top, so the first colour lands in the cell at (x0,
    // y0).
    const float x1 = x0 + cellWidth * nx, y1 = y0 + cellHeight * ny;
    const Point2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    g_->draw2D(tex, [&] { emitTexturedQuad(g.g2d, corners, uv, rgb(255, 255, 255)); });
}

// Copies a rectangle of the current target into the top-left part of an image, cut to the image's
// size and not scaled. The target can't be its own destination.
void GlKit::copyToImage(int x0, int y0, int x1, int y1, ImageHandle image) {
    const Image* dst = g_->image(image);
    if (!dst || image == g_->target) return;
    // Recorded draws must be on the target before it is read.
    flush();
    const int th = g_->targetHeight();
    const TexturePtr srcTex = g_->targetTexture();
    const GLuint srcFbo = srcTex ? srcTex->fbo : g_->screenFbo;
    const int w = std::min(x1 - x0, dst->width), h = std::min(y1 - y0, dst->height);
    if (w <= 0 || h <= 0) return;
    makeCurrent();
    GLuint tmp = 0;
    GLuint dstFbo = dst->texture->fbo;
    // Plain images have no framebuffer, and a blit needs one to write to; a temporary one is
    // attached for this copy only.
    if (!dstFbo) {
        glGenFramebuffers(1, &tmp);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tmp);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               dst->texture->tex, 0);
        dstFbo = tmp;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, srcFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dstFbo);
    glDisable(GL_SCISSOR_TEST);
    // Source rows in GL order (bottom-up); the destination's order decides whether to flip.
    const int sy0 = th - (y0 + h), sy1 = th - y0;
    const int tx0 = dst->x, tx1 = dst->x + w;
    int ty0, ty1;
    if (dst->texture->bottomUp) {
        ty0 = dst->texture->height - (dst->y + h);
        ty1 = dst->texture->height - dst->y;
    } else {
        // Giving the two rows in reverse order makes the blit mirror the picture. On a 100 pixel
        // high target, y0 = 10 and h = 20 read GL rows 70 to 90 into rows 20 to 0, so screen row
        // 29 lands in image row 19, the last one.
        ty0 = dst->y + h;  // flipped: GL bottom row goes to the image's last row
        ty1 = dst->y;
    }
    glBlitFramebuffer(x0, sy0, x0 + w, sy1, tx0, ty0, tx1, ty1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, g_->screenFbo);
    if (tmp) glDeleteFramebuffers(1, &tmp);
}

// --- 3D -------------------------------------------------------------------------------------

void GlKit::setDepthTest(bool on) {
    // This and the setters below change only the current state. A draw recorded earlier keeps its
    // copy, and the dirty flag makes the next 3D draw take a new one.
    g_->state3d.depthTest = on;
    g_->state3dDirty = true;
}
void GlKit::setDepthWrite(bool on) {
    g_->state3d.depthWrite = on;
    g_->state3dDirty = true;
}
void GlKit::setLighting(bool on) {
    g_->state3d.lighting = on;
    g_->state3dDirty = true;
}
// Changes only the viewpoint; field of view, clip range and screen size keep their values.
void GlKit::setCamera(Vec3f position, Vec3f target, Vec3f up) {
    g_->state3d.camera.position = position;
    g_->state3d.camera.target = target;
    g_->state3d.camera.up = up;
    g_->state3dDirty = true;
}
void GlKit::setPerspective(float fovRadians) {
    g_->state3d.camera.fovRadians = fovRadians;
    g_->state3dDirty = true;
}
void GlKit::setClipRange(float nearPlane, float farPlane) {
    g_->state3d.camera.nearPlane = nearPlane;
    g_->state3d.camera.farPlane = farPlane;
    g_->state3dDirty = true;
}
Camera3D GlKit::camera() const {
    return g_->state3d.camera;
}
void GlKit::setPointLight(const PointLight& light) {
    g_->state3d.light = light;
    g_->state3dDirty = true;
}
void GlKit::setLightPosition(Vec3f position) {
    g_->state3d.light.position = position;
    g_->state3dDirty = true;
}

// The points are in world coordinates, and the colour goes into diffuse because flush() draws
// lines unlit and the shader then shows that colour alone. Successive calls with unchanged state
// merge, so drawing many lines one by one stays cheap.
void GlKit::drawLine3D(Vec3f a, Vec3f b, Color c) {
    const std::size_t first = g_->v3d.size();
    Vertex3D va, vb;
    va.position = a;
    vb.position = b;
    va.diffuse = vb.diffuse = c;
    g_->v3d.push_back(va);
    g_->v3d.push_back(vb);
    g_->record3D(CmdType::Lines3D, nullptr, first);
}

// The vertices are copied, and a rest that doesn't make a full triangle is cut off: 8 vertices
// draw 2 triangles. An unknown texture handle gives untextured triangles.
void GlKit::drawTriangles3D(const Vertex3D* vertices, int count, ImageHandle texture) {
    if (!vertices || count < 3) return;
    const Image* img = g_->image(texture);
    const std::size_t first = g_->v3d.size();
    g_->v3d.insert(g_->v3d.end(), vertices, vertices + (count / 3) * 3);
    g_->record3D(CmdType::Triangles3D, img ? img->texture : nullptr, first);
}

// Unrolls the indices into plain vertices, since all streamed 3D draws share one buffer without
// indices. It costs memory for shared corners but lets the draw merge with its neighbours.
void GlKit::drawIndexedTriangles3D(const Vertex3D* vertices, int vertexCount,
                                   const std::uint32_t* indices, int indexCount,
                                   ImageHandle texture) {
    if (!vertices || !indices || indexCount < 3) return;
    const Image* img = g_->image(texture);
    const std::size_t first = g_->v3d.size();
    const int n = (indexCount / 3) * 3;
    g_->v3d.reserve(first + n);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t k = indices[i];
        // An index outside the array is replaced by vertex 0 instead of being skipped, so the
        // following vertices keep their place in their triangles.
        if (k < std::uint32_t(vertexCount))
            g_->v3d.push_back(vertices[k]);
        else
            g_->v3d.push_back(vertices[0]);
    }
    g_->record3D(CmdType::Triangles3D, img ? img->texture : nullptr, first);
}

// Uploads geometry once for repeated drawing; the caller's arrays are no longer needed afterwards.
// Without indices the vertices are taken in threes as they come.
MeshHandle GlKit::createMesh(const Vertex3D* vertices, int vertexCount,
                             const std::uint32_t* indices, int indexCount) {
    if (!vertices || vertexCount <= 0) return 0;
    makeCurrent();
    auto m = std::make_shared<Mesh>();
    glGenVertexArrays(1, &m->vao);
    glGenBuffers(1, &m->vbo);
    glBindVertexArray(m->vao);
    glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * GLsizeiptr(sizeof(Vertex3D)), vertices,
                 GL_STATIC_DRAW);
    setupVertex3D();
    if (indices && indexCount > 0) {
        glGenBuffers(1, &m->ibo);
        // Bound while the mesh's vertex array is, which stores the binding; flush() doesn't bind
        // the index buffer again.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount) * 4, indices, GL_STATIC_DRAW);
        m->indexCount = (indexCount / 3) * 3;
    } else {
        m->indexCount = (vertexCount / 3) * 3;
    }
    // Later index buffer bindings would otherwise change this mesh.
    glBindVertexArray(0);
    const MeshHandle h = g_->nextMesh++;
    g_->meshes.emplace(h, std::move(m));
    return h;
}

void GlKit::deleteMesh(MeshHandle mesh) {
    makeCurrent();
    g_->meshes.erase(mesh);
}

// Records a command of its own each time, as separate buffers can't be merged. There is no model
// transform: the mesh appears at the coordinates it was created with.
void GlKit::drawMesh(MeshHandle mesh, ImageHandle texture) {
    auto it = g_->meshes.find(mesh);
    if (it == g_->meshes.end()) return;
    const Image* img = g_->image(texture);
    Command c;
    c.type = CmdType::Mesh3D;
    c.target = g_->target;
    c.targetTexture = g_->targetTexture();
    c.texture = img ? img->texture : nullptr;
    c.mesh = it->second;
    c.blend = g_->blend;
    c.clip = g_->clip;
    c.state3d = g_->currentState();
    g_->commands.push_back(std::move(c));
}

namespace {

// An orthonormal frame whose third axis is `axis`.
void frameFor(Vec3f axis, Vec3f& e1, Vec3f& e2) {
    // The helper must not be parallel to the axis, or the cross product would vanish. The x axis
    // serves unless the axis itself points mostly along it. For (0, 0, 1) the result is e1 = (0,
    // -1, 0) and e2 = (1, 0, 0), and e1 x e2 gives the axis back. The axis must have length 1.
    const Vec3f helper = std::abs(axis.x) < 0.9f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
    e1 = normalize(cross(helper, axis));
    e2 = cross(axis, e1);
}

// Appends a unit shape placed by the frame (e1, e2, e3) scaled by (sx, sy, sz) at `origin`.
void placeShape(std::vector<Vertex3D>& out, std::vector<Vec3f>* lines, const Shape3D& s,
                Vec3f origin, Vec3f e1, Vec3f e2, Vec3f e3, float sx, float sy, float sz,
                Color diffuse, Color specular) {
    auto place = [&](Vec3f p) {
        return origin + e1 * (p.x * sx) + e2 * (p.y * sy) + e3 * (p.z * sz);
    };
    // With a list for lines, only the placed end points of the edges are stored, two per edge, and
    // out is left alone.
    if (lines) {
        for (const Vec3f& p : s.edges) lines->push_back(place(p));
        return;
    }
    // Normals are scaled by the inverse factors, otherwise they would tilt on stretched shapes.
    // With sx = 2 and sy = 1 the normal (0.71, 0.71) becomes (0.35, 0.71) before normalizing,
    // leaning away from the stretched direction. A factor of 0 gives 0 instead of a division by
    // zero.
    const float ix = sx != 0 ? 1.0f / sx : 0, iy = sy != 0 ? 1.0f / sy : 0,
                iz = sz != 0 ? 1.0f / sz : 0;
    for (std::size_t i = 0; i < s.positions.size(); ++i) {
        Vertex3D v;
        v.position = place(s.positions[i]);
        const Vec3f n = s.normals[i];
        v.normal = normalize(e1 * (n.x * ix) + e2 * (n.y * iy) + e3 * (n.z * iz));
        v.diffuse = diffuse;
        v.specular = specular;
        out.push_back(v);
    }
}

}  // namespace

void GlKit::drawSphere3D(Vec3f centre, float radius, int divisions, Color diffuse, Color specular,
                         Fill fill) {
    const Shape3D& s = unitSphere(divisions);
    const std::size_t first = g_->v3d.size();
    if (fill == Fill::Solid) {
        placeShape(g_->v3d, nullptr, s, centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, radius, radius,
                   radius, diffuse, specular);
        g_->record3D(CmdType::Triangles3D, nullptr, first);
    } else {
        // For a wireframe nothing was added to the vertex list yet; the edges are collected first
        // and then recorded as lines in pairs, using the diffuse colour.
        std::vector<Vec3f> lines;
        placeShape(g_->v3d, &lines, s, centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, radius, radius,
                   radius, diffuse, specular);
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            drawLine3D(lines[i], lines[i + 1], diffuse);
    }
}

void GlKit::drawCone3D(Vec3f top, Vec3f bottom, float radius, int divisions, Color diffuse,
                       Color specular, Fill fill) {
    const Vec3f axis = top - bottom;
    const float len = length(axis);
    // Without a length there is no direction to build the frame from, so nothing is drawn.
    if (len <= 0) return;
    const Vec3f e3 = axis * (1.0f / len);
    Vec3f e1, e2;
    frameFor(e3, e1, e2);
    const Shape3D& s = unitCone(divisions);
    const std::size_t first = g_->v3d.size();
    if (fill == Fill::Solid) {
        placeShape(g_->v3d, nullptr, s, bottom, e1, e2, e3, radius, radius, len, diffuse, specular);
        g_->record3D(CmdType::Triangles3D, nullptr, first);
    } else {
        std::vector<Vec3f> lines;
        placeShape(g_->v3d, &lines, s, bottom, e1, e2, e3, radius, radius, len, diffuse, specular);
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            drawLine3D(lines[i], lines[i + 1], diffuse);
    }
}

void GlKit::drawCapsule3D(Vec3f a, Vec3f b, float radius, int divisions, Color diffuse,
                          Color specular, Fill fill) {
    const Vec3f axis = b - a;
    const float len = length(axis);
    // With both ends in one place any direction will do: the tube is left out and the two
    // hemispheres together form a sphere.
    Vec3f e3 = len > 0 ? axis * (1.0f / len) : Vec3f{0, 0, 1};
    Vec3f e1, e2;
    frameFor(e3, e1, e2);
    std::vector<Vec3f> lines;
    std::vector<Vec3f>* linesOut = fill == Fill::Solid ? nullptr : &lines;
    const std::size_t first = g_->v3d.size();
    if (len > 0) {
        placeShape(g_->v3d, linesOut, unitTube(divisions), a, e1, e2, e3, radius, radius, len,
                   diffuse, specular);
    }
    const Shape3D& hemi = unitHemisphere(divisions);
    placeShape(g_->v3d, linesOut, hemi, b, e1, e2, e3, radius, radius, radius, diffuse, specular);
    // The far end: the same hemisphere turned to face -e3 (e2 flipped keeps the frame proper).
    placeShape(g_->v3d, linesOut, hemi, a, e1, e2 * -1.0f, e3 * -1.0f, radius, radius, radius,
               diffuse, specular);
    if (fill == Fill::Solid) {
        // Tube and both caps were added one after the other, so a single range starting at first
        // covers them all.
        g_->record3D(CmdType::Triangles3D, nullptr, first);
    } else {
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            drawLine3D(lines[i], lines[i + 1], diffuse);
    }
}

void GlKit::drawCube3D(Vec3f a, Vec3f b, Color diffuse, Color specular, Fill fill) {
    // The corners may be any two opposite ones: the shape is placed at the smallest coordinates
    // and scaled by the absolute differences, so no factor is negative and the cube isn't turned
    // inside out.
    const Vec3f lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    const Vec3f size{std::abs(b.x - a.x), std::abs(b.y - a.y), std::abs(b.z - a.z)};
    const std::size_t first = g_->v3d.size();
    if (fill == Fill::Solid) {
        placeShape(g_->v3d, nullptr, unitCube(), lo, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, size.x,
                   size.y, size.z, diffuse, specular);
        g_->record3D(CmdType::Triangles3D, nullptr, first);
    } else {
        std::vector<Vec3f> lines;
        placeShape(g_->v3d, &lines, unitCube(), lo, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, size.x, size.y,
                   size.z, diffuse, specular);
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            drawLine3D(lines[i], lines[i + 1], diffuse);
    }
}

// --- Frames ---------------------------------------------------------------------------------

void GlKit::setBackgroundColor(Color c) {
    g_->background = c;
}

// Records a clear of the current target with the background colour of this moment; a colour set
// later doesn't change it. For a surface, everything recorded before stays and runs first.
void GlKit::clear() {
    Impl& g = *g_;
    // Dropped draws may release the last hold on textures: their GL names belong to this kit.
    makeCurrent();
    if (g.target == 0) {
        // What was drawn on the back buffer since the last rasterization is never seen: drop it.
        // Draws into surfaces (and uploads) stay and are rasterized now, in order.
        auto seen = [](const Command& c) { return c.target != 0; };
        const bool others = std::any_of(g.commands.begin(), g.commands.end(), seen);
        if (others) {
            std::vector<Command> kept;
            for (Command& c : g.commands) {
                if (seen(c)) kept.push_back(std::move(c));
            }
            g.commands.swap(kept);
            // The kept commands hold offsets into vertex lists that still contain the dropped
            // draws. Replaying at once avoids renumbering them, and flush() then empties all lists
            // together.
            flush();
        } else {
            g.commands.clear();
            g.g2d.clear();
            g.v3d.clear();
            g.states.clear();
            g.state3dDirty = true;
        }
    }
    Command c;
    c.type = CmdType::Clear;
    c.target = g.target;
    c.targetTexture = g.targetTexture();
    c.color = g.background;
    g.commands.push_back(std::move(c));
}

// Carries out the recorded work in order and empties the lists. Vertices go up in one transfer per
// buffer, and each command then draws its own range of them. Without commands it returns at once,
// leaving glyphs waiting for upload until the next time.
void GlKit::flush() {
    Impl& g = *g_;
    if (g.commands.empty()) return;
    makeCurrent();
    ++g.stats.flushes;
    // Uploads whole rows of the changed range only. This must precede the draws, because their
    // quads may point at glyphs added since the last flush.
    if (g.dirtyY1 > g.dirtyY0) {
        glBindTexture(GL_TEXTURE_2D, g.atlas->tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, g.dirtyY0, kAtlasSize, g.dirtyY1 - g.dirtyY0, GL_RED,
                        GL_UNSIGNED_BYTE, &g.atlasPixels[std::size_t(g.dirtyY0) * kAtlasSize]);
        g.dirtyY0 = kAtlasSize;
        g.dirtyY1 = 0;
    }
    // Buffers keep their storage from frame to frame and only grow: fresh storage every frame
    // costs the software rasterizer page faults on megabytes of memory.
    auto upload = [](GLenum target, GLuint buffer, std::size_t& capacity, const void* data,
                     std::size_t bytes) {
        glBindBuffer(target, buffer);
        if (bytes > capacity) {
            // Half as much again is reserved: a need of 1000 bytes allocates 1500, so slowly
            // growing frames don't reallocate each time.
            capacity = bytes + bytes / 2;
            glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
        }
        glBufferSubData(target, 0, GLsizeiptr(bytes), data);
    };
    if (!g.g2d.vertices.empty()) {
        // Needed before the index upload: binding an index buffer changes the current vertex
        // array, which could otherwise be another one.
        glBindVertexArray(g.vao2d);
        upload(GL_ARRAY_BUFFER, g.vbo2d, g.vbo2dBytes, g.g2d.vertices.data(),
               g.g2d.vertices.size() * sizeof(Vertex2D));
        upload(GL_ELEMENT_ARRAY_BUFFER, g.ibo2d, g.ibo2dBytes, g.g2d.indices.data(),
               g.g2d.indices.size() * 4);
        glBindVertexArray(0);
    }
    if (!g.v3d.empty()) {
        upload(GL_ARRAY_BUFFER, g.vbo3d, g.vbo3dBytes, g.v3d.data(),
               g.v3d.size() * sizeof(Vertex3D));
    }

    // Matches no target in use, so the first draw or clear binds its framebuffer and sets the
    // viewport.
    ImageHandle boundTarget = -2;
    int tw = g.width, th = g.height;
    GLuint program = 0;
    for (const Command& c : g.commands) {
        if (c.type == CmdType::Upload) {
            glBindTexture(GL_TEXTURE_2D, c.texture->tex);
            // The stored position counts from the top; in a bottom-up texture the block's first GL
            // row is its lowest one. With height 100, uy = 10 and 20 rows it starts at row 70.
            int y = c.uy;
            if (c.texture->bottomUp) y = c.texture->height - (c.uy + c.pixels->height);
            // Uploaded rows run top-down; a bottom-up texture takes them in reverse.
            if (c.texture->bottomUp) {
                std::vector<std::uint8_t> flipped(c.pixels->pixels.size());
                const std::size_t row = std::size_t(c.pixels->width) * 4;
                for (int r = 0; r < c.pixels->height; ++r) {
                    std::memcpy(&flipped[std::size_t(r) * row],
                                &c.pixels->pixels[std::size_t(c.pixels->height - 1 - r) * row],
                                row);
                }
                glTexSubImage2D(GL_TEXTURE_2D, 0, c.ux, y, c.pixels->width, c.pixels->height,
                                GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
            } else {
                glTexSubImage2D(GL_TEXTURE_2D, 0, c.ux, y, c.pixels->width, c.pixels->height,
                                GL_RGBA, GL_UNSIGNED_BYTE, c.pixels->pixels.data());
            }
            continue;
        }
        if (c.target != boundTarget) {
            boundTarget = c.target;
            if (c.targetTexture) {
                glBindFramebuffer(GL_FRAMEBUFFER, c.targetTexture->fbo);
                tw = c.targetTexture->width;
                th = c.targetTexture->height;
            } else {
                glBindFramebuffer(GL_FRAMEBUFFER, g.screenFbo);
                tw = g.width;
                th = g.height;
            }
            glViewport(0, 0, tw, th);
        }
        if (c.type == CmdType::Clear) {
            // glClear respects both the scissor rectangle and the depth mask. A previous command
            // may have left either in a state that would restrict the clear.
            glDisable(GL_SCISSOR_TEST);
            glDepthMask(GL_TRUE);
            glClearColor(c.color.r / 255.0f, c.color.g / 255.0f, c.color.b / 255.0f,
                         c.color.a / 255.0f);
            glClearDepth(1.0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            continue;
        }
        if (c.clip.on) {
            glEnable(GL_SCISSOR_TEST);
            // GL measures the rectangle from the bottom of the target: on a height of 600 a clip
            // from y = 100 to 150 starts at 600 - 150 = 450 and is 50 high.
            glScissor(c.clip.x0, th - c.clip.y1, c.clip.x1 - c.clip.x0, c.clip.y1 - c.clip.y0);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glEnable(GL_BLEND);
        if (c.blend == BlendMode::Additive) {
            // Adds the source weighted by its alpha to the colour and leaves the target's alpha
            // unchanged, so glowing shapes don't make a surface more opaque.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        } else {
            // Alpha has its own factors: the source's alpha counts in full instead of being
            // multiplied by itself. Half opaque paint on an empty surface thus leaves alpha 0.5,
            // not 0.25.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                GL_ONE_MINUS_SRC_ALPHA);
        }
        ++g.stats.drawCalls;
        if (c.type == CmdType::Draw2D) {
            if (program != g.program2d) {
                program = g.program2d;
                glUseProgram(program);
                glUniform1i(g.u2dTexture, 0);
            }
            // Set for each draw, as the target size may have changed since the program was last
            // used.
            glUniform2f(g.u2dTarget, float(tw), float(th));
            // 2D shapes lie over each other in the order drawn, and they must not disturb the
            // depths of a 3D scene on the same target.
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, c.texture ? c.texture->tex : g.atlas->tex);
            glBindVertexArray(g.vao2d);
            // The offset is in bytes: indices are 32 bits wide, so index 300 starts at byte 1200.
            glDrawElements(GL_TRIANGLES, GLsizei(c.count), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(c.first * 4));
            continue;
        }
        // 3D
        const State3D& s = g.states[std::size_t(c.state3d)];
        if (program != g.program3d) {
            program = g.program3d;
            glUseProgram(program);
            glUniform1i(g.u3dTexture, 0);
        }
        // The size is taken from the target really bound, so the aspect ratio fits even if the
        // state was recorded with another size.
        Camera3D cam = s.camera;
        cam.screenWidth = tw;
        cam.screenHeight = th;
        const Mat4 vp = cam.viewProjection();
        glUniformMatrix4fv(g.u3dViewProj, 1, GL_FALSE, vp.m.data());
        // Lines have no meaningful normals, so they show their plain colour even with lighting on.
        const bool lit = s.lighting && c.type != CmdType::Lines3D;
        glUniform1i(g.u3dLighting, lit ? 1 : 0);
        glUniform3f(g.u3dLightPos, s.light.position.x, s.light.position.y, s.light.position.z);
        glUniform3f(g.u3dEye, cam.position.x, cam.position.y, cam.position.z);
        glUniform1f(g.u3dRange, s.light.range);
        glUniform3f(g.u3dAtt, s.light.attenuation0, s.light.attenuation1, s.light.attenuation2);
        auto rgb3 = [](GLint loc, Color col) {
            glUniform3f(loc, col.r / 255.0f, col.g / 255.0f, col.b / 255.0f);
        };
        rgb3(g.u3dLightDiffuse, s.light.diffuse);
        rgb3(g.u3dLightSpecular, s.light.specular);
        rgb3(g.u3dLightAmbient, s.light.ambient);
        glUniform1i(g.u3dTextured, c.texture ? 1 : 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, c.texture ? c.texture->tex : g.atlas->tex);
        if (s.depthTest)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        // Equal depths pass, so a line or overlay drawn later on the very same surface can still
        // appear.
        glDepthFunc(GL_LEQUAL);
        glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
        if (c.type == CmdType::Mesh3D) {
            glBindVertexArray(c.mesh->vao);
            if (c.mesh->ibo)
                glDrawElements(GL_TRIANGLES, c.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
            else
                glDrawArrays(GL_TRIANGLES, 0, c.mesh->indexCount);
        } else {
            glBindVertexArray(g.vao3d);
            glDrawArrays(c.type == CmdType::Lines3D ? GL_LINES : GL_TRIANGLES, GLint(c.first),
                         GLsizei(c.count));
        }
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, g.screenFbo);
    // The commands must go together with the lists they point into. This also releases the
    // textures and meshes whose handles were deleted in the meantime, and makes grid textures free
    // for reuse.
    g.commands.clear();
    g.g2d.clear();
    g.v3d.clear();
    g.states.clear();
    // The state list is empty now, so the next 3D draw has to store its state again.
    g.state3dDirty = true;
}

// Back ends that show nothing return before the flush; their recorded work waits until something
// reads it or flushes.
void GlKit::present() {
    if (!presentsToScreen()) return;
    flush();
    showFrame();
}

// Replaces the back buffer by one of the new size, at least 1 x 1. Its contents are lost and it
// starts cleared; the same size again changes nothing.
void GlKit::setDrawSize(int width, int height) {
    Impl& g = *g_;
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == g.width && height == g.height) return;
    // Pending draws run while the old framebuffer still exists, so draws into surfaces are not
    // lost.
    flush();
    makeCurrent();
    destroyScreen(g.screenFbo, g.screenColor, g.screenDepth);
    g.width = width;
    g.height = height;
    createScreen(g.screenFbo, g.screenColor, g.screenDepth, width, height);
    if (g.target == 0) {
        g.state3d.camera.screenWidth = width;
        g.state3d.camera.screenHeight = height;
        g.state3dDirty = true;
    }
    const ImageHandle saved = g.target;
    // clear() works on the current target, so the back buffer is selected for a moment. The user's
    // target is put back directly, leaving the camera untouched.
    g.target = 0;
    clear();
    g.target = saved;
}

int GlKit::drawWidth() const {
    return g_->width;
}
int GlKit::drawHeight() const {
    return g_->height;
}

// Returns exactly w x h pixels of the current target with the top row first, or an empty image
// when w or h is not positive. Parts outside the target are black.
RgbImage GlKit::readPixels(int x, int y, int w, int h) {
    RgbImage out;
    if (w <= 0 || h <= 0) return out;
    flush();
    makeCurrent();
    const TexturePtr t = g_->targetTexture();
    const int tw = g_->targetWidth(), th = g_->targetHeight();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t ? t->fbo : g_->screenFbo);
    // Only the part inside the target is read; the rest stays black.
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 0);
    const int rx0 = std::max(x, 0), ry0 = std::max(y, 0);
    const int rx1 = std::min(x + w, tw), ry1 = std::min(y + h, th);
    if (rx1 > rx0 && ry1 > ry0) {
        // Makes GL step a full row of the buffer after each line, even when fewer pixels are read
        // because the rectangle sticks out at the side.
        glPixelStorei(GL_PACK_ROW_LENGTH, w);
        // GL rows run bottom-up: buffer row r holds screen row y + h - 1 - r.
        std::uint8_t* dst = &rgba[(std::size_t(y + h - ry1) * w + (rx0 - x)) * 4];
        // On a 100 pixel high target, y = 90 and h = 20 leave 10 rows inside. They are read from
        // GL row 0 into buffer rows 10 to 19, and the loop below turns them into the first 10 rows
        // of the result.
        glReadPixels(rx0, th - ry1, rx1 - rx0, ry1 - ry0, GL_RGBA, GL_UNSIGNED_BYTE, dst);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, g_->screenFbo);
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h * 3);
    for (int r = 0; r < h; ++r) {
        // Takes the rows in reverse to get top-down order, and drops the alpha.
        const std::uint8_t* src = &rgba[std::size_t(h - 1 - r) * w * 4];
        std::uint8_t* dst = &out.pixels[std::size_t(r) * w * 3];
        for (int i = 0; i < w; ++i) {
            dst[i * 3] = src[i * 4];
            dst[i * 3 + 1] = src[i * 4 + 1];
            dst[i * 3 + 2] = src[i * 4 + 2];
        }
    }
    return out;
}

// Saves a rectangle of the current target, cut to its borders; false means that nothing was left
// of it or that writing failed. The pixels go to the writer in GL's order, so no flipped copy is
// needed.
bool GlKit::saveJpeg(const std::string& path, int x0, int y0, int x1, int y1, int quality) {
    const int tw = g_->targetWidth(), th = g_->targetHeight();
    x0 = std::clamp(x0, 0, tw);
    x1 = std::clamp(x1, 0, tw);
    y0 = std::clamp(y0, 0, th);
    y1 = std::clamp(y1, 0, th);
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return false;
    flush();
    makeCurrent();
    const TexturePtr t = g_->targetTexture();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t ? t->fbo : g_->screenFbo);
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    glReadPixels(x0, th - y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, g_->screenFbo);
    return writeJpeg(path, rgba.data(), w, h, w * 4, RowOrder::BottomUp, quality);
}

// --- Input, cursor, text-input boxes ---------------------------------------------------------

const InputSnapshot& GlKit::input() const {
    return g_->current;
}
const InputSnapshot& GlKit::previousInput() const {
    return g_->previous;
}
void GlKit::setCursor(CursorShape shape) {
    g_->cursor = shape;
}
CursorShape GlKit::cursor() const {
    return g_->cursor;
}
// Starts a new input frame. The cursor shape asked for during the last one is moved to
// requestedCursor and the wish falls back to the arrow, so a special shape must be set again every
// frame. The wheel is zeroed after the copy, as it counts movement within one frame.
void GlKit::beginInputFrame() {
    g_->previous = g_->current;
    g_->current.wheel = 0;
    g_->requestedCursor = g_->cursor;
    g_->cursor = CursorShape::Arrow;
}
// Gives write access to the current input. Values written before beginInputFrame end up in the
// previous snapshot as well.
InputSnapshot& GlKit::mutableInput() {
    return g_->current;
}
TextInputTable& GlKit::textInputs() {
    return g_->inputs;
}
CursorShape GlKit::requestedCursor() const {
    return g_->requestedCursor;
}

TextInputHandle GlKit::createTextInput(const TextInputSpec& spec) {
    return g_->inputs.create(spec);
}
void GlKit::deleteTextInput(TextInputHandle h) {
    g_->inputs.remove(h);
}
void GlKit::setActiveTextInput(TextInputHandle h) {
    g_->inputs.setActive(h);
}
TextInputHandle GlKit::activeTextInput() const {
    return g_->inputs.active();
}
// An unknown or deleted box counts as cancelled, so a caller waiting for the input to end doesn't
// wait forever.
TextInputState GlKit::textInputState(TextInputHandle h) const {
    const TextInputBox* b = g_->inputs.find(h);
    return b ? b->state() : TextInputState::Cancelled;
}
std::string GlKit::textInputText(TextInputHandle h) const {
    const TextInputBox* b = g_->inputs.find(h);
    return b ? b->text() : std::string();
}
// Like the other setters for one box, it silently ignores an unknown handle, while the getters
// answer with empty text or position 0.
void GlKit::setTextInputText(TextInputHandle h, std::string_view text) {
    if (TextInputBox* b = g_->inputs.find(h)) b->setText(text);
}
int GlKit::textInputCaret(TextInputHandle h) const {
    const TextInputBox* b = g_->inputs.find(h);
    return b ? b->caret() : 0;
}
void GlKit::setTextInputCaret(TextInputHandle h, int charIndex) {
    if (TextInputBox* b = g_->inputs.find(h)) b->setCaret(charIndex);
}
// Anchor and caret are the two ends of the selection; both are 0 for an unknown box.
void GlKit::textInputSelection(TextInputHandle h, int& anchor, int& caret) const {
    const TextInputBox* b = g_->inputs.find(h);
    anchor = b ? b->anchor() : 0;
    caret = b ? b->caret() : 0;
}
void GlKit::setTextInputSelection(TextInputHandle h, int anchor, int caret) {
    if (TextInputBox* b = g_->inputs.find(h)) b->setSelection(anchor, caret);
}
void GlKit::setTextInputFont(TextInputHandle h, FontHandle font) {
    if (TextInputBox* b = g_->inputs.find(h)) b->setFont(font);
}
// One set of colours, shared by every box drawn from now on.
void GlKit::setTextInputColors(const TextInputColors& colors) {
    g_->inputs.colors = colors;
}
// Looks the box up and passes it on with the shared colours and whether it is the active one. The
// drawing comes back through this kit's own methods, so it is recorded like any other.
void GlKit::drawTextInput(TextInputHandle box, int x, int y, int w, int h) {
    TextInputBox* b = g_->inputs.find(box);
    if (!b) return;
    drawTextInputBox(*this, *b, g_->inputs.colors, g_->inputs.active() == box, x, y, w, h);
}

}  // namespace rv
