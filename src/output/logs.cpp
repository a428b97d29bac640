#include "output/logs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include "boundary/boundary_data.h"
#include "base/files.h"
#include "solver/solver.h"

namespace rv {

namespace {

constexpr const char* kBodyNames[10] = {"Free",    "Black", "Blue", "Red", "Green",
                                        "Yellow",  "Cyan",  "Magenta*", "STL", "Non-Preset"};

// Number at the start of a token as the C conversion reads it (0 when none).
double tokenValue(const std::string& token) { return std::strtod(token.c_str(), nullptr); }

// Integer part of a token's number; 0 when it does not fit an int.
int tokenInt(const std::string& token) {
    const double v = tokenValue(token);
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
}

// The last line of a text that holds at least one token.
std::string lastNonBlankLine(const std::string& text) {
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    return last;
}

// Record bits of the last data line of a force or heat-loss log (first line skipped).
bool readRecordBits(const char* path, std::bitset<10>& bits) {
    const std::optional<std::string> text = readFile(path);
    if (!text) return false;
    std::istringstream in(*text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string token;
        words >> token >> token;  // ts, time
        for (int c = kFirstBody; c <= kLastBody; ++c) {
            token.clear();
            words >> token;
            bits[c] = tokenInt(token) != 0;
        }
    }
    return true;
}

// Opens a log for a line of step ts: truncated at step 0, appended to afterwards. A log that
// cannot be opened is noted in `failures` and skipped.
std::FILE* openLog(const std::string& path, int ts, std::vector<WriteFailure>& failures) {
    makeDirectories("./dump");
    std::FILE* f = std::fopen(path.c_str(), ts == 0 ? "w" : "a");
    if (!f) failures.push_back({path, errno});
    return f;
}

// One buffered line goes out in one write, so an interrupted run leaves whole lines.
void writeText(std::FILE* f, const std::string& text, const std::string& path,
               std::vector<WriteFailure>& failures) {
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int error = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) ok = false, error = errno;
    if (!ok) failures.push_back({path, error});
}

void appendf(std::string& out, const char* format, auto... args) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n > 0) out.append(buffer, std::min<std::size_t>(n, sizeof buffer - 1));
}

bool intervalDue(int interval, int ts) { return interval > 0 && ts % interval == 0; }

double zLast(const CaseParameters& cs) { return cs.zCoord.empty() ? 0.0 : cs.zCoord.back(); }

// Central difference inside a line of nodes, one-sided at its ends, 0 for a single node.
double derivative(const Field3D& f, int i, int j, int k, int axis, double h) {
    const int n = axis == 0 ? f.nx : axis == 1 ? f.ny : f.nz;
    const int at = axis == 0 ? i : axis == 1 ? j : k;
    if (n < 2) return 0.0;
    auto value = [&](int m) {
        return axis == 0 ? f(m, j, k) : axis == 1 ? f(i, m, k) : f(i, j, m);
    };
    if (at == 0) return (value(1) - value(0)) / h;
    if (at == n - 1) return (value(n - 1) - value(n - 2)) / h;
    return (value(at + 1) - value(at - 1)) * 0.5 / h;
}

// Area of a triangle from its edge vectors; 0 when rounding makes the root's argument negative.
double triangleArea(const SurfaceTriangle& t) {
    double a[3], b[3];
    for (int d = 0; d < 3; ++d) {
        a[d] = t.vertex[1][d] - t.vertex[0][d];
        b[d] = t.vertex[2][d] - t.vertex[0][d];
    }
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double arg = aa * bb - ab * ab;
    return arg > 0 ? 0.5 * std::sqrt(arg) : 0.0;
}

// A coordinate restored from a probe log lies in [0, length]: the log holds six significant
// digits, so a probe on the domain's edge may read back just outside it and is moved onto the
// edge; anything further out, and NaN (every comparison false), is refused. Checked in double,
// before the narrowing to float.
bool intoDomain(double& v, double length) {
    length = std::max(length, 0.0);
    const double rounding = 1e-5 * length;
    if (!(v >= -rounding && v <= length + rounding)) return false;
    v = std::clamp(v, 0.0, length);
    return true;
}

}  // namespace

