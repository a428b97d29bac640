// The OpenGL 3.3 core renderer of the window and off-screen back ends: set-up, frames (clear,
// flush of the recorded draws, present), read-back and JPEG saving, input and text-input boxes.
// Drawing calls are recorded by kit_gl_2d.cpp and kit_gl_3d.cpp.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "kit/kit_gl_impl.h"
#include "kit/kit_jpeg.h"

namespace rv {

// Builds the GL programs, vertex layouts, glyph atlas and back buffer, then turns recorded
// commands into GL calls. Drawing adds commands and geometry to the shared Impl, and flush()
// replays them in order and empties the lists; reading, saving, resizing and presenting all flush
// first. On the way, composeScreenOnCpu() may take the clear and line batches of the back buffer
// into a CPU picture, and prepareLineBatches() turns the remaining batches into ordinary 2D
// geometry. Two flags keep the two pictures apart: cpuScreenHolds says the current picture is on
// the CPU, glScreenStale that GL's copy is behind it. initGl() has to succeed before anything is
// drawn, and shutdownGl() releases the GL objects.
static_assert(sizeof(Vertex3D) == 40, "Vertex3D is uploaded as it stands");
// setupVertex3D() describes these fields to GL with float and byte formats, so a moved or padded
// field has to fail the build here rather than feed the shader wrong data.
static_assert(offsetof(Vertex3D, normal) == 12 && offsetof(Vertex3D, diffuse) == 24 &&
              offsetof(Vertex3D, specular) == 28 && offsetof(Vertex3D, u) == 32);

namespace {

// Positions are target pixels with y downwards, and the shader maps them to clip space with y
// upwards. On an 800 by 600 target the point (200, 150) becomes (-0.5, 0.5). Edge distances arrive
// as whole sixteenths of a pixel, so 24 means 1.5 pixels. The attribute locations must agree with
// setupVertex2D().
const char* kVertex2D = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aEdge;
uniform vec2 uTargetSize;
// Flat shaded: every 2D primitive has one colour. Without perspective (w is 1 throughout), the
// rasterizer interpolates linearly and skips the perspective divide.
noperspective out vec2 vUv;
flat out vec4 vColor;
noperspective out vec4 vEdge;
void main() {
    vUv = aUv;
    vColor = aColor;
    vEdge = aEdge / 16.0;
    gl_Position = vec4(aPos.x / uTargetSize.x * 2.0 - 1.0, 1.0 - aPos.y / uTargetSize.y * 2.0, 0.0, 1.0);
}
)";

// Built twice: with TEXTURED for text and images, without for the untextured primitives, which
// then skip the texture fetch (a large part of a fragment's cost on a software rasterizer).
const char* kFragment2D = R"(
noperspective in vec2 vUv;
flat in vec4 vColor;
noperspective in vec4 vEdge;
uniform sampler2D uTexture;
out vec4 outColor;
void main() {
    // Straight edges: two distances, each fading over the pixel around its edge. Round ones
    // (w < 0): the distance from the centre against a ring of radius -w - 1, half-width y.
    float straight = clamp(vEdge.y - abs(vEdge.x), 0.0, 1.0) * clamp(vEdge.w - abs(vEdge.z), 0.0, 1.0);
    float round = clamp(vEdge.y - abs(length(vEdge.xz) + vEdge.w + 1.0), 0.0, 1.0);
    float cover = vEdge.w < 0.0 ? round : straight;
#ifdef TEXTURED
    vec4 c = vColor * texture(uTexture, vUv);
#else
    vec4 c = vColor;
#endif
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
    float specularTerm = ndl > 0.0 ? pow(max(dot(n, h), 0.0), 20.0) : 0.0;
    vec3 rgb = aDiffuse.rgb * (uLightAmbient + uLightDiffuse * ndl * att) +
               aSpecular.rgb * uLightSpecular * specularTerm * att;
    vColor = vec4(min(rgb, vec3(1.0)), aDiffuse.a);
}
)";

// Takes the light already computed per vertex. One program serves both cases through uTextured,
// unlike the 2D shader, which is built twice.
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

// Returns 0 on failure and appends the driver's message to the log, so that several failed builds
// can be reported together. Messages longer than the buffer are cut at 1023 characters.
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

GLuint link(const char* vs, const char* fs, std::string& log) {
    // Both stages are compiled before either result is checked, so the log holds the errors of
    // both.
    const GLuint v = compile(GL_VERTEX_SHADER, vs, log);
    const GLuint f = compile(GL_FRAGMENT_SHADER, fs, log);
    if (!v || !f) return 0;
    const GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // A shader deleted while attached is only marked: GL frees it together with the program, so
    // nothing has to remember the two names.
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

// The software rasterizer builds each frame's scene in megabytes of small blocks and frees them
// once the frame is drawn, and a read-back needs frame-sized buffers. With the allocator's
// defaults both go back to the system after every frame, and the next frame page-faults all of it
// in again: with many small primitives that is about half the frame. The allocator keeps what
// was freed instead (up to 64 MB at the top of the heap; blocks below 32 MB come from the heap).
void keepFrameMemory() {
#if defined(__GLIBC__)
    // The settings hold for the whole process, so the static initializer applies them once,
    // however many kits are created.
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)done;
#endif
}

// Goes by the renderer string, so a context must be current. Without a string the answer is false
// and the allocator settings stay as they are.
bool softwareRenderer() {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!name) return false;
    const std::string_view s(name);
    return s.find("llvmpipe") != s.npos || s.find("softpipe") != s.npos ||
           s.find("Software") != s.npos;
}

// Threads of the line overlay: as many as the software rasterizer is given (LP_NUM_THREADS, as
// a batch run limits it to leave the cores to the solver), else the machine's, at most 16.
int overlayThreadCount() {
    // hardware_concurrency() may return 0 when the count is unknown, and atoi() gives 0 for text
    // that is no number. The clamp turns both into one thread, and a value of 64 into 16.
    int n = int(std::thread::hardware_concurrency());
    if (const char* lp = std::getenv("LP_NUM_THREADS")) n = std::atoi(lp);
    return std::clamp(n, 1, 16);
}

}  // namespace

