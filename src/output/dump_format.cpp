/*
 * Turns the facts about a dump into text and back, and resamples stored values onto another grid.
 * On writing, dumpInfoFor gathers mode, step, time, mesh and extents from the case, and
 * formatDumpInfo and formatDumpXdmf turn them into info.txt and fields.xmf. On loading,
 * parseDumpInfo recovers the same record, dumpInfoProblem and then extentsMatch decide whether it
 * is usable, and interpolateStoredField maps a field whose grid differs from the case's. No
 * function here opens a file or keeps state: callers do the reading and writing and pass the
 * contents in.
 */
#include "output/dump_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace rv {

// Zero padding gives step 500 the folder "./dump/00000500". dumpFolderSteps recognises dumps by
// exactly eight digits, and formatRunXdmf cuts off the seven characters "./dump/", so the pattern
// must change together with both.
std::string dumpFolder(int ts) {
    char name[32];
    std::snprintf(name, sizeof name, "./dump/%08d", ts);
    return name;
}

// The extents are the first and last node coordinates. A direction without coordinates keeps the
// defaults of DumpInfo.
DumpInfo dumpInfoFor(const CaseParameters& cs, double deltat, double time) {
    DumpInfo d;
    d.cmode = cs.cmode;
    d.deltat = deltat;
    d.time = time;
    d.nx = cs.nx;
    d.ny = cs.ny;
    d.nz = cs.nz;
    if (!cs.xCoord.empty()) d.x0 = cs.xCoord.front(), d.x1 = cs.xCoord.back();
    if (!cs.yCoord.empty()) d.y0 = cs.yCoord.front(), d.y1 = cs.yCoord.back();
    if (!cs.zCoord.empty()) d.z0 = cs.zCoord.front(), d.z1 = cs.zCoord.back();
    return d;
}

// readValues skips exactly one token as the label of each line, so a label must not contain a
// blank, and the order of the lines must match the calls in parseDumpInfo. %e keeps six digits
// after the point, so 0.12345678 comes back as 0.1234568; extentsMatch therefore compares rounded
// keys rather than the doubles.
std::string formatDumpInfo(const DumpInfo& d) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "cmode:   %2d\n"
                  "deltat:  %e\n"
                  "time:    %e\n"
                  "mesh:    %8d   %8d   %8d\n"
                  "x0-x1(m):   %e   %e\n"
                  "y0-y1(m):   %e   %e\n"
                  "z0-z1(m):   %e   %e\n",
                  d.cmode, d.deltat, d.time, d.nx, d.ny, d.nz, d.x0, d.x1, d.y0, d.y1, d.z0, d.z1);
    return buffer;
}