const char* bodyName(int c) { return c >= 0 && c <= 9 ? kBodyNames[c] : ""; }

std::string probeLogPath(int probe) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/probe_%03d_ascii.dat", "./dump/", probe);
    return name;
}

void prepareLogs(const CaseParameters& cs, VizSettings& viz, LogState& logs) {
    logs.probeHeaderWritten.fill(false);
    logs.probePosition.fill(kUnsetProbe);
    const int wanted = std::min(viz.numProbes, kMaxProbes);
    for (int j = 0; j < wanted; ++j) {
        const std::optional<std::string> text = readFile(probeLogPath(j));
        if (!text) {
            viz.numProbes = std::max(j - 1, 0);
            break;
        }
        std::istringstream words(lastNonBlankLine(*text));
        std::string token[5];
        for (std::string& t : token) words >> t;
        double at[3] = {tokenValue(token[2]), tokenValue(token[3]), tokenValue(token[4])};
        if (!cs.is3D()) at[2] = 0.0;
        if (!(intoDomain(at[0], cs.lx) && intoDomain(at[1], cs.ly) && intoDomain(at[2], zLast(cs)))) {
            viz.numProbes = std::max(j - 1, 0);
            break;
        }
        logs.probePosition[j] = {static_cast<float>(at[0]), static_cast<float>(at[1]),
                                 static_cast<float>(at[2])};
    }
    // Probes beyond a cut count stay unset.
    for (int j = std::max(viz.numProbes, 0); j < kMaxProbes; ++j) logs.probePosition[j] = kUnsetProbe;

    logs.forceHeaderWritten = false;
    logs.forceDetailHeaderWritten = false;
    logs.heatHeaderWritten = false;
    if (viz.numRecForce > 0 && viz.showForce) {
        if (!readRecordBits(kForceLogPath, logs.forceBits)) viz.numRecForce = 0;
        else viz.numRecForce = static_cast<int>(logs.forceBits.count());
    }
    if (viz.numRecHeatLoss > 0 && viz.showHeatLoss) {
        if (!readRecordBits(kHeatLossLogPath, logs.heatBits)) viz.numRecHeatLoss = 0;
        else viz.numRecHeatLoss = static_cast<int>(logs.heatBits.count());
    }
}

bool writeProbeLog(const CaseParameters& cs, const VizSettings& viz, LogState& logs,
                   const FieldViews& fields, int ts, double time) {
    if (ts > cs.latts || (cs.sts >= 1 && ts == cs.sts) || !intervalDue(viz.probeRecordInterval, ts))
        return false;
    auto sample = [&](int view, const LogVec3& at) {
        const Field3D* f = fields[view];
        return f && !f->empty() ? sampleTrilinear(cs, at[0], at[1], at[2], *f) : 0.0;
    };
    const int count = std::min(viz.numProbes, kMaxProbes);
    for (int i = 0; i < count; ++i) {
        const std::string path = probeLogPath(i);
        std::FILE* f = openLog(path, ts, logs.failures);
        if (!f) continue;
        std::string text;
        if (!logs.probeHeaderWritten[i]) {
            logs.probeHeaderWritten[i] = true;
            appendf(text, "%12s %12s %12s %12s %12s %12s %12s %12s %12s %12s %12s %12s %12s\n",
                    "ts", "time(s)", "x(m)", "y(m)", "z(m)", "rho(kg/m^3)", "u(m/s)", "v(m/s)",
                    "w(m/s)", "T(K)", "massfr", "age(s)", "dP(Pa)");
        }
        const LogVec3& at = logs.probePosition[i];
        const bool thermo = cs.cmode == 1;
        const double rho = thermo ? sample(kViewRho, at) : cs.rhoW;
        const double T = thermo ? sample(kViewT, at) : 0.0;
        const double age = cs.ageFlag ? sample(kViewAge, at) : 0.0;
        char line[256];
        std::snprintf(line, sizeof line,
                      "%12d %12.5e %12.5e %12.5e %12.5e %12.5e %12.5e %12.5e %12.5e %12.5e "
                      "%12.5e %12.5e %12.5e\n",
                      ts, time, at[0], at[1], at[2], rho, sample(kViewU, at), sample(kViewV, at),
                      sample(kViewW, at), T, sample(kViewY, at), age, sample(kViewP, at));
        text += line;
        writeText(f, text, path, logs.failures);
    }
    return true;
}

