// Recording of 3D drawing for the OpenGL renderer: camera, light and depth state, lines,
// triangle lists, meshes and the round primitives placed from their unit shapes.
#include <algorithm>
#include <cmath>

#include "kit/kit_gl_impl.h"

namespace rv {

// --- 3D -------------------------------------------------------------------------------------

void GlKit::setDepthTest(bool on) {
    g_->state3d.depthTest = on;
    // The setters here only edit the pending state and mark it dirty. The next 3D draw makes
    // currentState() push a copy onto the frame's list and records its index, so draws recorded
    // earlier keep the state they were made with.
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
    // Both planes go in as given; nothing here checks their order or sign.
    g_->state3d.camera.farPlane = farPlane;
    g_->state3dDirty = true;
}
Camera3D GlKit::camera() const {
    // Returns the pending camera, which includes changes that no draw has picked up yet.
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

void GlKit::drawLine3D(Vec3f a, Vec3f b, Color c) {
    // Taken before the vertices are added, because record3D counts what was appended since then.
    // Successive lines under unchanged state merge: with 10 vertices present, one line covers 10
    // and 11, and the next starts at 12 and extends the same command to 4 vertices.
    const std::size_t first = g_->v3d.size();
    Vertex3D va, vb;
    va.position = a;
    vb.position = b;
    va.diffuse = vb.diffuse = c;
    g_->v3d.push_back(va);
    g_->v3d.push_back(vb);
    g_->record3D(CmdType::Lines3D, nullptr, first);
}

void GlKit::drawTriangles3D(const Vertex3D* vertices, int count, ImageHandle texture) {
    if (!vertices || count < 3) return;
    // An unknown handle gives null, and the triangles are then recorded without a texture.
    const Image* img = g_->image(texture);
    const std::size_t first = g_->v3d.size();
    // A trailing partial triangle is dropped, so 8 vertices add 6. This keeps merged lists aligned
    // to whole triangles.
    g_->v3d.insert(g_->v3d.end(), vertices, vertices + (count / 3) * 3);
    g_->record3D(CmdType::TriangleList3D, img ? img->texture : nullptr, first);
}

void GlKit::drawIndexedTriangles3D(const Vertex3D* vertices, int vertexCount,
                                   const std::uint32_t* indices, int indexCount,
                                   ImageHandle texture) {
    if (!vertices || !indices || indexCount < 3 || vertexCount <= 0) return;
    const Image* img = g_->image(texture);
    // For indexed triangles the recorded range counts indices in i3d, not vertices as in
    // drawTriangles3D.
    const std::size_t first = g_->i3d.size();
    // Must be read before the insert. Callers number vertices from 0, while the recorded indices
    // refer to the vertex array shared by the whole frame.
    const auto base = static_cast<std::uint32_t>(g_->v3d.size());
    g_->v3d.insert(g_->v3d.end(), vertices, vertices + vertexCount);
    const int n = (indexCount / 3) * 3;
    // An index beyond the vertices names the first one.
    for (int i = 0; i < n; ++i) {
        // With base 10 and 4 vertices, index 2 becomes 12, while index 7 is out of range and
        // becomes 10. The comparison is unsigned, so no index can slip below zero.
        const std::uint32_t k = indices[i];
        g_->i3d.push_back(base + (k < std::uint32_t(vertexCount) ? k : 0));
    }
    g_->record3D(CmdType::Triangles3D, img ? img->texture : nullptr, first);
}

MeshHandle GlKit::createMesh(const Vertex3D* vertices, int vertexCount,
                             const std::uint32_t* indices, int indexCount) {
    // Handles start at 1, so 0 can stand for "no mesh".
    if (!vertices || vertexCount <= 0) return 0;
    makeCurrent();
    auto m = std::make_shared<Mesh>();
    glGenVertexArrays(1, &m->vao);
    glGenBuffers(1, &m->vbo);
    glBindVertexArray(m->vao);
    glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * GLsizeiptr(sizeof(Vertex3D)), vertices,
                 GL_STATIC_DRAW);
    // Has to follow the binding of the vertex buffer, since attribute pointers capture the buffer
    // bound to GL_ARRAY_BUFFER when they are set.
    setupVertex3D();
    if (indices && indexCount > 0) {
        glGenBuffers(1, &m->ibo);
        // The element buffer binding is stored in the vertex array, which is why that must still
        // be bound here.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount) * 4, indices, GL_STATIC_DRAW);
        m->indexCount = (indexCount / 3) * 3;
    } else {
        // Without indices, ibo stays 0 and indexCount holds the number of vertices to draw, again
        // in whole triangles.
        m->indexCount = (vertexCount / 3) * 3;
    }
    // Unbinding keeps later element buffer bindings from altering this mesh's vertex array.
    glBindVertexArray(0);
    const MeshHandle h = g_->nextMesh++;
    g_->meshes.emplace(h, std::move(m));
    return h;
}

void GlKit::deleteMesh(MeshHandle mesh) {
    // Erasing may release the last reference, and the Mesh destructor calls GL, so the context
    // must be current. A recorded command that still holds the mesh keeps its buffers alive until
    // that command goes.
    makeCurrent();
    g_->meshes.erase(mesh);
}

void GlKit::drawMesh(MeshHandle mesh, ImageHandle texture) {
    auto it = g_->meshes.find(mesh);
    if (it == g_->meshes.end()) return;
    const Image* img = g_->image(texture);
    // Built here rather than through record3D, because a mesh has its own buffers: it adds nothing
    // to the frame's arrays and is never merged with a neighbouring draw.
    Command c;
    c.type = CmdType::Mesh3D;
    c.target = g_->target;
    c.targetTexture = g_->targetTexture();
    c.texture = img ? img->texture : nullptr;
    // Shared ownership lets deleteMesh be called after this draw is recorded.
    c.mesh = it->second;
    c.blend = g_->blend;
    c.clip = g_->clip;
    c.state3d = g_->currentState();
    g_->commands.push_back(std::move(c));
}

namespace {

// An orthonormal frame whose third axis is `axis`.
void frameFor(Vec3f axis, Vec3f& e1, Vec3f& e2) {
    // The axis must have unit length. A helper nearly parallel to it would give a cross product
    // close to zero, so y replaces x once the axis leans within about 26 degrees of x. For axis
    // (0, 0, 1) the result is e1 = (0, -1, 0) and e2 = (1, 0, 0).
    const Vec3f helper = std::abs(axis.x) < 0.9f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
    e1 = normalize(cross(helper, axis));
    e2 = cross(axis, e1);
}

// Appends a unit shape placed by the frame (e1, e2, e3) scaled by (sx, sy, sz) at `origin`: its
// edges to `lines` when given, else its corners to `out` and its triangles to `indices`.
void placeShape(std::vector<Vertex3D>& out, std::vector<std::uint32_t>& indices,
                std::vector<Vec3f>* lines, const Shape3D& s, Vec3f origin, Vec3f e1, Vec3f e2,
                Vec3f e3, float sx, float sy, float sz, Color diffuse, Color specular) {
    auto place = [&](Vec3f p) {
        return origin + e1 * (p.x * sx) + e2 * (p.y * sy) + e3 * (p.z * sz);
    };
    // In edge mode the vertex and index arrays stay untouched; the caller passes the point pairs
    // to drawLine3D.
    if (lines) {
        for (const Vec3f& p : s.edges) lines->push_back(place(p));
        return;
    }
    // Normals scale by the inverse so they stay perpendicular under uneven scaling: scales (2, 2,
    // 4) turn (0.6, 0, 0.8) into (0.3, 0, 0.2) before normalizing. A zero scale uses 0 to avoid
    // dividing by it.
    const float ix = sx != 0 ? 1.0f / sx : 0, iy = sy != 0 ? 1.0f / sy : 0,
                iz = sz != 0 ? 1.0f / sz : 0;
    const auto base = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < s.cornerPositions.size(); ++i) {
        Vertex3D v;
        v.position = place(s.cornerPositions[i]);
        const Vec3f n = s.cornerNormals[i];
        v.normal = normalize(e1 * (n.x * ix) + e2 * (n.y * iy) + e3 * (n.z * iz));
        v.diffuse = diffuse;
        v.specular = specular;
        out.push_back(v);
    }
    for (const std::uint32_t k : s.indices) indices.push_back(base + k);
}

}  // namespace