namespace {

// Node spacing along one direction of a stored grid; a direction with one node takes the x
// spacing (the value is never used for placement, but readers expect a positive one).
double storedSpacing(double first, double last, int n, double fallback) {
    // Five nodes from 0 to 1 have four intervals and give 0.25; the test also keeps a single node
    // from dividing by zero.
    return n > 1 ? (last - first) / (n - 1) : fallback;
}

std::string dataItem(const char* dims, const std::string& file, const char* indent) {
    return std::string(indent) + "<DataItem Dimensions=\"" + dims +
           "\" NumberType=\"Float\" Precision=\"8\" Format=\"Binary\" Endian=\"Little\">" +
           file + "</DataItem>\n";
}

// One <Grid> element of the dump described by `d`, its files named with `prefix` in front.
std::string gridElement(const DumpInfo& d, double dx, double dy, double dz,
                        const std::vector<XdmfField>& fields, const std::string& name,
                        const std::string& prefix, const std::string& indent) {
    char dims[96], vectorDims[112], line[1024];
    // Slowest direction first: x varies fastest in the raw files, so the dimensions read z, y, x.
    // The origin and the spacings below follow the same order.
    std::snprintf(dims, sizeof dims, "%d %d %d", d.nz, d.ny, d.nx);
    std::snprintf(vectorDims, sizeof vectorDims, "%d %d %d 3", d.nz, d.ny, d.nx);
    const char* in = indent.c_str();
    std::snprintf(line, sizeof line,
                  "%s<Grid Name=\"%s\" GridType=\"Uniform\">\n"
                  "%s  <Time Value=\"%.9e\"/>\n"
                  "%s  <Topology TopologyType=\"3DCoRectMesh\" Dimensions=\"%s\"/>\n"
                  "%s  <Geometry GeometryType=\"ORIGIN_DXDYDZ\">\n"
                  "%s    <DataItem Dimensions=\"3\" NumberType=\"Float\" Precision=\"8\" Format=\"XML\">%.17g %.17g %.17g</DataItem>\n"
                  "%s    <DataItem Dimensions=\"3\" NumberType=\"Float\" Precision=\"8\" Format=\"XML\">%.17g %.17g %.17g</DataItem>\n"
                  "%s  </Geometry>\n",
                  in, name.c_str(), in, d.time, in, dims, in, in, d.z0, d.y0, d.x0, in, dz, dy,
                  dx, in);
    std::string x = line;
    const std::string attrIndent = indent + "    ";
    // These point into `fields`, which stays unchanged during the call. The components are found
    // by name, so their order in the list does not matter.
    const XdmfField* velocity[3] = {nullptr, nullptr, nullptr};
    for (const XdmfField& f : fields) {
        x += indent + "  <Attribute Name=\"" + f.name +
             "\" AttributeType=\"Scalar\" Center=\"Node\">\n";
        x += dataItem(dims, prefix + f.file, attrIndent.c_str());
        x += indent + "  </Attribute>\n";
        if (f.name == "u") velocity[0] = &f;
        if (f.name == "v") velocity[1] = &f;
        if (f.name == "w") velocity[2] = &f;
    }
    // A dump lacking one of the components gets no vector, since JOIN needs all three operands.
    if (velocity[0] && velocity[1] && velocity[2]) {
        // The three components joined into one vector per node, for glyphs and streamlines.
        x += indent + "  <Attribute Name=\"velocity\" AttributeType=\"Vector\" Center=\"Node\">\n";
        x += attrIndent + "<DataItem ItemType=\"Function\" Function=\"JOIN($0, $1, $2)\" "
                          "Dimensions=\"" + vectorDims + "\">\n";
        // The order u, v, w supplies $0, $1 and $2. The items name the same raw files as the
        // scalars, so the vector takes no extra storage.
        for (const XdmfField* f : velocity)
            x += dataItem(dims, prefix + f->file, (attrIndent + "  ").c_str());
        x += attrIndent + "</DataItem>\n";
        x += indent + "  </Attribute>\n";
    }
    return x + indent + "</Grid>\n";
}

// The head leaves Domain open and the tail closes it, so the two must be used as a pair around the
// grids.
constexpr const char* kXdmfHead = "<?xml version=\"1.0\" ?>\n<Xdmf Version=\"3.0\">\n  <Domain>\n";
constexpr const char* kXdmfTail = "  </Domain>\n</Xdmf>\n";

}  // namespace

std::string formatDumpXdmf(const DumpInfo& d, const CaseParameters& cs,
                           const std::vector<XdmfField>& fields) {
    // The prefix is empty because this description lies in the same folder as the raw files it
    // names.
    return kXdmfHead + gridElement(d, cs.dx, cs.dy, cs.dz, fields, "dump", "", "    ") +
           kXdmfTail;
}

std::string formatRunXdmf(const std::vector<XdmfDump>& dumps) {
    std::string x = kXdmfHead;
    x += "    <Grid Name=\"run\" GridType=\"Collection\" CollectionType=\"Temporal\">\n";
    for (const XdmfDump& dump : dumps) {
        const DumpInfo& d = dump.info;
        // The case that wrote an older dump may have had another mesh, so the spacing comes from
        // each dump's own extents and node counts. x is computed first because y and z fall back
        // to it.
        const double dx = storedSpacing(d.x0, d.x1, d.nx, 1.0);
        const double dy = storedSpacing(d.y0, d.y1, d.ny, dx);
        const double dz = storedSpacing(d.z0, d.z1, d.nz, dx);
        // The folder name of the dump's step, as written by dumpFolder.
        const std::string folder = dumpFolder(dump.step).substr(7);
        // File names are relative to ./dump/fields.xmf: step 500 refers to "00000500/ufld.raw".
        x += gridElement(d, dx, dy, dz, dump.fields, "step " + folder, folder + "/", "      ");
    }
    return x + "    </Grid>\n" + kXdmfTail;
}

namespace {

// Reads one label token and `count` numeric tokens from the stream.
bool readValues(std::istringstream& in, double* values, int count) {
    // The label is read but not compared, so only the position of a line tells which value it
    // holds.
    std::string label;
    if (!(in >> label)) return false;
    for (int n = 0; n < count; ++n) {
        std::string token;
        if (!(in >> token)) return false;
        char* end = nullptr;
        values[n] = std::strtod(token.c_str(), &end);
        // Only a token that does not start with a number is refused. strtod also accepts "nan" and
        // "inf", which pass here and are left to dumpInfoProblem.
        if (end == token.c_str()) return false;
    }
    return true;
}

// Converting a double outside the range of int is undefined, so such values become 0, as does NaN,
// which fails both comparisons. A mesh size of 0 is then rejected by dumpInfoProblem.
int toInt(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
}

}  // namespace