namespace {

// Shared by the force and heat-loss logs: header once per run, then one line.
void writeBodyLog(const char* path, int ts, double time, bool& headerWritten,
                  const std::bitset<10>& bits, const std::vector<const char*>& labels,
                  std::vector<WriteFailure>& failures, auto&& values) {
    std::FILE* f = openLog(path, ts, failures);
    if (!f) return;
    std::string text;
    if (!headerWritten) {
        headerWritten = true;
        appendf(text, "%12s %12s ", "ts", "time(s)");
        for (int c = kFirstBody; c <= kLastBody; ++c) appendf(text, "%12s_flag ", bodyName(c));
        for (int c = kFirstBody; c <= kLastBody; ++c)
            for (const char* label : labels) appendf(text, label, bodyName(c));
        text += "\n";
    }
    appendf(text, "%12d %12.5e ", ts, time);
    for (int c = kFirstBody; c <= kLastBody; ++c) appendf(text, "%17d ", bits[c] ? 1 : 0);
    for (int c = kFirstBody; c <= kLastBody; ++c)
        for (double v : values(c)) appendf(text, "%18.5e ", v);
    text += "\n";
    writeText(f, text, path, failures);
}

}  // namespace

bool writeForceLog(const CaseParameters& cs, const VizSettings& viz, LogState& logs, int ts,
                   double time) {
    if ((cs.sts > 0 && ts == cs.sts) || !intervalDue(viz.forceRecInterval, ts) || !viz.showForce ||
        viz.numRecForce == 0)
        return false;
    static const std::vector<const char*> labels = {"%12s_Fx(N) ",   "%12s_Fy(N) ",
                                                    "%12s_Fz(N) ",   "%11s_Mx(Nm) ",
                                                    "%11s_My(Nm) ", "%11s_Mz(Nm) "};
    writeBodyLog(kForceLogPath, ts, time, logs.forceHeaderWritten, logs.forceBits, labels,
                 logs.failures, [&](int c) {
                     const LogVec3& f = logs.force[c];
                     const LogVec3& m = logs.moment[c];
                     return std::array<double, 6>{f[0], f[1], f[2], m[0], m[1], m[2]};
                 });
    // Pressure (p), viscous (v) and total force per body, each label as wide as its column.
    static const std::vector<const char*> detailLabels = {
        "%11s_Fxp(N) ", "%11s_Fyp(N) ", "%11s_Fzp(N) ", "%11s_Fxv(N) ", "%11s_Fyv(N) ",
        "%11s_Fzv(N) ", "%12s_Fx(N) ",  "%12s_Fy(N) ",  "%12s_Fz(N) "};
    writeBodyLog(kForceDetailLogPath, ts, time, logs.forceDetailHeaderWritten, logs.forceBits,
                 detailLabels, logs.failures, [&](int c) {
                     const ForceDetail& d = logs.forceDetail[c];
                     return std::array<double, 9>{d.pressure[0], d.pressure[1], d.pressure[2],
                                                  d.viscous[0],  d.viscous[1],  d.viscous[2],
                                                  d.total[0],    d.total[1],    d.total[2]};
                 });
    return true;
}

bool writeHeatLossLog(const CaseParameters& cs, const VizSettings& viz, LogState& logs, int ts,
                      double time) {
    if ((cs.sts > 0 && ts == cs.sts) || !intervalDue(viz.heatLossRecInterval, ts) ||
        !viz.showHeatLoss || viz.numRecHeatLoss == 0)
        return false;
    static const std::vector<const char*> labels = {"%12s_heatLoss(W/m^2) "};
    writeBodyLog(kHeatLossLogPath, ts, time, logs.heatHeaderWritten, logs.heatBits, labels,
                 logs.failures, [&](int c) { return std::array<double, 1>{logs.heat[c]}; });
    return true;
}

