// Test helpers for the STL model: binary and ASCII STL texts made from a list of facets, and
// a finely tessellated axis-aligned box.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "boundary/stl_model.h"

namespace rv::test {

struct Facet {
    std::array<float, 3> normal;
    std::array<std::array<float, 3>, 3> vertex;
};

inline void appendLe32(std::string& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}

inline void appendFloat(std::string& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    appendLe32(out, bits);
}

// Binary STL; count overrides the facet count written in the header.
inline std::string binaryStl(const std::vector<Facet>& facets, std::int64_t count = -1,
                             const std::string& header = "binary test model") {
    std::string out = header;
    out.resize(80, ' ');
    appendLe32(out, static_cast<std::uint32_t>(count < 0 ? static_cast<std::int64_t>(facets.size()) : count));
    for (const Facet& f : facets) {
        for (float v : f.normal) appendFloat(out, v);
        for (const auto& p : f.vertex)
            for (float v : p) appendFloat(out, v);
        out.push_back('\0');
        out.push_back('\0');
    }
    return out;
}

// ASCII STL in the usual seven-lines-per-facet layout.
inline std::string asciiStl(const std::vector<Facet>& facets, const std::string& eol = "\n") {
    std::ostringstream out;
    out.precision(9);
    out << "solid test" << eol;
    for (const Facet& f : facets) {
        out << "  facet normal " << f.normal[0] << ' ' << f.normal[1] << ' ' << f.normal[2] << eol;
        out << "    outer loop" << eol;
        for (const auto& p : f.vertex) out << "      vertex " << p[0] << ' ' << p[1] << ' ' << p[2] << eol;
        out << "    endloop" << eol;
        out << "  endfacet" << eol;
    }
    out << "endsolid test" << eol;
    return out.str();
}

inline bool readStlText(StlModel& model, const std::string& bytes, int normalDirection) {
    std::istringstream in(bytes, std::ios::in | std::ios::binary);
    return readStlStream(model, in, normalDirection);
}

// Closed box [lo, hi]^3 (per axis) with every face split into cells x cells squares of two
// triangles each; normals point outward and vertices turn counter-clockwise seen from outside.
inline std::vector<Facet> boxFacets(const std::array<float, 3>& lo, const std::array<float, 3>& hi,
                                    int cells) {
    std::vector<Facet> out;
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            const float w = side == 0 ? lo[axis] : hi[axis];
            std::array<float, 3> n{0, 0, 0};
            n[axis] = side == 0 ? -1.0f : 1.0f;
            for (int a = 0; a < cells; ++a) {
                for (int b = 0; b < cells; ++b) {
                    auto corner = [&](int da, int db) {
                        std::array<float, 3> p{};
                        p[axis] = w;
                        p[u] = lo[u] + (hi[u] - lo[u]) * static_cast<float>(a + da) / cells;
                        p[v] = lo[v] + (hi[v] - lo[v]) * static_cast<float>(b + db) / cells;
                        return p;
                    };
                    // (u, v, axis) is right-handed, so u x v points along +axis.
                    if (side == 1) {
                        out.push_back({n, {corner(0, 0), corner(1, 0), corner(1, 1)}});
                        out.push_back({n, {corner(0, 0), corner(1, 1), corner(0, 1)}});
                    } else {
                        out.push_back({n, {corner(0, 0), corner(1, 1), corner(1, 0)}});
                        out.push_back({n, {corner(0, 0), corner(0, 1), corner(1, 1)}});
                    }
                }
            }
        }
    }
    return out;
}

}  // namespace rv::test