namespace glkit {

// Leaves the new texture bound, which initGl() relies on when it sets the atlas swizzle straight
// afterwards. With null data the storage is allocated but its content is undefined, so callers
// must fill the part they sample.
TexturePtr makeTexture(int w, int h, GLenum internal, GLenum format, const void* data,
                       GLenum filter) {
    auto t = std::make_shared<Texture>();
    t->width = w;
    t->height = h;
    glGenTextures(1, &t->tex);
    glBindTexture(GL_TEXTURE_2D, t->tex);
    // Rows are tightly packed. The default alignment of 4 would make GL skip bytes after each row
    // of a one-byte format whose width is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, GL_UNSIGNED_BYTE, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Makes an existing texture a draw target, with depth and stencil of the same size. The texture
// must already have its storage and size. The framebuffer stays bound afterwards, and the result
// is false when GL calls it incomplete.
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
    // GL draws with row 0 at the bottom, so from here on the texture's rows run upwards. The
    // upload branch of flush() reads this flag to turn top-down pictures over.
    t.bottomUp = true;
    return ok;
}

// Records the layout in the bound vertex array, for the buffer bound to GL_ARRAY_BUFFER at the
// time of each call. Both must therefore be bound before calling.
void setupVertex2D() {
    const GLsizei stride = sizeof(Vertex2D);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex2D, x)));
    glEnableVertexAttribArray(1);
    // Texture coordinates are 16-bit and normalized: 65535 reaches the shader as 1.0, matching the
    // values unorm16() supplies for the white texel.
    glVertexAttribPointer(1, 2, GL_UNSIGNED_SHORT, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex2D, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex2D, r)));
    glEnableVertexAttribArray(3);
    // Not normalized, unlike the colours: the shader needs the plain number, 24 as 24.0, and
    // divides it by 16 itself.
    glVertexAttribPointer(3, 4, GL_SHORT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex2D, d0)));
}

// Needs the vertex array and buffer bound, as setupVertex2D() does. The locations follow
// kVertex3D, and the colours are bytes scaled to 0 to 1.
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

// Builds the back buffer from renderbuffers, since it is never sampled, just blitted or read. The
// contents are undefined until the first clear, and the new framebuffer stays bound.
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

// Zeroes the names after deletion, so a second call does nothing and createScreen() can fill the
// same variables again, as setDrawSize() does.
void destroyScreen(GLuint& fbo, GLuint& color, GLuint& depth) {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (color) glDeleteRenderbuffers(1, &color);
    if (depth) glDeleteRenderbuffers(1, &depth);
    fbo = color = depth = 0;
}

}  // namespace glkit

// Creates the state without touching GL, so a kit can exist before its context does.
GlKit::GlKit() : g_(std::make_unique<Impl>()) {}

GlKit::~GlKit() = default;

// Expects a current OpenGL 3.3 context. On failure it returns false, puts the reason in error if
// that is given, and leaves ready unset, so that shutdownGl() does nothing.
bool GlKit::initGl(int width, int height, std::string* error) {
    Impl& g = *g_;
    std::string log;
    // The #version line has to come first in a shader, before the define, which is why kFragment2D
    // carries none of its own and gets its head here.
    const std::string textured =
        std::string("#version 330 core\n#define TEXTURED 1\n") + kFragment2D;
    const std::string plain = std::string("#version 330 core\n") + kFragment2D;
    g.program2d = link(kVertex2D, textured.c_str(), log);
    g.program2dPlain = link(kVertex2D, plain.c_str(), log);
    g.program3d = link(kVertex3D, kFragment3D, log);
    if (!g.program2d || !g.program2dPlain || !g.program3d) {
        if (error) *error = "shader build failed: " + log;
        return false;
    }
    g.softwareRaster = softwareRenderer();
    if (g.softwareRaster) keepFrameMemory();
    g.overlayThreads = overlayThreadCount();
    g.u2dTarget = glGetUniformLocation(g.program2d, "uTargetSize");
    g.u2dTexture = glGetUniformLocation(g.program2d, "uTexture");
    // The plain program never samples, so the target size is the one uniform it needs.
    g.u2dPlainTarget = glGetUniformLocation(g.program2dPlain, "uTargetSize");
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

    // Order matters here: a vertex array remembers its index buffer and the buffer behind each
    // attribute. It must be bound before the index buffer, and the vertex buffer must be bound
    // before the layout is set.
    glGenVertexArrays(1, &g.vao2d);
    glGenBuffers(1, &g.vbo2d);
    glGenBuffers(1, &g.ibo2d);
    glBindVertexArray(g.vao2d);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo2d);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo2d);
    setupVertex2D();
    glGenVertexArrays(1, &g.vao3d);
    glGenBuffers(1, &g.vbo3d);
    glGenBuffers(1, &g.ibo3d);
    glBindVertexArray(g.vao3d);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo3d);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo3d);
    setupVertex3D();
    glBindVertexArray(0);

    // The top left 4 by 4 texels are full coverage. Untextured primitives pointed at them keep
    // their plain colour under the textured program, so they can share a draw with text.
    g.atlasPixels.assign(std::size_t(kAtlasSize) * kAtlasSize, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) g.atlasPixels[std::size_t(y) * kAtlasSize + x] = 255;
    }
    g.atlas = makeTexture(kAtlasSize, kAtlasSize, GL_R8, GL_RED, g.atlasPixels.data(), GL_NEAREST);
    // The atlas stores a single coverage byte per texel. The swizzle makes the shader read it as
    // white with that coverage as alpha, so the vertex colour tints the glyph: a byte of 128 gives
    // about half the colour's alpha.
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // Texel 2 of 4 is the middle of the white block, so small rounding of the 16-bit coordinate
    // still lands on a white texel.
    g.g2d.whiteU = unorm16(2.0f / kAtlasSize);
    g.g2d.whiteV = unorm16(2.0f / kAtlasSize);

    // At least one pixel each way, so a window of size zero still gets valid storage and the
    // divisions by the target size stay defined.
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
    // Set after everything above has succeeded, since shutdownGl() takes it to mean that all
    // objects exist.
    g.ready = true;
    // Start with a cleared back buffer.
    clear();
    return true;
}