namespace {

// Pressure force and moment on one body, in double.
struct PressureLoad {
    double F[3] = {0, 0, 0}, M[3] = {0, 0, 0};
};

PressureLoad pressureLoad(const CaseParameters& cs, const Field3D& p, const BoundaryData& bd,
                          int body) {
    PressureLoad load;
    double* F = load.F;
    double* M = load.M;
    if (!cs.is3D()) {
        const Outline& o = bd.outlines[body];
        const double refx = o.referencePoint[0], refy = o.referencePoint[1];
        for (int s = 0; s < o.segmentCount(); ++s) {
            const double x1 = o.pointX[2 * s], y1 = o.pointY[2 * s];
            const double x2 = o.pointX[2 * s + 1], y2 = o.pointY[2 * s + 1];
            const double L = std::hypot(x2 - x1, y2 - y1);
            // A degenerate segment has no normal and carries no force.
            if (!(L > 0)) continue;
            const double xm = 0.5 * (x1 + x2), ym = 0.5 * (y1 + y2);
            const double s0 = -sampleTrilinear(cs, xm, ym, 0.0, p) * L;
            const double fx = s0 * (-(y2 - y1)) / L, fy = s0 * (x2 - x1) / L;
            F[0] += fx;
            F[1] += fy;
            M[2] += (xm - refx) * fy - (ym - refy) * fx;
        }
    } else {
        const TriangleSet& surface = bd.surfaces[body];
        const double zmax = zLast(cs);
        const auto& ref = surface.referencePoint;
        for (const SurfaceTriangle& t : surface.triangles) {
            const double A = triangleArea(t);
            const double cx = t.centre[0], cy = t.centre[1], cz = t.centre[2];
            const double s0 = -sampleTrilinear(cs, cx, cy, zmax - cz, p) * A;
            const double f[3] = {s0 * t.normal[0], s0 * t.normal[1], -s0 * t.normal[2]};
            const double r[3] = {cx - ref[0], cy - ref[1], -(cz - ref[2])};
            for (int d = 0; d < 3; ++d) F[d] += f[d];
            M[0] += r[1] * f[2] - r[2] * f[1];
            M[1] += r[2] * f[0] - r[0] * f[2];
            M[2] += r[0] * f[1] - r[1] * f[0];
        }
    }
    return load;
}

// The wall shear of the flow at one surface element. The body's wall is at rest, so on it the
// velocity gradient is g = a ⊗ n with a = ∂u/∂n (n the unit normal into the fluid), and the
// viscous stress μ·(g + gᵀ) exerts the traction μ·(a + (a·n)·n) (a·n vanishes at a no-slip wall
// by continuity; it is kept so that the traction is that of the stress itself). a comes from
// the velocity sampled at one, two and three spacings out along n: the derivative at the surface
// of the parabola through the three samples, which is exact for the linear and parabolic
// profiles of channel flows whatever the surface's distance to the nodes that hold the no-slip
// condition. Where a sample would fall outside the grid or on a node that is not free fluid (a
// narrow gap, a corner), the samples that remain and the resting wall at the surface give the
// derivative instead. With the Smagorinsky model on, the eddy viscosity ρ·|Cc|·√S2 of the
// solver's stress model, from the same wall gradient, adds to μ.
class WallShear {
public:
    WallShear(const CaseParameters& cs, const FieldViews& fields, const BoundaryData& bd)
        : cs_(cs), bd_(bd), u_(fields[kViewU]), v_(fields[kViewV]), w_(fields[kViewW]),
          rho_(cs.cmode == 1 && fields.has(kViewRho) ? fields[kViewRho] : nullptr) {
        threeD_ = cs.is3D();
        step_ = std::min(cs.dx, cs.dy);
        if (threeD_) step_ = std::min(step_, cs.dz);
        if (threeD_ && cs.Cs != kFree)
            eddyFactor_ = 2.0 * std::sqrt(2.0) * (cs.Cs * cs.Cs) *
                          (cs.dx * cs.dx + cs.dy * cs.dy + cs.dz * cs.dz);
        usable_ = u_ && v_ && !u_->empty() && !v_->empty() &&
                  (!threeD_ || (w_ && !w_->empty())) && step_ > 0;
    }