void GlKit::drawSphere3D(Vec3f centre, float radius, int divisions, Color diffuse, Color specular,
                         Fill fill) {
    const Shape3D& s = unitSphere(divisions);
    const std::size_t first = g_->i3d.size();
    if (fill == Fill::Solid) {
        placeShape(g_->v3d, g_->i3d, nullptr, s, centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, radius,
                   radius, radius, diffuse, specular);
        g_->record3D(CmdType::Triangles3D, nullptr, first);
    } else {
        std::vector<Vec3f> lines;
        placeShape(g_->v3d, g_->i3d, &lines, s, centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, radius,
                   radius, radius, diffuse, specular);
        // Edges come in pairs of end points. They take only the diffuse colour, and the lines
        // merge into one command because nothing changes between them.
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            drawLine3D(lines[i], lines[i + 1], diffuse);
    }
}

void GlKit::drawCone3D(Vec3f top, Vec3f bottom, float radius, int divisions, Color diffuse,
                       Color specular, Fill fill) {
    const Vec3f axis = top - bottom;
    const float len = length(axis);
    // Coincident ends give no direction to build a frame from, so nothing is drawn.
    if (len <= 0) return;
    const Vec3f e3 = axis * (1.0f / len);
    Vec3f e1, e2;
    frameFor(e3, e1, e2);
    const Shape3D& s = unitCone(divisions);
    const std::size_t first = g_->i3d.size();
    if (fill == Fill::Solid) {
        // The origin is the bottom and e3 is scaled by the length, so local z = 1 lands on the
        // top.
        placeShape(g_->v3d, g_->i3d, nullptr, s, bottom, e1, e2, e3, radius, radius, len, diffuse,
                   specular);
        g_->record3D(CmdType::Triangles3D, nullptr, first);
    } else {
        std::vector<Vec3f> lines;
        placeShape(g_->v3d, g_->i3d, &lines, s, bottom, e1, e2, e3, radius, radius, len, diffuse,
                   specular);
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            drawLine3D(lines[i], lines[i + 1], diffuse);
    }
}