// Does nothing unless initGl() succeeded, and nothing on a second call, because ready is cleared
// at the end.
void GlKit::shutdownGl() {
    Impl& g = *g_;
    if (!g.ready) return;
    // The names belong to this kit's context. Deleting them while another context is current could
    // hit that one's objects.
    makeCurrent();
    // Commands share ownership of textures and may keep them alive, so they go before the tables.
    // The remaining references are then dropped while the context is still current.
    g.commands.clear();
    g.images.clear();
    g.meshes.clear();
    g.gridTextures.clear();
    g.overlayTextures.clear();
    g.cpuScreenTexture.reset();
    g.atlas.reset();
    destroyScreen(g.screenFbo, g.screenColor, g.screenDepth);
    glDeleteVertexArrays(1, &g.vao2d);
    glDeleteBuffers(1, &g.vbo2d);
    glDeleteBuffers(1, &g.ibo2d);
    glDeleteVertexArrays(1, &g.vao3d);
    glDeleteBuffers(1, &g.vbo3d);
    glDeleteBuffers(1, &g.ibo3d);
    glDeleteProgram(g.program2d);
    glDeleteProgram(g.program2dPlain);
    glDeleteProgram(g.program3d);
    g.ready = false;
}

unsigned GlKit::screenFramebuffer() const {
    return g_->screenFbo;
}
unsigned GlKit::surfaceFramebuffer(ImageHandle surface, int& width, int& height) const {
    // Returns 0 for an unknown handle and for an image that has no framebuffer. Width and height
    // are then left as the caller set them.
    auto it = g_->images.find(surface);
    if (it == g_->images.end() || !it->second.texture || it->second.texture->fbo == 0) return 0;
    width = it->second.texture->width;
    height = it->second.texture->height;
    return it->second.texture->fbo;
}
void GlKit::setLineBatching(LineBatching mode) {
    g_->lineBatching = mode;
}

GlKit::Stats GlKit::stats() const {
    return g_->stats;
}
// --- Frames ---------------------------------------------------------------------------------

void GlKit::setBackgroundColor(Color c) {
    // Takes effect at the next clear(), which copies the colour into its command. Clears already
    // recorded keep their old colour.
    g_->background = c;
}

// Records a clear of the current target; GL runs it at the next flush. For the back buffer it
// first throws away what is recorded there, so the new command is the first of the back buffer's
// commands, as composeScreenOnCpu() expects.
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
            // The kept commands still refer to geometry by position, so the vertex and index lists
            // stay untouched until flush() has drawn them and emptied everything.
            g.commands.swap(kept);
            flush();
        } else {
            // With no command left, nothing refers to the recorded geometry, and the lists can be
            // emptied without a flush.
            g.commands.clear();
            g.g2d.clear();
            g.overlay.clear();
            g.clear3D();
        }
    }
    Command c;
    c.type = CmdType::Clear;
    c.target = g.target;
    // Holding the texture here keeps a surface alive until its command has run, even if its handle
    // is deleted in between.
    c.targetTexture = g.targetTexture();
    c.color = g.background;
    g.commands.push_back(std::move(c));
}