    bool usable() const { return usable_; }

    // Traction on the body at the surface point x with unit normal n into the fluid (solver frame).
    std::array<double, 3> traction(const double x[3], const double n[3]) const {
        double sample[3][3];
        int count = 0;
        for (int m = 1; m <= 3; ++m) {
            double at[3];
            for (int d = 0; d < 3; ++d) at[d] = x[d] + m * step_ * n[d];
            if (!threeD_) at[2] = 0.0;
            if (!inFluid(at)) break;
            sample[count][0] = sampleTrilinear(cs_, at[0], at[1], at[2], *u_);
            sample[count][1] = sampleTrilinear(cs_, at[0], at[1], at[2], *v_);
            sample[count][2] = threeD_ ? sampleTrilinear(cs_, at[0], at[1], at[2], *w_) : 0.0;
            ++count;
        }
        std::array<double, 3> a{};
        for (int d = 0; d < 3; ++d) {
            if (count == 3)
                a[d] = (-5.0 * sample[0][d] + 8.0 * sample[1][d] - 3.0 * sample[2][d]) /
                       (2.0 * step_);
            else if (count == 2)
                a[d] = (4.0 * sample[0][d] - sample[1][d]) / (2.0 * step_);
            else if (count == 1)
                a[d] = sample[0][d] / step_;
        }
        const double an = a[0] * n[0] + a[1] * n[1] + a[2] * n[2];
        double mu = cs_.mu;
        if (eddyFactor_ > 0) {
            const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
            double rho = cs_.rhoW;
            if (rho_) {
                double at[3];
                for (int d = 0; d < 3; ++d) at[d] = x[d] + step_ * n[d];
                rho = sampleTrilinear(cs_, at[0], at[1], at[2], *rho_);
            }
            mu += rho * eddyFactor_ * std::sqrt(2.0 * aa + 2.0 * an * an);
        }
        return {mu * (a[0] + an * n[0]), mu * (a[1] + an * n[1]), mu * (a[2] + an * n[2])};
    }

private:
    // Inside the grid, and the nearest node free fluid (any node when no classes are known).
    bool inFluid(const double at[3]) const {
        const double h[3] = {cs_.dx, cs_.dy, cs_.dz};
        const int n[3] = {cs_.nx, cs_.ny, cs_.nz};
        const std::vector<double>* coord[3] = {&cs_.xCoord, &cs_.yCoord, &cs_.zCoord};
        int node[3] = {0, 0, 0};
        for (int d = 0; d < (threeD_ ? 3 : 2); ++d) {
            const double first = coord[d]->empty() ? 0.0 : coord[d]->front();
            const double t = (at[d] - first) / h[d];
            if (!(t >= 0.0 && t <= n[d] - 1.0)) return false;
            node[d] = std::min(static_cast<int>(t + 0.5), n[d] - 1);
        }
        const std::size_t cells = static_cast<std::size_t>(n[0]) * n[1] * n[2];
        if (bd_.cells.size() != cells) return true;
        return bd_.cells[node[0] + static_cast<std::size_t>(n[0]) * (node[1] +
                         static_cast<std::size_t>(n[1]) * node[2])] == 0;
    }

    const CaseParameters& cs_;
    const BoundaryData& bd_;
    const Field3D* u_;
    const Field3D* v_;
    const Field3D* w_;
    const Field3D* rho_;
    bool threeD_ = false;
    bool usable_ = false;
    double step_ = 0;
    double eddyFactor_ = 0;  // |Cc| = 2·√2·Cs²·(dx² + dy² + dz²), 0 without the model
};

}  // namespace

