// The STL reader, binary and ASCII: an accepted model holds only finite numbers and no more
// facets than the bytes can describe; written back as binary and as ASCII (nine digits, enough
// for a float) it reads back to the same vertices and normals; a refusal says why.
#include <cmath>
#include <cstring>
#include <sstream>

#include "boundary/stl_model.h"
#include "fuzz_support.h"

namespace {

void appendLe32(std::string& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(v >> (8 * b)));
}
void appendFloat(std::string& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    appendLe32(out, bits);
}

std::string binary(const rv::StlModel& m) {
    std::string out(80, ' ');
    appendLe32(out, static_cast<std::uint32_t>(m.triangles.size()));
    for (const rv::SurfaceTriangle& t : m.triangles) {
        for (float v : t.normal) appendFloat(out, v);
        for (const auto& p : t.vertex)
            for (float v : p) appendFloat(out, v);
        out.append(2, '\0');
    }
    return out;
}

std::string ascii(const rv::StlModel& m) {
    std::ostringstream out;
    out.precision(9);
    out << "solid back\n";
    for (const rv::SurfaceTriangle& t : m.triangles) {
        out << "facet normal " << t.normal[0] << ' ' << t.normal[1] << ' ' << t.normal[2]
            << "\n outer loop\n";
        for (const auto& p : t.vertex)
            out << "  vertex " << p[0] << ' ' << p[1] << ' ' << p[2] << "\n";
        out << " endloop\nendfacet\n";
    }
    out << "endsolid back\n";
    return out.str();
}

bool same(const rv::StlModel& a, const rv::StlModel& b) {
    if (a.triangles.size() != b.triangles.size()) return false;
    for (std::size_t n = 0; n < a.triangles.size(); ++n)
        if (a.triangles[n].vertex != b.triangles[n].vertex ||
            a.triangles[n].normal != b.triangles[n].normal)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rv;
    const std::uint64_t memory = std::uint64_t(64) << 20;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    StlModel model;
    std::string problem;
    const int direction = size > 0 ? data[0] & 1 : 0;
    if (!readStlStream(model, in, direction, &problem, memory)) {
        RV_FUZZ_CHECK(!problem.empty());
        RV_FUZZ_CHECK(model.triangles.empty());
        return 0;
    }
    RV_FUZZ_CHECK(!model.triangles.empty() || size >= 84);
    // A binary facet takes 50 bytes, an ASCII one at least seven lines.
    RV_FUZZ_CHECK(model.triangles.size() <= size / 7 + 1);
    for (const SurfaceTriangle& t : model.triangles) {
        for (const auto& p : t.vertex)
            for (float v : p) RV_FUZZ_CHECK(std::isfinite(v));
        for (float v : t.normal) RV_FUZZ_CHECK(std::isfinite(v));
    }
    // Written back (normals as read, so read with direction 0) it reads the same.
    for (const std::string& text : {binary(model), ascii(model)}) {
        std::istringstream again(text, std::ios::binary);
        StlModel back;
        std::string why;
        const bool ok = readStlStream(back, again, 0, &why, memory);
        RV_FUZZ_CHECK(ok || model.triangles.empty());
        if (ok) RV_FUZZ_CHECK(same(model, back));
    }
    return 0;
}