// Replaces each remaining line batch by triangles or by one textured quad, then joins neighbouring
// 2D draws. It adds vertices and rewrites the indices, so flush() has to call it before uploading
// the buffers. Without a line batch it changes nothing.
void GlKit::prepareLineBatches() {
    Impl& g = *g_;
    if (std::none_of(g.commands.begin(), g.commands.end(),
                     [](const Command& c) { return c.type == CmdType::LineBatch; })) {
        return;
    }
    // The 2D indices are laid out again in the order of the commands, the batches' triangles or
    // quads in their places, so that neighbouring 2D commands that agree join into one draw.
    std::vector<std::uint32_t>& ordered = g.orderedIndices;
    ordered.clear();
    ordered.reserve(g.g2d.indices.size());
    std::vector<Command> joined;
    joined.reserve(g.commands.size());
    // The emit functions append to the same index list that is being read. This length marks where
    // the recorded part ends, and take() cuts the list back to it each time. With 300 recorded
    // indices and 6 new ones, those 6 move to the new order and 300 remain.
    const std::size_t recorded = g.g2d.indices.size();
    // Moves what was emitted after the recorded indices to the end of the new order.
    auto take = [&](Command& c) {
        c.first = ordered.size();
        ordered.insert(ordered.end(), g.g2d.indices.begin() + std::ptrdiff_t(recorded),
                       g.g2d.indices.end());
        g.g2d.indices.resize(recorded);
        c.count = ordered.size() - c.first;
    };
    // Counts the overlay textures used in this flush. They are kept and handed out again from the
    // first one at the next flush.
    std::size_t used = 0;
    for (Command& c : g.commands) {
        if (c.type == CmdType::Draw2D) {
            const auto from = g.g2d.indices.begin() + std::ptrdiff_t(c.first);
            c.first = ordered.size();
            ordered.insert(ordered.end(), from, from + std::ptrdiff_t(c.count));
        } else if (c.type == CmdType::LineBatch) {
            const int tw = c.targetTexture ? c.targetTexture->width : g.width;
            const int th = c.targetTexture ? c.targetTexture->height : g.height;
            LineOverlay::Rect clip{0, 0, tw, th};
            // The clip is cut to the target, since the overlay is exactly as large as the target
            // and the rectangle is used to address its pixels.
            if (c.clip.on) {
                clip = {std::max(c.clip.x0, 0), std::max(c.clip.y0, 0), std::min(c.clip.x1, tw),
                        std::min(c.clip.y1, th)};
            }
            // Three ways to choose: Overlay mode always rasterizes on the CPU, Automatic does so
            // for batches that are long enough and dense enough, and any other mode uses
            // triangles.
            bool overlay = g.lineBatching == LineBatching::Overlay;
            LineOverlay::Rect reach;
            if (overlay || (g.lineBatching == LineBatching::Automatic &&
                            c.lineCount >= kOverlayMinLines)) {
                reach = g.overlay.prepare(c.lineFirst, c.lineCount, clip, g.team());
            }
            if (g.lineBatching == LineBatching::Automatic && c.lineCount >= kOverlayMinLines) {
                // The overlay's upload and quad cost about as much per pixel of its rectangle
                // as the rasterizer's set-up of a line's triangles per kOverlayPixelsPerLine.
                const double area = double(reach.x1 - reach.x0) * double(reach.y1 - reach.y0);
                // The area is that of the rectangle the lines reach, not of the whole target. If a
                // line were worth 200 pixels, 1000 lines would take the overlay up to an area of
                // 200000 pixels, and triangles beyond that.
                overlay = double(c.lineCount) * kOverlayPixelsPerLine >= area;
            }
            if (!overlay) {
                // Few lines: triangles cost less than an overlay's upload and quad.
                for (std::size_t n = c.lineFirst; n < c.lineFirst + c.lineCount; ++n) {
                    const LineOverlay::Source& s = g.overlay.source(n);
                    if (s.polygon) emitConvexFill(g.g2d, g.overlay.points(s), s.colour, false);
                    else emitLine(g.g2d, s.a, s.b, s.colour, s.thickness, true);
                }
                // From here on the batch is an ordinary untextured 2D draw and may join its
                // neighbours below.
                c.type = CmdType::Draw2D;
                c.texture = nullptr;
                take(c);
            } else {
                const LineOverlay::Rect box =
                    g.overlay.rasterize(c.lineFirst, c.lineCount, tw, th, reach, g.team());
                // Nothing visible was drawn, so the batch is dropped, with no texture and no draw
                // call.
                if (box.empty()) continue;
                // Each batch of the frame has a texture of its own, so that no upload waits for
                // an earlier batch's quad to be drawn.
                if (used == g.overlayTextures.size()) g.overlayTextures.emplace_back();
                TexturePtr& tex = g.overlayTextures[used++];
                // The quad's texture coordinates are pixels divided by the target size, so the
                // texture must match that size exactly. A batch for another target size gets new
                // storage.
                if (!tex || tex->width != tw || tex->height != th) {
                    tex = makeTexture(tw, th, GL_RGBA8, GL_RGBA, nullptr, GL_NEAREST);
                }
                glBindTexture(GL_TEXTURE_2D, tex->tex);
                // The box is a window into wider rows. For a box of 40 pixels in an overlay 800
                // wide, GL takes 40 pixels and then moves on by 800. It is reset to 0 afterwards
                // because other uploads count on tight rows.
                glPixelStorei(GL_UNPACK_ROW_LENGTH, g.overlay.width());
                glTexSubImage2D(
                    GL_TEXTURE_2D, 0, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, GL_RGBA,
                    GL_UNSIGNED_BYTE,
                    g.overlay.pixels() + (std::size_t(box.y0) * g.overlay.width() + box.x0) * 4);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                const float x0 = float(box.x0), y0 = float(box.y0), x1 = float(box.x1),
                            y1 = float(box.y1);
                const Point2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
                const float uv[4][2] = {{x0 / tw, y0 / th},
                                        {x1 / tw, y0 / th},
                                        {x1 / tw, y1 / th},
                                        {x0 / tw, y1 / th}};
                // White leaves the overlay's colours as they are. The box lies on whole pixels and
                // the texture is as large as the target, so each texel lands on its own pixel.
                emitTexturedQuad(g.g2d, corners, uv, rgb(255, 255, 255));
                c.texture = tex;
                take(c);
                // Keeps the type LineBatch, by which flush() picks the blending for premultiplied
                // colours. The test below accepts Draw2D alone, so no later draw is joined to this
                // one.
                joined.push_back(std::move(c));
                continue;
            }
        }
        if (c.type == CmdType::Draw2D && !joined.empty()) {
            Command& last = joined.back();
            // A draw without texture can join one that uses the atlas, thanks to the atlas's white
            // texels. Any other difference of texture needs a draw call of its own.
            const bool sameTexture = last.texture == c.texture ||
                                     (!c.texture && last.texture == g.atlas) ||
                                     (!last.texture && c.texture == g.atlas);
            // Joining is allowed when state and target agree and the index ranges touch. A range
            // of 30 indices from 0 and one of 6 from 30 become 36 from 0, drawn in the same order
            // as before.
            if (last.type == CmdType::Draw2D && last.target == c.target && sameTexture &&
                last.blend == c.blend && last.opaque == c.opaque && last.clip == c.clip &&
                last.first + last.count == c.first) {
                // If the first of the two had no texture, the joined draw takes the atlas, or the
                // text in it would be drawn as solid boxes.
                if (!last.texture) last.texture = c.texture;
                last.count += c.count;
                continue;
            }
        }
        joined.push_back(std::move(c));
    }
    // Swapping hands the old storage to orderedIndices, which reuses it at the next flush.
    g.g2d.indices.swap(ordered);
    g.commands.swap(joined);
}

