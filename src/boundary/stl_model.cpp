// Reader of the STL model: binary when the file size matches the facet count of its header,
// ASCII otherwise. The file is untrusted: sizes are checked before anything is allocated, reads
// are bounded, and any malformed number fails the whole read.
#include "boundary/stl_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include "base/memory.h"

namespace rv {
namespace {

constexpr std::size_t kHeaderBytes = 84;
constexpr std::size_t kRecordBytes = 50;
// Longest ASCII line accepted; real STL lines are well under 100 characters.
constexpr std::size_t kMaxLineLength = 1 << 20;
// Longest keyword accepted in front of vertex coordinates.
constexpr int kMaxWordLength = 256;

std::uint32_t readLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

float readLeFloat(const unsigned char* p) {
    const std::uint32_t bits = readLe32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool isFinite(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A facet stored without a normal gets the unit normal of its vertices by the right-hand rule
// (zero for a degenerate facet); then the case's normal direction is applied.
void finishNormal(SurfaceTriangle& t, int normalDirection) {
    std::array<float, 3>& n = t.normal;
    if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) {
        const auto& a = t.vertex[0];
        const auto& b = t.vertex[1];
        const auto& c = t.vertex[2];
        const float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
        const float vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
        const float cx = uy * vz - uz * vy;
        const float cy = uz * vx - ux * vz;
        const float cz = ux * vy - uy * vx;
        const float len = std::sqrt(cx * cx + cy * cy + cz * cz);
        if (len > 0.0f && std::isfinite(len)) n = {cx / len, cy / len, cz / len};
    }
    if (normalDirection == 1) n = {-n[0], -n[1], -n[2]};
}

std::string format(const char* fmt, auto... args) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

std::string tooManyFacets(std::uint64_t facets, std::uint64_t memoryBytes) {
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    return format("%llu facets would need %.3g GB of memory, more than this machine's %.3g GB",
                  static_cast<unsigned long long>(facets),
                  double(facets) * sizeof(SurfaceTriangle) / kGiB, double(memoryBytes) / kGiB);
}

bool readBinary(std::istream& in, std::uint32_t count, int normalDirection,
                std::vector<SurfaceTriangle>& out) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(kHeaderBytes), std::ios::beg);
    if (!in) return false;
    // The size test has passed, so count is bounded by the file's own size.
    out.reserve(count);
    constexpr std::size_t kChunk = 4096;
    std::vector<unsigned char> buffer(kChunk * kRecordBytes);
    std::uint32_t done = 0;
    while (done < count) {
        const std::size_t n = std::min<std::size_t>(kChunk, count - done);
        in.read(reinterpret_cast<char*>(buffer.data()),
                static_cast<std::streamsize>(n * kRecordBytes));
        if (static_cast<std::size_t>(in.gcount()) != n * kRecordBytes) return false;
        for (std::size_t r = 0; r < n; ++r) {
            const unsigned char* p = buffer.data() + r * kRecordBytes;
            SurfaceTriangle t;
            for (int c = 0; c < 3; ++c) t.normal[c] = readLeFloat(p + 4 * c);
            for (int v = 0; v < 3; ++v)
                for (int c = 0; c < 3; ++c) t.vertex[v][c] = readLeFloat(p + 12 + 12 * v + 4 * c);
            if (!isFinite(t.normal) || !isFinite(t.vertex[0]) || !isFinite(t.vertex[1]) ||
                !isFinite(t.vertex[2]))
                return false;
            finishNormal(t, normalDirection);
            out.push_back(t);
        }
        done += static_cast<std::uint32_t>(n);
    }
    return true;
}

// Reads one line without its end; a CR before the LF is dropped as text mode does.
// Returns false at the end of the stream or when the line is unreasonably long.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    std::streambuf* buf = in.rdbuf();
    bool any = false;
    for (;;) {
        const int ch = buf->sbumpc();
        if (ch == std::char_traits<char>::eof()) break;
        any = true;
        if (ch == '\n') break;
        if (line.size() >= kMaxLineLength) {
            tooLong = true;
            return false;
        }
        line.push_back(static_cast<char>(ch));
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Number of lines, counting a last line without its newline.
long long countLines(std::istream& in) {
    std::streambuf* buf = in.rdbuf();
    long long lines = 0;
    bool pending = false;
    char chunk[65536];
    for (;;) {
        const std::streamsize got = buf->sgetn(chunk, sizeof chunk);
        if (got <= 0) break;
        for (std::streamsize i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                ++lines;
                pending = false;
            } else {
                pending = true;
            }
        }
    }
    return lines + (pending ? 1 : 0);
}

bool contains(const std::string& line, const char* word, std::size_t minLength) {
    return line.size() >= minLength && line.find(word) != std::string::npos;
}

bool readAscii(std::istream& in, int normalDirection, std::vector<SurfaceTriangle>& out,
               std::uint64_t memoryBytes, std::string& why) {
    in.clear();
    in.seekg(0, std::ios::beg);
    in.imbue(std::locale::classic());
    std::string line;
    bool tooLong = false;
    if (!readLine(in, line, tooLong) || line.find("solid") == std::string::npos) return false;

    in.clear();
    in.seekg(0, std::ios::beg);
    // Capacity: seven lines per facet plus the "solid" and "endsolid" lines.
    const long long capacity = (countLines(in) - 2) / 7;
    if (memoryBytes > 0 && capacity > 0 &&
        static_cast<std::uint64_t>(capacity) * sizeof(SurfaceTriangle) > memoryBytes) {
        why = tooManyFacets(static_cast<std::uint64_t>(capacity), memoryBytes);
        return false;
    }

    in.clear();
    in.seekg(0, std::ios::beg);
    long long stored = 0;
    for (;;) {
        if (!readLine(in, line, tooLong)) {
            if (tooLong) return false;
            break;
        }
        if (contains(line, "endsolid", 8)) break;
        if (stored >= capacity) return false;
        if (!contains(line, "facet normal", 12)) continue;

        SurfaceTriangle t;
        std::istringstream normalLine(line);
        normalLine.imbue(std::locale::classic());
        std::string word1, word2;
        if (!(normalLine >> word1 >> word2 >> t.normal[0] >> t.normal[1] >> t.normal[2]))
            return false;
        if (!readLine(in, line, tooLong)) {
            if (tooLong) return false;
            break;
        }
        // A facet without its loop is dropped.
        if (!contains(line, "outer loop", 10)) continue;
        for (int v = 0; v < 3; ++v) {
            std::string word;
            if (!(in >> std::setw(kMaxWordLength) >> word >> t.vertex[v][0] >> t.vertex[v][1] >>
                  t.vertex[v][2]))
                return false;
        }
        if (!isFinite(t.normal) || !isFinite(t.vertex[0]) || !isFinite(t.vertex[1]) ||
            !isFinite(t.vertex[2]))
            return false;
        for (int c = 0; c < 3; ++c)
            t.centre[c] = (t.vertex[0][c] + t.vertex[1][c] + t.vertex[2][c]) / 3.0f;
        finishNormal(t, normalDirection);
        out.push_back(t);
        ++stored;
        // The rest of the last vertex line, then the lines closing the loop and the facet.
        for (int skip = 0; skip < 3; ++skip) {
            if (!readLine(in, line, tooLong)) {
                if (tooLong) return false;
                break;
            }
        }
    }
    // Only the facets actually read are kept. A text file without any facet is not a model
    // (this is also what a damaged binary file that fell through the size test looks like).
    return stored > 0;
}

}  // namespace