// Checks only that every value is there. Whether the values make sense is a separate question for
// dumpInfoProblem, so a caller can tell a malformed text from a damaged one.
std::optional<DumpInfo> parseDumpInfo(std::string_view text) {
    std::istringstream in{std::string(text)};
    double cmode, deltat, time, mesh[3], x[2], y[2], z[2];
    if (!readValues(in, &cmode, 1) || !readValues(in, &deltat, 1) || !readValues(in, &time, 1) ||
        !readValues(in, mesh, 3) || !readValues(in, x, 2) || !readValues(in, y, 2) ||
        !readValues(in, z, 2))
        return std::nullopt;
    DumpInfo d;
    d.cmode = toInt(cmode);
    d.deltat = deltat;
    d.time = time;
    d.nx = toInt(mesh[0]);
    d.ny = toInt(mesh[1]);
    d.nz = toInt(mesh[2]);
    d.x0 = x[0], d.x1 = x[1], d.y0 = y[0], d.y1 = y[1], d.z0 = z[0], d.z1 = z[1];
    return d;
}

// Returns the first problem found, or an empty string. The conditions are written as negated
// "good" tests so that NaN, for which every comparison is false, counts as a problem.
std::string dumpInfoProblem(const DumpInfo& d) {
    char text[256];
    if (!(std::isfinite(d.deltat) && d.deltat > 0 && d.deltat <= kMaxStoredTimeStep)) {
        std::snprintf(text, sizeof text,
                      "its time step deltat %g s is not a finite number above 0 and at most %g s",
                      d.deltat, kMaxStoredTimeStep);
        return text;
    }
    if (!(std::isfinite(d.time) && d.time >= 0)) {
        std::snprintf(text, sizeof text, "its time %g s is not a finite number of at least 0",
                      d.time);
        return text;
    }
    if (d.nx < 1 || d.ny < 1 || d.nz < 1) {
        std::snprintf(text, sizeof text, "its mesh %d x %d x %d has no nodes", d.nx, d.ny, d.nz);
        return text;
    }
    for (double c : {d.x0, d.x1, d.y0, d.y1, d.z0, d.z1})
        if (!std::isfinite(c)) return "its node coordinates are not finite numbers";
    return {};
}