// Walks the back buffer's commands and draws the leading clear and line batches into cpuScreen as
// long as no other draw comes between. Commands left for GL end up in rest in their order, with a
// ScreenFromCpu command where GL has to take the picture over.
void GlKit::composeScreenOnCpu() {
    Impl& g = *g_;
    if (!g.cpuScreenMay()) {
        // The way of drawing changed while the CPU held the picture: it goes up first.
        if (g.cpuScreenHolds) {
            Command up;
            up.type = CmdType::ScreenFromCpu;
            g.commands.insert(g.commands.begin(), std::move(up));
            g.cpuScreenHolds = false;
        }
        return;
    }
    // The picture may have stayed on the CPU since an earlier flush. Line batches then continue on
    // it without a new clear.
    bool onCpu = g.cpuScreenHolds;
    bool composed = false;
    // A clear of the back buffer is the first of its commands. It is held back until the next
    // command shows whether the CPU takes the picture (a line batch) or GL goes on (any other
    // draw: the clear stays GL's, and nothing goes up).
    Command clear;
    bool clearHeld = false;
    const std::size_t pixels = std::size_t(g.width) * std::size_t(g.height) * 4;
    std::vector<Command> rest;
    rest.reserve(g.commands.size() + 2);
    // The CPU takes the picture from the held clear: its colour in every pixel (by `batch`'s
    // composite, or alone); depth that needs clearing is still cleared by GL.
    auto takeClear = [&](const Command* batch, const LineOverlay::Rect& reach) {
        // Happens on first use and after a change of size. The composite that follows fills every
        // pixel, so the zeros are never seen.
        if (g.cpuScreen.size() != pixels) g.cpuScreen.assign(pixels, 0);
        g.overlay.composite(batch ? batch->lineFirst : 0, batch ? batch->lineCount : 0,
                            {g.cpuScreen.data(), g.width, g.height}, reach,
                            LineOverlay::Start::Filled, clear.color, g.team());
        if (g.screenDepthDirty) {
            clear.depthOnly = true;
            rest.push_back(std::move(clear));
        }
        clearHeld = false;
        onCpu = composed = true;
    };
    for (Command& c : g.commands) {
        // Draws into surfaces and uploads pass straight through. They may overtake a held clear,
        // which does no harm as that one touches the back buffer alone.
        if (c.target != 0) {
            rest.push_back(std::move(c));
            continue;
        }
        if (c.type == CmdType::Clear) {
            clear = std::move(c);
            clearHeld = true;
            // The clear covers the whole picture, so what the CPU held before no longer counts and
            // must not be uploaded.
            onCpu = false;
            continue;
        }
        if ((clearHeld || onCpu) && c.type == CmdType::LineBatch) {
            LineOverlay::Rect clip{0, 0, g.width, g.height};
            if (c.clip.on) {
                clip = {std::max(c.clip.x0, 0), std::max(c.clip.y0, 0),
                        std::min(c.clip.x1, g.width), std::min(c.clip.y1, g.height)};
            }
            // Measured on this thread: the shapes were just recorded here, and sharing out
            // work this small costs more than it saves.
            const LineOverlay::Rect reach =
                g.overlay.prepare(c.lineFirst, c.lineCount, clip, nullptr);
            if (clearHeld) {
                takeClear(&c, reach);
            } else {
                // Kept draws over the existing pixels, where takeClear() starts from the clear
                // colour.
                g.overlay.composite(c.lineFirst, c.lineCount,
                                    {g.cpuScreen.data(), g.width, g.height}, reach,
                                    LineOverlay::Start::Kept, {}, g.team());
                composed = true;
            }
            continue;
        }
        if (clearHeld) {
            // A GL draw first: the frame is GL's from its clear on (a picture the CPU held
            // before is gone with it).
            rest.push_back(std::move(clear));
            clearHeld = false;
            // Otherwise the next uploadCpuScreen() would lay the old CPU picture over the frame GL
            // is about to draw.
            g.glScreenStale = false;
        } else if (onCpu) {
            // The first GL draw on the CPU's picture: it goes up before the draw.
            Command up;
            up.type = CmdType::ScreenFromCpu;
            rest.push_back(std::move(up));
            onCpu = false;
        }
        rest.push_back(std::move(c));
    }
    // A frame of nothing but its clear: the CPU fills it (read-back then needs no GL).
    if (clearHeld) takeClear(nullptr, {});
    // GL's back buffer is now behind. The upload waits until a ScreenFromCpu command or present()
    // needs it, and a frame that is just read back never pays for it.
    if (composed) g.glScreenStale = true;
    g.cpuScreenHolds = onCpu;
    g.commands.swap(rest);
}