LogVec3 logVec(const std::array<double, 3>& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

ForceMoment bodyForce(const CaseParameters& cs, const Field3D& p, const BoundaryData& bd,
                      int body) {
    ForceMoment result;
    if (body < kFirstBody || body > kLastBody) return result;
    const PressureLoad load = pressureLoad(cs, p, bd, body);
    for (int d = 0; d < 3; ++d) {
        result.force[d] = static_cast<float>(load.F[d]);
        result.moment[d] = static_cast<float>(load.M[d]);
    }
    return result;
}

std::array<double, 3> bodyViscousForce(const CaseParameters& cs, const FieldViews& fields,
                                       const BoundaryData& bd, int body) {
    std::array<double, 3> F{};
    if (body < kFirstBody || body > kLastBody) return F;
    const WallShear shear(cs, fields, bd);
    if (!shear.usable()) return F;
    if (!cs.is3D()) {
        const Outline& o = bd.outlines[body];
        for (int s = 0; s < o.segmentCount(); ++s) {
            const double x1 = o.pointX[2 * s], y1 = o.pointY[2 * s];
            const double x2 = o.pointX[2 * s + 1], y2 = o.pointY[2 * s + 1];
            const double L = std::hypot(x2 - x1, y2 - y1);
            if (!(L > 0)) continue;
            // The outward normal of the pressure force, which points into the fluid.
            const double x[3] = {0.5 * (x1 + x2), 0.5 * (y1 + y2), 0.0};
            const double n[3] = {-(y2 - y1) / L, (x2 - x1) / L, 0.0};
            const std::array<double, 3> t = shear.traction(x, n);
            F[0] += t[0] * L;
            F[1] += t[1] * L;
        }
    } else {
        const double zmax = zLast(cs);
        for (const SurfaceTriangle& tri : bd.surfaces[body].triangles) {
            const double A = triangleArea(tri);
            const double len = std::sqrt(tri.normal[0] * tri.normal[0] +
                                         tri.normal[1] * tri.normal[1] +
                                         tri.normal[2] * tri.normal[2]);
            if (!(A > 0) || !(len > 0)) continue;
            // Stored frame to the solver's: z mirrored, and with it the normal's z.
            const double x[3] = {tri.centre[0], tri.centre[1], zmax - tri.centre[2]};
            const double n[3] = {tri.normal[0] / len, tri.normal[1] / len, -tri.normal[2] / len};
            const std::array<double, 3> t = shear.traction(x, n);
            for (int d = 0; d < 3; ++d) F[d] += t[d] * A;
        }
    }
    return F;
}

namespace {

ForceDetail forceDetail(const CaseParameters& cs, const FieldViews& fields, const BoundaryData& bd,
                        int body, const PressureLoad& load) {
    ForceDetail detail;
    for (int d = 0; d < 3; ++d) detail.pressure[d] = load.F[d];
    detail.viscous = bodyViscousForce(cs, fields, bd, body);
    for (int d = 0; d < 3; ++d) detail.total[d] = detail.pressure[d] + detail.viscous[d];
    return detail;
}

}  // namespace

ForceDetail bodyForceDetail(const CaseParameters& cs, const FieldViews& fields,
                            const BoundaryData& bd, int body) {
    if (body < kFirstBody || body > kLastBody) return {};
    const PressureLoad load =
        fields.has(kViewP) ? pressureLoad(cs, *fields[kViewP], bd, body) : PressureLoad{};
    return forceDetail(cs, fields, bd, body, load);
}

double specificHeat(double T) {
    if (T < 590.0)
        return 1022.5294853 - 0.1758625 * T + 0.0004020605 * T * T - 4.8640623e-8 * T * T * T;
    return 928.911894 + 0.0897769 * T + 0.00032460657 * T * T - 2.62542e-7 * T * T * T +
           5.99901e-11 * T * T * T * T;
}

void computeHeatFlux(const CaseParameters& cs, const Field3D& T, Field3D& q) {
    if (T.empty() || q.nx != T.nx || q.ny != T.ny || q.nz != T.nz) return;
    const double conduction = cs.mu / cs.Pr;
    for (int k = 0; k < T.nz; ++k)
        for (int j = 0; j < T.ny; ++j)
            for (int i = 0; i < T.nx; ++i) {
                const double gx = derivative(T, i, j, k, 0, cs.dx);
                const double gy = derivative(T, i, j, k, 1, cs.dy);
                const double gz = derivative(T, i, j, k, 2, cs.dz);
                q(i, j, k) = conduction * specificHeat(T(i, j, k)) *
                             std::sqrt(gx * gx + gy * gy + gz * gz);
            }
}

double bodyHeatLoss(const CaseParameters& cs, const Field3D& q, const BoundaryData& bd,
                    int body) {
    if (body < kFirstBody || body > kLastBody) return 0.0;
    double sum = 0;
    if (!cs.is3D()) {
        const Outline& o = bd.outlines[body];
        for (int s = 0; s < o.segmentCount(); ++s) {
            const double x1 = o.pointX[2 * s], y1 = o.pointY[2 * s];
            const double x2 = o.pointX[2 * s + 1], y2 = o.pointY[2 * s + 1];
            const double L = std::hypot(x2 - x1, y2 - y1);
            sum += sampleTrilinear(cs, 0.5 * (x1 + x2), 0.5 * (y1 + y2), 0.0, q) * L;
        }
    } else {
        const double zmax = zLast(cs);
        for (const SurfaceTriangle& t : bd.surfaces[body].triangles)
            sum += sampleTrilinear(cs, t.centre[0], t.centre[1], zmax - t.centre[2], q) *
                   triangleArea(t);
    }
    return sum;
}

void toggleRecordedBody(LogState& logs, int body) {
    if (body < kFirstBody || body > kLastBody) return;
    logs.forceBits.flip(body);
    logs.heatBits[body] = logs.forceBits[body];
}

void recountRecordedBodies(VizSettings& viz, const LogState& logs) {
    int force = 0, heat = 0;
    for (int c = kFirstBody; c <= kLastBody; ++c) {
        force += logs.forceBits[c] ? 1 : 0;
        heat += logs.heatBits[c] ? 1 : 0;
    }
    viz.numRecForce = force;
    viz.numRecHeatLoss = heat;
}

void updateRecordedBodies(const CaseParameters& cs, VizSettings& viz, LogState& logs,
                          const FieldViews& fields, const BoundaryData& bd) {
    // A rank that stores part of the grid leaves the integrals to rank 0, which stores it all.
    if (viz.showForce && fields.has(kViewP) && fields[kViewP]->whole()) {
        for (int c = 0; c <= kLastBody; ++c) {
            // One pressure integral gives force.txt's values and the split's pressure part.
            const bool recorded = logs.forceBits[c] && c >= kFirstBody;
            const PressureLoad load =
                recorded ? pressureLoad(cs, *fields[kViewP], bd, c) : PressureLoad{};
            for (int d = 0; d < 3; ++d) {
                logs.force[c][d] = static_cast<float>(load.F[d]);
                logs.moment[c][d] = static_cast<float>(load.M[d]);
            }
            logs.forceDetail[c] = recorded ? forceDetail(cs, fields, bd, c, load) : ForceDetail{};
        }
    }
    if (viz.showHeatLoss && !(cs.cmode == 1 && fields.has(kViewT))) viz.showHeatLoss = false;
    if (!viz.showHeatLoss || logs.heatBits.none()) {
        logs.heat.fill(0.0);
        return;
    }
    const Field3D& T = *fields[kViewT];
    if (!T.whole()) return;
    if (!logs.heatFlux || logs.heatFlux->nx != T.nx || logs.heatFlux->ny != T.ny ||
        logs.heatFlux->nz != T.nz)
        logs.heatFlux = std::make_unique<Field3D>(T.nx, T.ny, T.nz);
    computeHeatFlux(cs, T, *logs.heatFlux);
    for (int c = 0; c <= kLastBody; ++c)
        logs.heat[c] = logs.heatBits[c] && c >= kFirstBody
                           ? bodyHeatLoss(cs, *logs.heatFlux, bd, c)
                           : 0.0;
}

}  // namespace rv