std::int64_t extentKey(double v) {
    const double key = v / std::max(std::fabs(v), 1.0) * 0.5 + v * 10000.0;
    // A coordinate beyond any domain (read from a damaged info.txt) saturates instead of
    // overflowing the conversion.
    constexpr double kLimit = 9.0e18;
    // Negated so that a NaN key also ends here instead of reaching the cast.
    if (!(key > -kLimit)) return std::numeric_limits<std::int64_t>::min();
    if (!(key < kLimit)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(key);
}

// Compares the domain only, not the node counts: a dump with another mesh over the same box passes
// and is interpolated by readDump.
bool extentsMatch(const DumpInfo& d, const CaseParameters& cs) {
    const double xLast = cs.xCoord.empty() ? 0.0 : cs.xCoord.back();
    const double yLast = cs.yCoord.empty() ? 0.0 : cs.yCoord.back();
    const double zLast = cs.zCoord.empty() ? 0.0 : cs.zCoord.back();
    const double xFirst = cs.xCoord.empty() ? 0.0 : cs.xCoord.front();
    const double yFirst = cs.yCoord.empty() ? 0.0 : cs.yCoord.front();
    const double zFirst = cs.zCoord.empty() ? 0.0 : cs.zCoord.front();
    return extentKey(d.x0) == extentKey(xFirst) && extentKey(d.y0) == extentKey(yFirst) &&
           extentKey(d.z0) == extentKey(zFirst) && extentKey(d.x1) == extentKey(xLast) &&
           extentKey(d.y1) == extentKey(yLast) && extentKey(d.z1) == extentKey(zLast);
}

namespace {

// Stored node coordinates along one direction.
std::vector<double> storedNodes(double first, double last, int n, bool zDirection) {
    std::vector<double> c(std::max(n, 0));
    // With one node both forms yield `first`: z divides by 1 with i = 0, while x and y have no
    // divisions and take the other branch.
    const int divisions = zDirection ? std::max(n - 1, 1) : n - 1;
    for (int i = 0; i < n; ++i) c[i] = divisions > 0 ? first + i * (last - first) / divisions : first;
    return c;
}

// Cell index of coordinate v on the stored nodes and its fraction; false when outside.
bool locate(const std::vector<double>& nodes, double v, int& index, double& fraction) {
    const int n = static_cast<int>(nodes.size());
    if (n == 0) return false;
    const double h = (nodes[n - 1] - nodes[0]) / std::max(n - 1, 1);
    int i = 0;
    // A single node or a zero extent gives h = 0 and leaves i at 0, so the position of v is not
    // tested at all.
    if (h > 0) {
        const double cell = (v - nodes[0]) / h;
        // Truncation goes towards zero, so a point less than one spacing below the first node
        // still lands in cell 0. With nodes 0, 0.25 ... 1, v = -0.1 gives cell -0.4, index 0 and
        // fraction -0.4, a linear extrapolation. The bounds also keep NaN and huge values away
        // from the cast.
        if (!(cell > -1.0 && cell < 2147483647.0)) return false;
        i = static_cast<int>(cell);
    }
    if (i < 0 || i > n - 1) return false;
    if (n == 1) {
        index = 0;
        fraction = 0;
        return true;
    }
    // The last node has no cell of its own and uses the one before it: v = 1 gives index 3 and
    // fraction 1, and v = 1.1 gives fraction 1.4. From one full spacing beyond the end, the test
    // above has already refused v.
    if (i == n - 1) i = n - 2;
    index = i;
    const double span = nodes[i + 1] - nodes[i];
    fraction = span != 0 ? (v - nodes[i]) / span : 0.0;
    return true;
}

}  // namespace

// `stored` must hold nx * ny * nz values of the dump's mesh, and `out` needs room for the whole
// mesh of the case, even when the caller keeps only a slab of it.
void interpolateStoredField(const std::vector<double>& stored, const DumpInfo& d,
                            const CaseParameters& cs, double* out) {
    const std::vector<double> xd = storedNodes(d.x0, d.x1, d.nx, false);
    const std::vector<double> yd = storedNodes(d.y0, d.y1, d.ny, false);
    const std::vector<double> zd = storedNodes(d.z0, d.z1, d.nz, true);
    // When either grid has a single z plane, z is ignored and sk stays 0: a 3D dump gives a planar
    // case its first plane, and a planar dump fills every plane of a 3D case alike.
    const bool planar = cs.nz <= 1 || d.nz <= 1;
    const std::size_t sx = static_cast<std::size_t>(d.nx);
    const std::size_t sxy = sx * static_cast<std::size_t>(d.ny);
    auto at = [&](int i, int j, int k) { return stored[i + sx * j + sxy * k]; };

    // Advances in the loop header, so the `continue` statements below still move on to the next
    // output node.
    std::size_t n = 0;
    for (int k = 0; k < cs.nz; ++k) {
        for (int j = 0; j < cs.ny; ++j) {
            for (int i = 0; i < cs.nx; ++i, ++n) {
                int si, sj, sk = 0;
                double fx, fy, fz = 0;
                if (!locate(xd, cs.xCoord[i], si, fx) || !locate(yd, cs.yCoord[j], sj, fy) ||
                    (!planar && !locate(zd, cs.zCoord[k], sk, fz))) {
                    // Nodes the stored grid does not reach get 0.
                    out[n] = 0;
                    continue;
                }
                // With one node in a direction the neighbour is the node itself; without the clamp
                // the index would run past the stored values.
                const int si1 = std::min(si + 1, d.nx - 1);
                const int sj1 = std::min(sj + 1, d.ny - 1);
                // Bilinear in x and y: fx = 0.25 and fy = 0.5 weight the four corners 0.375,
                // 0.125, 0.375 and 0.125, which add up to 1.
                const double plane0 = (1 - fy) * ((1 - fx) * at(si, sj, sk) + fx * at(si1, sj, sk)) +
                                      fy * ((1 - fx) * at(si, sj1, sk) + fx * at(si1, sj1, sk));
                if (planar) {
                    out[n] = plane0;
                    continue;
                }
                const int sk1 = std::min(sk + 1, d.nz - 1);
                const double plane1 =
                    (1 - fy) * ((1 - fx) * at(si, sj, sk1) + fx * at(si1, sj, sk1)) +
                    fy * ((1 - fx) * at(si, sj1, sk1) + fx * at(si1, sj1, sk1));
                out[n] = (1 - fz) * plane0 + fz * plane1;
            }
        }
    }
}

}  // namespace rv