// Brings GL's back buffer up to date with the CPU picture and does nothing if it already is. The
// CPU picture stays valid, so cpuScreenHolds is not changed here.
void GlKit::uploadCpuScreen() {
    Impl& g = *g_;
    if (!g.glScreenStale) return;
    g.glScreenStale = false;
    if (g.cpuScreen.size() != std::size_t(g.width) * std::size_t(g.height) * 4) return;
    makeCurrent();
    TexturePtr& t = g.cpuScreenTexture;
    // The texture has its own framebuffer because a blit needs one to read from. Colour is enough,
    // as no depth is copied.
    if (!t || t->width != g.width || t->height != g.height) {
        t = makeTexture(g.width, g.height, GL_RGBA8, GL_RGBA, nullptr, GL_NEAREST);
        glGenFramebuffers(1, &t->fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
    }
    glBindTexture(GL_TEXTURE_2D, t->tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.width, g.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    g.cpuScreen.data());
    // The picture's rows run top-down, the back buffer's bottom-up: the blit turns them over.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.screenFbo);
    // The scissor rectangle also limits a blit, and one left over from an earlier draw would let
    // just a part of the picture through.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, g.width, g.height, 0, g.height, g.width, 0, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    // The bound framebuffer has changed, which is why flush() forgets its remembered target after
    // this call.
    glBindFramebuffer(GL_FRAMEBUFFER, g.screenFbo);
}

// Runs all recorded commands: uploads the changed glyphs, settles who draws the lines, uploads the
// geometry, then draws in order. Afterwards the lists are empty and the back buffer is bound. With
// no commands recorded it returns without touching GL.
void GlKit::flush() {
    Impl& g = *g_;
    if (g.commands.empty()) return;
    makeCurrent();
    ++g.stats.flushes;
    // Just the changed rows go up, at full atlas width: rows 40 to 55 are 16 rows. Setting the
    // range to start at the end and end at 0 marks it as empty again. This has to come before the
    // draws that use the new glyphs.
    if (g.dirtyY1 > g.dirtyY0) {
        glBindTexture(GL_TEXTURE_2D, g.atlas->tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, g.dirtyY0, kAtlasSize, g.dirtyY1 - g.dirtyY0, GL_RED,
                        GL_UNSIGNED_BYTE, &g.atlasPixels[std::size_t(g.dirtyY0) * kAtlasSize]);
        g.dirtyY0 = kAtlasSize;
        g.dirtyY1 = 0;
    }
    // The order counts: first the CPU takes the batches it can draw itself, then the rest become
    // geometry. The vertex and index lists are final after that and can be uploaded.
    composeScreenOnCpu();
    prepareLineBatches();
    // Buffers keep their storage from frame to frame and only grow: fresh storage every frame
    // costs the software rasterizer page faults on megabytes of memory.
    auto upload = [](GLenum target, GLuint buffer, std::size_t& capacity, const void* data,
                     std::size_t bytes) {
        glBindBuffer(target, buffer);
        if (bytes > capacity) {
            // Half as much again in reserve: 1000 bytes allocate 1500, and a later frame of 1400
            // fits without new storage.
            capacity = bytes + bytes / 2;
            glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
        }
        glBufferSubData(target, 0, GLsizeiptr(bytes), data);
    };
    if (!g.g2d.vertices.empty()) {
        // Binding an index buffer changes the vertex array that is bound, so the right one has to
        // be bound before the uploads and released after them.
        glBindVertexArray(g.vao2d);
        upload(GL_ARRAY_BUFFER, g.vbo2d, g.vbo2dBytes, g.g2d.vertices.data(),
               g.g2d.vertices.size() * sizeof(Vertex2D));
        upload(GL_ELEMENT_ARRAY_BUFFER, g.ibo2d, g.ibo2dBytes, g.g2d.indices.data(),
               g.g2d.indices.size() * 4);
        glBindVertexArray(0);
    }
    if (!g.v3d.empty()) {
        glBindVertexArray(g.vao3d);
        upload(GL_ARRAY_BUFFER, g.vbo3d, g.vbo3dBytes, g.v3d.data(),
               g.v3d.size() * sizeof(Vertex3D));
        if (!g.i3d.empty()) {
            upload(GL_ELEMENT_ARRAY_BUFFER, g.ibo3d, g.ibo3dBytes, g.i3d.data(), g.i3d.size() * 4);
        }
        glBindVertexArray(0);
    }

    // Not 0, which is the back buffer, so that the first command binds its framebuffer and sets
    // the viewport whatever its target is.
    ImageHandle boundTarget = -2;
    int tw = g.width, th = g.height;
    GLuint program = 0;
    for (const Command& c : g.commands) {
        if (c.type == CmdType::ScreenFromCpu) {
            uploadCpuScreen();
            boundTarget = -2;
            continue;
        }
        if (c.type == CmdType::Upload) {
            glBindTexture(GL_TEXTURE_2D, c.texture->tex);
            int y = c.uy;
            // Converts the top edge to GL's count from below: a picture 20 rows high placed at row
            // 10 of a texture of 100 rows starts at 100 - 30 = 70.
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
        // A reference, so the changes below reach the flag of the target itself and last beyond
        // this flush.
        bool& depthDirty = c.targetTexture ? c.targetTexture->depthDirty : g.screenDepthDirty;
        if (c.type == CmdType::Clear) {
            // A scissor left on by an earlier draw would limit the clear to its rectangle.
            glDisable(GL_SCISSOR_TEST);
            glClearColor(c.color.r / 255.0f, c.color.g / 255.0f, c.color.b / 255.0f,
                         c.color.a / 255.0f);
            // Depth that no 3D draw has touched since its last clear is still clear: 2D-only
            // frames skip that pass over the whole depth buffer.
            GLbitfield buffers = c.depthOnly ? 0 : GL_COLOR_BUFFER_BIT;
            if (depthDirty) {
                // glClear() obeys the depth mask, and 2D draws switch it off. Without this the
                // depth would silently keep its old values.
                glDepthMask(GL_TRUE);
                glClearDepth(1.0);
                glClearStencil(0);
                buffers |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
                depthDirty = false;
            }
            if (buffers) glClear(buffers);
            continue;
        }
        if (c.clip.on) {
            glEnable(GL_SCISSOR_TEST);
            // The scissor's origin is at the bottom left. On a target 600 high, rows 100 to 149
            // give y = 600 - 150 = 450 and a height of 50.
            glScissor(c.clip.x0, th - c.clip.y1, c.clip.x1 - c.clip.x0, c.clip.y1 - c.clip.y0);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        if (c.opaque) {
            glDisable(GL_BLEND);
        } else if (c.type == CmdType::LineBatch) {
            // The overlay holds colours premultiplied by their coverage and alpha.
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else if (c.blend == BlendMode::Additive) {
            glEnable(GL_BLEND);
            // Adds the source colour scaled by its alpha and leaves the target's own alpha as it
            // was.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        } else {
            glEnable(GL_BLEND);
            // Alpha has factors of its own, so that drawing on a surface builds up its coverage:
            // half over half gives 0.75, where the colour factors would give 0.5.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                GL_ONE_MINUS_SRC_ALPHA);
        }
        ++g.stats.drawCalls;
        if (c.type == CmdType::Draw2D || c.type == CmdType::LineBatch) {
            // Untextured primitives (no texture recorded) draw without sampling.
            const GLuint wanted = c.texture ? g.program2d : g.program2dPlain;
            if (program != wanted) {
                program = wanted;
                glUseProgram(program);
                if (c.texture) glUniform1i(g.u2dTexture, 0);
            }
            // Set for every draw, since the target can change while the program stays the same,
            // and each program keeps its own copy of the uniform.
            glUniform2f(c.texture ? g.u2dTarget : g.u2dPlainTarget, float(tw), float(th));
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            if (c.texture) {
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, c.texture->tex);
            }
            glBindVertexArray(g.vao2d);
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
        // A copy takes the size of the actual target, so the projection fits the surface being
        // drawn on and the recorded state stays unchanged.
        Camera3D cam = s.camera;
        cam.screenWidth = tw;
        cam.screenHeight = th;
        const Mat4 vp = cam.viewProjection();
        glUniformMatrix4fv(g.u3dViewProj, 1, GL_FALSE, vp.m.data());
        // Lines are never lit and keep their own diffuse colour.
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
        // Without a texture the atlas is bound in its place, so the sampler always has a valid
        // texture, though its value is not used.
        glBindTexture(GL_TEXTURE_2D, c.texture ? c.texture->tex : g.atlas->tex);
        if (s.depthTest)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
        // The next clear of this target must now include depth. Draws that only test depth leave
        // it clean.
        if (s.depthTest && s.depthWrite) depthDirty = true;
        if (c.type == CmdType::Mesh3D) {
            glBindVertexArray(c.mesh->vao);
            // Without an index buffer, indexCount is the number of vertices to draw.
            if (c.mesh->ibo)
                glDrawElements(GL_TRIANGLES, c.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
            else
                glDrawArrays(GL_TRIANGLES, 0, c.mesh->indexCount);
        } else {
            glBindVertexArray(g.vao3d);
            // Triangles3D is the one kind here that uses indices, so first is an index position
            // for it and a vertex position for the others.
            if (c.type != CmdType::Triangles3D) {
                glDrawArrays(c.type == CmdType::Lines3D ? GL_LINES : GL_TRIANGLES, GLint(c.first),
                             GLsizei(c.count));
            } else {
                glDrawElements(GL_TRIANGLES, GLsizei(c.count), GL_UNSIGNED_INT,
                               reinterpret_cast<void*>(c.first * 4));
            }
        }
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, g.screenFbo);
    while (glGetError() != GL_NO_ERROR) ++g.stats.glErrors;
    // Commands hold positions in the geometry lists, so all are emptied together. This also lets
    // go of the textures the commands kept alive.
    g.commands.clear();
    g.g2d.clear();
    g.overlay.clear();
    g.clear3D();
}

// Finishes the frame and shows it. A picture still held by the CPU has to reach GL before
// showFrame(). A back end without a screen returns at once and keeps its commands recorded for a
// later flush.
void GlKit::present() {
    if (!presentsToScreen()) return;
    flush();
    uploadCpuScreen();
    showFrame();
}

void GlKit::setDrawSize(int width, int height) {
    Impl& g = *g_;
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == g.width && height == g.height) return;
    // What is recorded was meant for the old size and has to be drawn while the old back buffer
    // still exists.
    flush();
    makeCurrent();
    destroyScreen(g.screenFbo, g.screenColor, g.screenDepth);
    g.width = width;
    g.height = height;
    createScreen(g.screenFbo, g.screenColor, g.screenDepth, width, height);
    // New storage has undefined depth. Marking it as dirty makes the clear below include it.
    g.screenDepthDirty = true;
    // The CPU picture has the old size and may not be uploaded or read any more.
    g.cpuScreenHolds = g.glScreenStale = false;
    if (g.target == 0) {
        g.state3d.camera.screenWidth = width;
        g.state3d.camera.screenHeight = height;
        g.state3dDirty = true;
    }
    const ImageHandle saved = g.target;
    // clear() works on the current target, so the back buffer is selected for this one call and
    // the caller's surface is restored afterwards.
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

namespace {
// Rows y0 … y1 − 1 of an RGBA picture (`stride` bytes a row, rows in the order given by
// `step`, +1 or −1 from `first`) as RGB rows of `out`.
void toRgb(const std::uint8_t* first, std::ptrdiff_t step, int width, int y0, int y1,
           RgbImage& out) {
    for (int r = y0; r < y1; ++r) {
        // Row r is counted from first in steps that may be negative, so one loop serves both row
        // orders. Each call writes just its own rows of the output, which lets several threads
        // convert bands at once.
        const std::uint8_t* src = first + step * r;
        std::uint8_t* dst = &out.pixels[std::size_t(r) * std::size_t(width) * 3];
        for (int i = 0; i < width; ++i) {
            dst[i * 3] = src[i * 4];
            dst[i * 3 + 1] = src[i * 4 + 1];
            dst[i * 3 + 2] = src[i * 4 + 2];
        }
    }
}
}  // namespace

// Returns the rectangle of the current target as top-down RGB. The size is always the one asked
// for, or an empty image if width or height is not positive. It takes the CPU picture if that is
// current, else reads from GL.
RgbImage GlKit::readPixels(int x, int y, int w, int h) {
    RgbImage out;
    if (w <= 0 || h <= 0) return out;
    flush();
    Impl& g = *g_;
    const TexturePtr t = g.targetTexture();
    const int tw = g.targetWidth(), th = g.targetHeight();
    // Only the part inside the target is read; the rest stays black. The RGBA buffer is kept
    // from call to call (a frame-sized read-back every frame is the usual case).
    std::vector<std::uint8_t>& rgba = g.readBack;
    const int rx0 = std::max(x, 0), ry0 = std::max(y, 0);
    const int rx1 = std::min(x + w, tw), ry1 = std::min(y + h, th);
    const bool inside = rx0 == x && ry0 == y && rx1 == x + w && ry1 == y + h;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h * 3);
    // Rows converted in bands over a few of the overlay's threads (bound by memory, more
    // threads gain nothing and cost their waking).
    constexpr int kRowsPerTask = 32, kConvertThreads = 4;
    // Rounded up: 100 rows make 4 tasks, the last with rows 96 to 99.
    const int tasks = (h + kRowsPerTask - 1) / kRowsPerTask;
    auto convert = [&](const std::uint8_t* first, std::ptrdiff_t step) {
        const auto task = [&](int n) {
            toRgb(first, step, w, n * kRowsPerTask, std::min(h, (n + 1) * kRowsPerTask), out);
        };
        // Below 65536 pixels, such as 256 by 256, or without a team, the calling thread converts
        // everything itself.
        if (TaskTeam* team = h * w >= (1 << 16) ? g.team() : nullptr) {
            team->run(tasks, task, kConvertThreads);
        } else {
            for (int n = 0; n < tasks; ++n) task(n);
        }
    };
    const std::size_t stride = std::size_t(w) * 4;
    if (!t && g.cpuScreenHolds && inside) {
        // The picture is on the CPU: no GL round trip.
        convert(&g.cpuScreen[(std::size_t(y) * std::size_t(tw) + std::size_t(x)) * 4],
                std::ptrdiff_t(tw) * 4);
        return out;
    }
    const std::size_t bytes = std::size_t(w) * h * 4;
    if (!inside) {
        // The buffer still holds the previous read-back, so the parts outside the target must be
        // set to black. A rectangle that lies inside is overwritten completely and needs no
        // filling.
        rgba.assign(bytes, 0);
    } else if (rgba.size() != bytes) {
        rgba.resize(bytes);
    }
    if (rx1 > rx0 && ry1 > ry0) {
        if (!t && g.cpuScreenHolds) {
            // Copies the rows in reverse, into the same bottom-up order that glReadPixels()
            // delivers, so that one conversion below serves both.
            for (int r = ry0; r < ry1; ++r) {
                std::memcpy(&rgba[(std::size_t(y + h - 1 - r) * w + (rx0 - x)) * 4],
                            &g.cpuScreen[(std::size_t(r) * tw + rx0) * 4],
                            std::size_t(rx1 - rx0) * 4);
            }
        } else {
            makeCurrent();
            glBindFramebuffer(GL_READ_FRAMEBUFFER, t ? t->fbo : g.screenFbo);
            glPixelStorei(GL_PACK_ROW_LENGTH, w);
            // GL rows run bottom-up: buffer row r holds screen row y + h - 1 - r.
            std::uint8_t* dst = &rgba[(std::size_t(y + h - ry1) * w + (rx0 - x)) * 4];
            // With a target 600 high, y = -10 and h = 50, screen rows 0 to 39 are read from GL row
            // 560 into buffer rows 0 to 39. Buffer rows 40 to 49 stay black and become the top 10
            // rows of the result.
            glReadPixels(rx0, th - ry1, rx1 - rx0, ry1 - ry0, GL_RGBA, GL_UNSIGNED_BYTE, dst);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, g.screenFbo);
        }
    }
    // Starts at the last buffer row and walks backwards, which turns the bottom-up buffer into a
    // top-down image.
    convert(&rgba[std::size_t(h - 1) * stride], -std::ptrdiff_t(stride));
    return out;
}

// Saves the part of the current target from x0, y0 up to but not including x1, y1. The corners are
// clamped to the target. If nothing is left, including when they are swapped, it returns false and
// writes no file.
bool GlKit::saveJpeg(const std::string& path, int x0, int y0, int x1, int y1, int quality) {
    Impl& g = *g_;
    const int tw = g.targetWidth(), th = g.targetHeight();
    x0 = std::clamp(x0, 0, tw);
    x1 = std::clamp(x1, 0, tw);
    y0 = std::clamp(y0, 0, th);
    y1 = std::clamp(y1, 0, th);
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return false;
    flush();
    const TexturePtr t = g.targetTexture();
    if (!t && g.cpuScreenHolds) {
        // Encodes straight from the CPU picture: the stride is that of the full target width, so
        // the rectangle needs no copy.
        return writeJpeg(path, &g.cpuScreen[(std::size_t(y0) * tw + x0) * 4], w, h, tw * 4,
                         RowOrder::TopDown, quality);
    }
    makeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t ? t->fbo : g.screenFbo);
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    glReadPixels(x0, th - y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, g.screenFbo);
    // The rows are passed on as GL delivers them, and the writer is told their order instead of
    // turning them over here.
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
void GlKit::beginInputFrame() {
    // Copied before the wheel is reset, so the previous snapshot keeps that frame's wheel movement
    // while the current one starts from zero. The other fields carry over, since a held key or
    // button stays held.
    g_->previous = g_->current;
    g_->current.wheel = 0;
    // Saves the shape asked for in the frame just ended, then goes back to the arrow. A view that
    // wants another shape has to ask for it every frame.
    g_->requestedCursor = g_->cursor;
    g_->cursor = CursorShape::Arrow;
}
InputSnapshot& GlKit::mutableInput() {
    return g_->current;
}
TextInputTable& GlKit::textInputs() {
    return g_->inputs;
}
CursorShape GlKit::requestedCursor() const {
    return g_->requestedCursor;
}

TextInputHandle GlKit::createTextInput(const TextInputSpec& options) {
    return g_->inputs.create(options);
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
TextInputState GlKit::textInputState(TextInputHandle h) const {
    const TextInputBox* b = g_->inputs.find(h);
    // An unknown or deleted handle reads as cancelled, so a caller waiting for the box to finish
    // does not wait forever.
    return b ? b->state() : TextInputState::Cancelled;
}
std::string GlKit::textInputText(TextInputHandle h) const {
    const TextInputBox* b = g_->inputs.find(h);
    return b ? b->text() : std::string();
}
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
void GlKit::textInputSelection(TextInputHandle h, int& anchor, int& caret) const {
    const TextInputBox* b = g_->inputs.find(h);
    // An unknown handle gives an empty selection at 0. Both outputs are set in either case.
    anchor = b ? b->anchor() : 0;
    caret = b ? b->caret() : 0;
}
void GlKit::setTextInputSelection(TextInputHandle h, int anchor, int caret) {
    if (TextInputBox* b = g_->inputs.find(h)) b->setSelection(anchor, caret);
}
void GlKit::setTextInputFont(TextInputHandle h, FontHandle font) {
    if (TextInputBox* b = g_->inputs.find(h)) b->setFont(font);
}
void GlKit::setTextInputColors(const TextInputColors& colors) {
    // One set of colours is shared by all boxes of this kit and is read when a box is drawn.
    g_->inputs.colors = colors;
}
void GlKit::drawTextInput(TextInputHandle box, int x, int y, int w, int h) {
    TextInputBox* b = g_->inputs.find(box);
    if (!b) return;
    // The box is drawn through the kit's own drawing calls and so lands in the recorded commands
    // like any other drawing. The comparison tells it whether it is the active one.
    drawTextInputBox(*this, *b, g_->inputs.colors, g_->inputs.active() == box, x, y, w, h);
}

}  // namespace rv