bool readStlStream(StlModel& model, std::istream& in, int normalDirection, std::string* problem,
                   std::uint64_t memoryBytes) {
    auto refuse = [&](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };
    unsigned char header[kHeaderBytes];
    in.read(reinterpret_cast<char*>(header), kHeaderBytes);
    const std::size_t headerBytes = static_cast<std::size_t>(in.gcount());
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return refuse("its size cannot be found out");
    if (memoryBytes == 0) memoryBytes = physicalMemoryBytes();

    std::vector<SurfaceTriangle> triangles;
    bool ok = false;
    const std::uint32_t count = headerBytes == kHeaderBytes ? readLe32(header + 80) : 0;
    const std::uint64_t binarySize =
        kHeaderBytes + kRecordBytes * static_cast<std::uint64_t>(count);
    if (headerBytes == kHeaderBytes && static_cast<std::uint64_t>(size) == binarySize) {
        if (memoryBytes > 0 && std::uint64_t(count) * sizeof(SurfaceTriangle) > memoryBytes)
            return refuse(tooManyFacets(count, memoryBytes));
        ok = readBinary(in, count, normalDirection, triangles);
        if (!ok) return refuse("a facet of the binary STL file holds a value that is not a finite number");
    } else {
        std::string why;
        ok = readAscii(in, normalDirection, triangles, memoryBytes, why);
        if (!ok) {
            if (why.empty())
                why = format("it is neither a binary STL file (%lld bytes, where its header's %u "
                             "facets need %llu) nor an ASCII one (\"solid\" … \"facet normal\" …)",
                             static_cast<long long>(size), count,
                             static_cast<unsigned long long>(binarySize));
            return refuse(why);
        }
    }
    model.triangles.swap(triangles);
    return true;
}

bool readStl(StlModel& model, const std::string& folder, int normalDirection, std::string* problem,
             std::uint64_t memoryBytes) {
    if (problem) problem->clear();
    const std::string path = folder + "bc.stl";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (problem && errno != ENOENT) *problem = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string why;
    if (readStlStream(model, in, normalDirection, &why, memoryBytes)) return true;
    if (problem) *problem = "cannot read the STL model " + path + ": " + why;
    return false;
}

}  // namespace rv