void GlKit::drawCapsule3D(Vec3f a, Vec3f b, float radius, int divisions, Color diffuse,
                          Color specular, Fill fill) {
    const Vec3f axis = b - a;
    const float len = length(axis);
    // A capsule of zero length still needs a direction; z serves, and the two hemispheres alone
    // then form a sphere.
    Vec3f e3 = len > 0 ? axis * (1.0f / len) : Vec3f{0, 0, 1};
    Vec3f e1, e2;
    frameFor(e3, e1, e2);
    std::vector<Vec3f> lines;
    std::vector<Vec3f>* linesOut = fill == Fill::Solid ? nullptr : &lines;
    const std::size_t first = g_->i3d.size();
    if (len > 0) {
        placeShape(g_->v3d, g_->i3d, linesOut, unitTube(divisions), a, e1, e2, e3, radius, radius,
                   len, diffuse, specular);
    }
    const Shape3D& hemi = unitHemisphere(divisions);
    placeShape(g_->v3d, g_->i3d, linesOut, hemi, b, e1, e2, e3, radius, radius, radius, diffuse,
               specular);
    // The far end: the same hemisphere turned to face -e3 (e2 flipped keeps the frame proper).
    placeShape(g_->v3d, g_->i3d, linesOut, hemi, a, e1, e2 * -1.0f, e3 * -1.0f, radius, radius,
               radius, diffuse, specular);
    if (fill == Fill::Solid) {
        // One call covers the tube and both caps, as their indices were appended back to back
        // since `first`.
        g_->record3D(CmdType::Triangles3D, nullptr, first);
    } else {
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            drawLine3D(lines[i], lines[i + 1], diffuse);
    }
}

void GlKit::drawCube3D(Vec3f a, Vec3f b, Color diffuse, Color specular, Fill fill) {
    // Any two opposite corners work: (3, 0, 0) and (1, 2, 5) give lo = (1, 0, 0) and size = (2, 2,
    // 5), so the scales are never negative.
    const Vec3f lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    const Vec3f size{std::abs(b.x - a.x), std::abs(b.y - a.y), std::abs(b.z - a.z)};
    const std::size_t first = g_->i3d.size();
    if (fill == Fill::Solid) {
        placeShape(g_->v3d, g_->i3d, nullptr, unitCube(), lo, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                   size.x, size.y, size.z, diffuse, specular);
        g_->record3D(CmdType::Triangles3D, nullptr, first);
    } else {
        std::vector<Vec3f> lines;
        placeShape(g_->v3d, g_->i3d, &lines, unitCube(), lo, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                   size.x, size.y, size.z, diffuse, specular);
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            drawLine3D(lines[i], lines[i + 1], diffuse);
    }
}
}  // namespace rv
