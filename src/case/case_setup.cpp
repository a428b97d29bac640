// Derivation of CaseParameters from the parameter rows.
#include "case/case_setup.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>
#include <variant>

#include "base/memory.h"

namespace rv {
namespace {

// Exact comparison works because the three markers are whole numbers that a double holds exactly
// and they are stored without arithmetic. Code that reads speeds or temperatures asks this first,
// since a marker taken as a number would be a speed of 246912 or a temperature far below zero.
bool isMarker(double v) {
    return v == kNotSet || v == kFree || v == kFeedback;
}

// Truncation toward zero that stays defined for values outside the int range.
int toIntTruncated(double v) {
    // The order matters: NaN fails both range comparisons and would reach the cast, which is
    // undefined for NaN and for values outside int. So 2.9 gives 2, -2.9 gives -2 and 1e12 gives
    // INT_MAX.
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

using FieldRef = std::variant<int CaseParameters::*, double CaseParameters::*,
                              float CaseParameters::*, bool CaseParameters::*>;

// Field of every catalogue parameter, in catalogue order.
const std::array<FieldRef, kNumParameters> kFields = {
    &CaseParameters::cmode,        &CaseParameters::ibm,
    &CaseParameters::refMoment,    &CaseParameters::domx,
    &CaseParameters::parallel,     &CaseParameters::nprocs,
    &CaseParameters::npx,          &CaseParameters::npy,
    &CaseParameters::npz,          &CaseParameters::nx,
    &CaseParameters::ny,           &CaseParameters::nz,
    &CaseParameters::lx,           &CaseParameters::ly,
    &CaseParameters::lz,           &CaseParameters::deltat,
    &CaseParameters::sts,          &CaseParameters::latts,
    &CaseParameters::cfl,          &CaseParameters::nfil,
    &CaseParameters::wfil,         &CaseParameters::npfil,
    &CaseParameters::wpfil,        &CaseParameters::omega,
    &CaseParameters::peps,         &CaseParameters::loopmax,
    &CaseParameters::presW,        &CaseParameters::uinW,
    &CaseParameters::vinW,         &CaseParameters::winW,
    &CaseParameters::rhoW,         &CaseParameters::tempW,
    &CaseParameters::massfrW,      &CaseParameters::uinB,
    &CaseParameters::vinB,         &CaseParameters::winB,
    &CaseParameters::tempB,        &CaseParameters::massfrB,
    &CaseParameters::uinR,         &CaseParameters::vinR,
    &CaseParameters::winR,         &CaseParameters::tempR,
    &CaseParameters::massfrR,      &CaseParameters::uinG,
    &CaseParameters::vinG,         &CaseParameters::winG,
    &CaseParameters::tempG,        &CaseParameters::massfrG,
    &CaseParameters::uinY,         &CaseParameters::vinY,
    &CaseParameters::winY,         &CaseParameters::tempY,
    &CaseParameters::massfrY,      &CaseParameters::uinC,
    &CaseParameters::vinC,         &CaseParameters::winC,
    &CaseParameters::tempC,        &CaseParameters::massfrC,
    &CaseParameters::uinM,         &CaseParameters::vinM,
    &CaseParameters::winM,         &CaseParameters::tempM,
    &CaseParameters::massfrM,      &CaseParameters::tempWallK,
    &CaseParameters::tempWall,     &CaseParameters::tempWallSTL,
    &CaseParameters::xoffstSTL,    &CaseParameters::yoffstSTL,
    &CaseParameters::zoffstSTL,    &CaseParameters::normVecDirSTL,
    &CaseParameters::coordSTL,     &CaseParameters::unitSTL,
    &CaseParameters::xRotSTL,      &CaseParameters::yRotSTL,
    &CaseParameters::zRotSTL,      &CaseParameters::mu,
    &CaseParameters::Pr,           &CaseParameters::Sc,
    &CaseParameters::Cs,           &CaseParameters::Sct,
    &CaseParameters::nfig,         &CaseParameters::nfile,
    &CaseParameters::ndiv,         &CaseParameters::gfx,
    &CaseParameters::gfy,          &CaseParameters::presRelax,
    &CaseParameters::openPresFlag, &CaseParameters::presAdjustFlag,
    &CaseParameters::wfilWallBC,   &CaseParameters::inumColorsThresMax,
    &CaseParameters::mLoopMax,     &CaseParameters::bcFactor,
    &CaseParameters::ageFlag,      &CaseParameters::presSolver,
    &CaseParameters::advScheme,
};

// Stores a given value into the field of parameter `number`.
void transfer(CaseParameters& cp, int number, double v) {
    // Three parameters need their own conversion and are picked by name; the rest go through
    // kFields, indexed by the same number. An entry of kFields out of step with the parameter
    // table would write the value into a different field without any error. Markers arrive here as
    // plain numbers, so "-" in an int field is stored as -246912.
    const std::string_view name = ParameterTable::info(number).name;
    if (name == "presRelax") {
        // Anything that is not above zero becomes 0, which covers negative numbers, NaN and both
        // markers, as those are negative.
        cp.presRelax = v > 0 ? float(v) : 0.0f;
    } else if (name == "presAdjustFlag") {
        // The value is truncated before the test, so 0.5 counts as false here, whereas the generic
        // bool branch below would take it as true.
        cp.presAdjustFlag = toIntTruncated(v) != 0;
    } else if (name == "wfilWallBC") {
        cp.wfilWallBC = std::clamp(v, 0.0, 1.0);
    } else {
        // The visitor is compiled once for each pointer type in FieldRef, and T is the type of the
        // field it points to. Int fields take the truncating helper so that an oversized number in
        // the file stays defined.
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(cp.*member)>;
                if constexpr (std::is_same_v<T, int>)
                    cp.*member = toIntTruncated(v);
                else if constexpr (std::is_same_v<T, bool>)
                    cp.*member = v != 0;
                else
                    cp.*member = T(v);
            },
            kFields[number]);
    }
}

// A size in pixels; kept within a range where the sums of the layout cannot overflow (a
// domain of no length gives an infinite scale).
int toPixels(double v) {
    // The limit is 16777216, so the few sizes and margins added up in deriveViewGeometry stay far
    // below the int maximum.
    constexpr double kLimit = 1 << 24;
    return toIntTruncated(std::clamp(v, -kLimit, kLimit));
}

// Layout values of the view from the interface font size f.
void deriveViewGeometry(CaseParameters& cp, int f) {
    // Integer division, so the drawn domain is usually somewhat narrower than domx. With domx
    // 1024, nx 101 and lx 1, a cell gets 10 pixels, dx is 0.01, the scale is about 1000 pixels per
    // metre and the width about 1000. With more nodes than domx pixels the cell size, and with it
    // the scale, is 0.
    cp.cellPixels = cp.domx / cp.nx;
    cp.pixelsPerMetre = cp.cellPixels / cp.dx;
    cp.domainWidthPx = toPixels(cp.pixelsPerMetre * cp.lx);
    cp.domainHeightPx = toPixels(cp.pixelsPerMetre * cp.ly);
    cp.domainDepthPx = toPixels(cp.pixelsPerMetre * cp.lz);

    // These are integer divisions throughout. A font size of 16 gives margins of 8, an upper band
    // of 16 + 5 / 4 = 17 and a lower band of 48 + 5 / 2 = 50; the top margin becomes 24 in a 2D
    // case.
    cp.leftMargin = cp.rightMargin = cp.topMargin = f / 2;
    cp.upperBand = f + (f / 3) / 4;
    cp.lowerBand = 3 * f + (f / 3) / 2;
    if (!cp.is3D()) cp.topMargin *= 3;
    cp.windowWidth = cp.leftMargin + cp.rightMargin + cp.domainWidthPx;
    cp.windowHeight = cp.topMargin + cp.upperBand + cp.lowerBand + cp.domainHeightPx;
    // Takes the wider of the x extent and the z extent, so that a view showing the depth across
    // the window fits as well.
    cp.layoutWidth3D = std::max(cp.windowWidth, cp.leftMargin + cp.rightMargin + cp.domainDepthPx);
    cp.figureWidth = cp.domainWidthPx;
    cp.figureHeight = cp.domainHeightPx;
    if (cp.is3D()) cp.figureHeight = std::max(cp.figureHeight, cp.figureWidth / 2);

    // Sized to the current grid on each call; zScreen is only zeroed here.
    cp.xScreen.assign(cp.nx, 0.0f);
    cp.yScreen.assign(cp.ny, 0.0f);
    cp.zScreen.assign(cp.nz, 0.0f);
    for (int i = 0; i < cp.nx; ++i)
        cp.xScreen[i] = float(cp.xCoord[i] * cp.pixelsPerMetre) + cp.leftMargin + 0.5;
    // Pixel rows grow downward while y grows upward, so the coordinate is subtracted from the
    // domain height: y = ly lands just below the top margin and y = 0 on the largest row.
    for (int j = 0; j < cp.ny; ++j)
        cp.yScreen[j] = float(cp.pixelsPerMetre * cp.ly - cp.yCoord[j] * cp.pixelsPerMetre) +
                        cp.topMargin + 0.5;
}

// Vector spacing in a direction of spacing h, scaled from ndiv along x; at least 1 so that
// it can serve as a loop stride.
int scaledDivision(int ndiv, double dx, double h) {
    // Adding 0.5 before truncation rounds to the nearest count. With ndiv 4 and dx 0.02, a spacing
    // of 0.01 gives 8, and a spacing of 0.1 gives 0.8 + 0.5, so 1. The lower limit takes effect on
    // coarser spacings, where the result truncates to 0.
    double r = float(ndiv) * dx / h + 0.5;
    return std::max(1, toIntTruncated(r));
}

// In descending order, because trySplit takes the first divisor it finds and so deals out the
// largest prime factor first.
constexpr int kSplitPrimes[] = {53, 47, 43, 41, 37, 31, 29, 23, 19, 17, 13, 11, 7, 5, 3, 2};

// One attempt at the automatic split of `count`; false when a prime factor above 53 is left.
// More blocks than nodes in a direction are allowed: the extra blocks are empty and the last
// block of the direction holds its nodes.
bool trySplit(int count, bool is3D, int blocks[3]) {
    // Deals the prime factors out in turn. In 3D they go to z, z, y, x and then z, y, x again; in
    // 2D to y, y, x and then y, x again. So 12 = 3 x 2 x 2 becomes 1 x 2 x 6 blocks in 3D and 2 x
    // 6 x 1 in 2D. On failure the blocks hold a partial product and must not be used.
    blocks[0] = blocks[1] = blocks[2] = 1;
    int rest = count;
    int d = 0, f = 0;
    while (rest > 1) {
        int q = 0;
        for (int p : kSplitPrimes)
            if (rest % p == 0) {
                q = p;
                break;
            }
        // For 118 the factor 2 is taken first and the remaining 59 has no divisor in the list, so
        // the attempt ends here.
        if (q == 0) return false;
        rest /= q;
        if (d == 0) {
            if (is3D) {
                blocks[2] *= q;
            } else {
                blocks[1] *= q;
                // In 2D, y takes the place of both z and y. Moving d on to 1 makes the step below
                // lead to x next, rather than to y once more.
                d = 1;
            }
        } else {
            blocks[d == 1 ? 1 : 0] *= q;
        }
        // The first factor always resets d to 0, so the second goes to the same direction as the
        // first. From then on d advances by one and wraps from 3 to 0.
        int e = f >= 1 ? d + 1 : 0;
        ++f;
        d = e == 3 ? 0 : e;
    }
    return true;
}

// The arguments pass through C varargs, so a std::string has to be given as c_str(). Text beyond
// 511 characters is cut off, not overrun.
std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// A value as the file gave it: the marker's symbol, else the number.
std::string valueText(double v) {
    if (v == kFree) return "-";
    if (v == kFeedback) return "*";
    return format("%g", v);
}

// The value goes through valueText so that a "-" in the file is reported as "-" and not as
// -246912. The temporary string behind c_str() lives until the call to format has finished.
std::string refusal(const char* name, double value, const char* why) {
    return format("[ERROR] \"%s\" is %s: %s.", name, valueText(value).c_str(), why);
}

// Parameters that may take the mean over the Magenta region: the temperatures and mass
// fractions of the inflow colours.
bool mayTakeMagentaMean(std::string_view name) {
    // A match needs the prefix plus exactly one of these letters: "tempB" and "massfrM" pass,
    // "tempW" fails on its letter and "tempWall" on its length.
    static constexpr std::string_view kColours = "BRGYCM";
    for (std::string_view prefix : {std::string_view("temp"), std::string_view("massfr")})
        if (name.size() == prefix.size() + 1 && name.substr(0, prefix.size()) == prefix &&
            kColours.find(name.back()) != std::string_view::npos)
            return true;
    return false;
}

// Interior nodes (not on the domain's first or last node) of the thinnest of `numBlocks`
// blocks along a direction of `numPoints` nodes; unlimited for one block.
int thinnestInterior(int numBlocks, int numPoints) {
    // Ten nodes in three blocks give the ranges [0, 4), [4, 8) and [8, 10). Without the first and
    // last node of the domain they keep 3, 4 and 1 nodes, so the result is 1.
    if (numBlocks <= 1) return INT_MAX;
    std::vector<int> coords(numBlocks);
    for (int c = 0; c < numBlocks; ++c) coords[c] = c;
    const BlockRanges r = blockRanges(numBlocks, numPoints, coords);
    int thinnest = INT_MAX;
    for (int c = 0; c < numBlocks; ++c) {
        // Clipping can turn an empty block negative: ten nodes in six blocks leave the last one as
        // [10, 10), which becomes 10 to 9, hence the lower limit of 0 below.
        const int lo = std::max(r.start[c], 1), hi = std::min(r.end[c], numPoints - 1);
        thinnest = std::min(thinnest, std::max(0, hi - lo));
    }
    return thinnest;
}

// A direction with a single block reports INT_MAX and passes on any grid, so the z test never
// rejects a 2D split.
bool thickEnough(const ThreadSplit& s, int nx, int ny, int nz) {
    return thinnestInterior(s.npx, nx) >= kMinBlockInterior &&
           thinnestInterior(s.npy, ny) >= kMinBlockInterior &&
           thinnestInterior(s.npz, nz) >= kMinBlockInterior;
}

// The split of at most `count` threads with the most threads whose blocks are all thick
// enough; among those the one with the most z blocks, then the most y blocks.
ThreadSplit thickSplit(int count, bool is3D, int nx, int ny, int nz) {
    // Tries thread counts downward and, for each, the exact factorisations into three directions,
    // so no thread is left without a block. Because the z count and then the y count also run
    // downward, the first split that passes is the preferred one and both loops can stop. If no
    // count above 1 fits, the default split is returned.
    for (int n = count; n > 1; --n) {
        ThreadSplit best;
        bool found = false;
        for (int pz = is3D ? n : 1; pz >= 1; --pz) {
            if (n % pz != 0) continue;
            for (int py = n / pz; py >= 1; --py) {
                if ((n / pz) % py != 0) continue;
                // With n 12, pz 3 and py 2 the x direction gets 12 / 3 / 2 = 2 blocks. Both
                // divisions are exact because the remainders were tested above.
                const ThreadSplit s{n, n / pz / py, py, pz, n, {}};
                if (thickEnough(s, nx, ny, nz)) {
                    best = s;
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
        if (found) return best;
    }
    return ThreadSplit{};
}

// Keeps every block of `split` thick enough, saying what changed.
ThreadSplit keepBlocksThick(ThreadSplit split, bool is3D, int nx, int ny, int nz) {
    // A split that passes is returned untouched, with its change text as it came. Otherwise the
    // search starts at the same thread count, so the outcome may differ in shape only. The text
    // written to change is what deriveCase later adds to the setup warnings.
    if (thickEnough(split, nx, ny, nz)) return split;
    ThreadSplit thick = thickSplit(split.numThreads, is3D, nx, ny, nz);
    thick.change = format(
        "threads: blocks %d x %d x %d would be thinner than %d interior nodes on the %d x %d x "
        "%d grid; %d threads in blocks %d x %d x %d are used instead",
        split.npx, split.npy, split.npz, kMinBlockInterior, nx, ny, nz, thick.numThreads, thick.npx,
        thick.npy, thick.npz);
    return thick;
}

// Limits the construction parameters to the ranges where they change something, with a
// warning naming each one limited.
void limitConstructionParameters(CaseParameters& cp, VizSettings& viz, bool mLoopMaxGiven) {
    // The negated comparison also catches NaN. Values above 1 become 1; zero, negative values and
    // NaN become 0.95.
    if (!(cp.bcFactor > 0.0f) || cp.bcFactor > 1.0f) {
        const float limited = cp.bcFactor > 1.0f ? 1.0f : 0.95f;
        cp.setupWarnings.push_back(format(
            "bcFactor %g is outside (0, 1] (bodies would vanish or their fractions be lost); "
            "%g is used",
            double(cp.bcFactor), double(limited)));
        cp.bcFactor = limited;
    }
    // nz is left out in 2D, where its value of 1 would bring the limit down to a single loop. A
    // 100 x 40 grid in 2D allows 40 / 2 + 1 = 21 loops.
    int smallest = std::min(cp.nx, cp.ny);
    if (cp.is3D()) smallest = std::min(smallest, cp.nz);
    const int loops = smallest / 2 + 1;
    if (cp.mLoopMax < 1 || cp.mLoopMax > loops) {
        const int limited = std::clamp(cp.mLoopMax, 1, loops);
        // The value when absent is limited on a small grid without a word.
        if (mLoopMaxGiven)
            cp.setupWarnings.push_back(format(
                "mLoopMax %d is outside 1 … %d (a larger value changes nothing on this grid); %d "
                "is used",
                cp.mLoopMax, loops, limited));
        cp.mLoopMax = limited;
    }
    // The half-width is limited to between 1 and the largest number of nodes in a direction. The
    // corrected value is written back into viz, so the caller's settings change too.
    const int extent = std::max({cp.nx, cp.ny, cp.nz});
    if (viz.scanningPixelWidthIBM < 1 || viz.scanningPixelWidthIBM > extent) {
        const int limited = std::clamp(viz.scanningPixelWidthIBM, 1, extent);
        cp.setupWarnings.push_back(
            format("scanningPixelWidthIBM %d (input/viz.txt) is outside 1 … %d, the largest grid "
                   "extent; %d is used",
                   viz.scanningPixelWidthIBM, extent, limited));
        viz.scanningPixelWidthIBM = limited;
    }
}

}  // namespace

double parameterValue(const CaseParameters& cp, int number) {
    // Returns the field as it stands now, which after deriveCase may be a limited or computed
    // value and not the one from the row. at() throws for a number out of range.
    return std::visit([&](auto member) { return double(cp.*member); }, kFields.at(number));
}

int machineThreads() {
    // The processors this process may run on (a container or taskset may allow fewer than
    // the machine has), else the machine's count.
    cpu_set_t set;
    // The affinity call can fail, for instance where the system's processor mask is larger than
    // cpu_set_t. Then the library's count is used, which may be 0 when unknown, and 1 is the last
    // resort.
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

// The result is indexed by parameter number, not by row. Slots without a usable row stay kNotSet,
// which deriveCase takes as a sign to leave the field alone.
std::array<double, kMaxParameterRows> convertRowValues(std::span<const ParameterEntry> rows) {
    std::array<double, kMaxParameterRows> values;
    values.fill(kNotSet);
    for (const ParameterEntry& row : rows) {
        if (row.isHeading || row.number < 0 || row.number >= kNumParameters) continue;
        // Writing through the reference lets a later row for the same parameter replace an earlier
        // one. Text that does not parse leaves the slot as it was.
        double& v = values[row.number];
        if (row.isChoice)
            v = row.currentChoice;
        else if (row.value == "-")
            v = kFree;
        else if (row.value == "*")
            v = kFeedback;
        else if (auto number = parseParamNumber(row.value))
            v = *number;
    }
    return values;
}

// Every table is reset before it is filled, so nothing survives from an earlier derivation. It
// reads only the parameter fields, and checkParameterValues, drivingPressure and initialTimeStep
// rely on its results, so it has to run before them.
void buildBoundaryTables(CaseParameters& cp) {
    for (int c = 0; c < kNumBcClasses; ++c) {
        cp.bcU[c] = cp.bcV[c] = cp.bcW[c] = cp.bcTemp[c] = cp.bcMassFr[c] = kFree;
        cp.bcUSet[c] = cp.bcVSet[c] = cp.bcWSet[c] = 0.0;
        cp.bcTempSet[c] = cp.bcTempFeedback[c] = false;
        cp.bcMassFrSet[c] = cp.bcMassFrFeedback[c] = false;
        cp.bcIsWall[c] = false;
        cp.showBoundary[c] = 0;
    }
    cp.showBoundary[8] = cp.showBoundary[9] = 1;

    auto colour = [&](int c, double u, double v, double w, double temp, double massFr) {
        cp.bcU[c] = u;
        cp.bcV[c] = v;
        cp.bcW[c] = w;
        cp.bcTemp[c] = temp;
        cp.bcMassFr[c] = massFr;
    };
    colour(0, cp.uinW, cp.vinW, cp.winW, cp.tempW, cp.massfrW);
    colour(2, cp.uinB, cp.vinB, cp.winB, cp.tempB, cp.massfrB);
    colour(3, cp.uinR, cp.vinR, cp.winR, cp.tempR, cp.massfrR);
    colour(4, cp.uinG, cp.vinG, cp.winG, cp.tempG, cp.massfrG);
    colour(5, cp.uinY, cp.vinY, cp.winY, cp.tempY, cp.massfrY);
    colour(6, cp.uinC, cp.vinC, cp.winC, cp.tempC, cp.massfrC);
    colour(7, cp.uinM, cp.vinM, cp.winM, cp.tempM, cp.massfrM);
    const int walls[] = {1, 8, 9};
    cp.bcTemp[1] = cp.tempWallK;
    cp.bcTemp[8] = cp.tempWallSTL;
    cp.bcTemp[9] = cp.tempWall;
    // The velocities of these classes stay kFree and their mass fraction is a fixed 0. The
    // temperature counts as set even when it is 0, which stands for an adiabatic wall.
    for (int c : walls) {
        cp.bcMassFr[c] = 0;
        cp.bcTempSet[c] = cp.bcMassFrSet[c] = true;
    }

    // "*" differs from kFree, so a feedback value is flagged both as set and as feedback. A colour
    // is a wall only if all three components are exactly 0; "-" has a large magnitude and
    // therefore never makes one.
    for (int j = 2; j <= 7; ++j) {
        cp.bcUSet[j] = cp.bcU[j] != kFree ? 1.0 : 0.0;
        cp.bcVSet[j] = cp.bcV[j] != kFree ? 1.0 : 0.0;
        cp.bcWSet[j] = cp.bcW[j] != kFree ? 1.0 : 0.0;
        cp.bcMassFrSet[j] = cp.bcMassFr[j] != kFree;
        cp.bcMassFrFeedback[j] = cp.bcMassFr[j] == kFeedback;
        cp.bcTempSet[j] = cp.bcTemp[j] != kFree;
        cp.bcTempFeedback[j] = cp.bcTemp[j] == kFeedback;
        cp.bcIsWall[j] = std::fabs(cp.bcU[j]) + std::fabs(cp.bcV[j]) + std::fabs(cp.bcW[j]) == 0;
    }

    // Magnitudes are summed so that values of opposite sign cannot cancel. A marker in a mass
    // fraction is non-zero and switches the species on as well. The wall classes are skipped, as
    // theirs is 0.
    double massFr = std::fabs(cp.bcMassFr[0]);
    for (int j = 2; j <= 7; ++j) massFr += std::fabs(cp.bcMassFr[j]);
    cp.speciesActive = massFr > 0;
}

ThreadSplit decomposeThreads(int parallel, int nprocs, int npx, int npy, int npz, int nx, int ny,
                             int nz, int maxThreads) {
    // Explicit block counts take precedence if they are complete, then nprocs, then the level
    // chosen by parallel. At least one thread is assumed so that the clamp below has a valid
    // range.
    maxThreads = std::max(1, maxThreads);
    int level = 1;
    switch (parallel) {
        case 1:
            level = 2;
            break;
        case 2:
            // On 16 threads this gives 4; on 4 threads the quarter would be 1 and the lower limit
            // raises it to 2.
            level = std::max(2, maxThreads / 4);
            break;
        case 3:
            level = std::max(2, maxThreads / 2);
            break;
        case 4:
            level = maxThreads;
            break;
        default:
            level = 1;
            break;
    }
    // A negative nprocs ends up as 1 through the clamp, which also brings a level of 2 down to 1
    // on a machine with one thread.
    int count = nprocs != 0 ? std::min(nprocs, maxThreads) : level;
    count = std::clamp(count, 1, maxThreads);
    // Keeps the wish before the cap: nprocs 64 on 16 threads runs 16 but records 64.
    int requested = nprocs > 0 ? nprocs : count;

    const bool is3D = nz > 1;
    if (npx != 0 || npy != 0 || npz != 0) {
        // A 2D case needs only npx and npy, so a missing npz does not make the set incomplete.
        if (!is3D) npz = 1;
        if (npx >= 1 && npy >= 1 && npz >= 1) {
            // Multiplied in 64 bits, because counts such as 2000 x 2000 x 2000 exceed the int
            // range.
            long long product = 1LL * npx * npy * npz;
            if (product <= maxThreads) {
                ThreadSplit split = keepBlocksThick(
                    ThreadSplit{int(product), npx, npy, npz, int(product), {}}, is3D, nx, ny, nz);
                // Set again because keepBlocksThick may have returned a new split whose own
                // requested value is the reduced count.
                split.requested = int(product);
                return split;
            }
            // Blocks that no thread would compute: split the count the given blocks ask for,
            // at most the machine's threads, automatically.
            count = int(std::min<long long>(product, maxThreads));
            requested = int(std::min<long long>(product, 1 << 30));
        }
        // Block counts given only in part (one of them 0 or negative) are ignored.
    }
    ThreadSplit split =
        keepBlocksThick(splitThreadCount(count, is3D, nx, ny, nz), is3D, nx, ny, nz);
    split.requested = std::max(requested, split.numThreads);
    return split;
}

// The grid sizes do not change the split: surplus blocks in a direction come out empty.
ThreadSplit splitThreadCount(int numThreads, bool is3D, int /*nx*/, int /*ny*/, int /*nz*/) {
    // Counts down until one splits: 59 is itself a prime above 53, so 58 = 29 x 2 is used and
    // gives 1 x 1 x 58 blocks in 3D. The loop cannot run dry above 1, as 2 always splits.
    int blocks[3];
    for (int count = std::max(numThreads, 1); count > 1; --count)
        if (trySplit(count, is3D, blocks))
            return ThreadSplit{count, blocks[0], blocks[1], blocks[2], count, {}};
    return ThreadSplit{};
}

// Numbers the blocks with x fastest, then y, then z, so t = bx + npx * (by + npy * bz). With npx 2
// and npy 3, thread 9 gets the block (1, 1, 1). bz stays below npz only if numThreads is the
// product of the three block counts.
ThreadBlocks assignThreadBlocks(int numThreads, int npx, int npy) {
    ThreadBlocks b;
    b.bx.resize(numThreads);
    b.by.resize(numThreads);
    b.bz.resize(numThreads);
    for (int t = 0; t < numThreads; ++t) {
        b.bx[t] = t % npx;
        int m = t / npx;
        b.by[t] = m % npy;
        b.bz[t] = m / npy;
    }
    return b;
}

BlockRanges blockRanges(int numBlocks, int numPoints, const std::vector<int>& coords) {
    // Blocks get the rounded-up share and the last one takes what is left. Should the earlier
    // blocks then need more nodes than there are, the share drops by one: 9 nodes in 6 blocks
    // start with 2, but 5 x 2 exceeds 9, so five blocks get 1 node and the last gets 4. Without
    // that step the last block would start past the end.
    int s = numPoints / numBlocks + (numPoints % numBlocks != 0 ? 1 : 0);
    if (numPoints < (numBlocks - 1) * s) s -= 1;
    BlockRanges r;
    r.start.resize(coords.size());
    r.end.resize(coords.size());
    // One range per entry of coords, so threads that share a block coordinate get the same range.
    // numBlocks must be at least 1.
    for (std::size_t t = 0; t < coords.size(); ++t) {
        int c = coords[t];
        r.start[t] = s * c;
        r.end[t] = c == numBlocks - 1 ? numPoints : r.start[t] + s;
    }
    return r;
}

// Returns the first refusal, or an empty string when the values are accepted. The raw values show
// which rows were given, while cp supplies the numbers and the speciesActive flag from
// buildBoundaryTables. The comparisons are written as negations so that NaN is refused too.
std::string checkParameterValues(const std::array<double, kMaxParameterRows>& values,
                                 const CaseParameters& cp) {
    // Comes first because a "*" elsewhere would otherwise go on as an ordinary large negative
    // number; a velocity, for instance, has no test further down.
    for (int n = 0; n < kNumParameters; ++n) {
        const ParameterInfo& info = ParameterTable::info(n);
        if (values[n] == kFeedback && !mayTakeMagentaMean(info.name))
            return format(
                "[ERROR] \"%s\" is \"*\": only the temperature and the mass fraction "
                "of an inflow colour can take the mean over the Magenta region.",
                info.name);
    }
    const bool thermo = cp.cmode == 1;
    if (!(cp.mu >= 0)) return refusal("mu", cp.mu, "the viscosity cannot be negative");
    // rhoW matters only outside the thermo-fluid mode, where it is used as given. In that mode
    // deriveCase replaces it with a value computed from presW and tempW, which is why those two
    // are tested below.
    if (!thermo && !(cp.rhoW > 0)) return refusal("rhoW", cp.rhoW, "the density must be positive");
    if (thermo && !(cp.presW > 0))
        return refusal("presW", cp.presW,
                       "the mean pressure must be positive (the density follows from it)");
    if (thermo && !(cp.tempW > 0))
        return refusal("tempW", cp.tempW,
                       "the temperature must be positive in kelvin (the density follows from it)");
    if (!(cp.lx > 0)) return refusal("lx", cp.lx, "the domain's length must be positive");
    if (!(cp.ly > 0)) return refusal("ly", cp.ly, "the domain's length must be positive");
    if (cp.nz >= 2 && !(cp.lz > 0))
        return refusal("lz", cp.lz, "the domain's length must be positive in a 3D case");
    if (thermo && !(cp.Pr > 0)) return refusal("Pr", cp.Pr, "the Prandtl number must be positive");
    if ((cp.speciesActive || cp.ageFlag) && !(cp.Sc > 0))
        return refusal("Sc", cp.Sc, "the Schmidt number must be positive");
    // 15 is the position of deltat in kFields and has to follow any change in the order of the
    // parameters. The step is tested only when a row gave it.
    if (values[15] != kNotSet && !(cp.deltat >= 0))
        return refusal("deltat", cp.deltat,
                       "a fixed time step must be positive (0, or no row, asks for the adaptive "
                       "step)");
    if (thermo) {
        const std::pair<const char*, double> temperatures[] = {{"tempB", cp.tempB},
                                                               {"tempR", cp.tempR},
                                                               {"tempG", cp.tempG},
                                                               {"tempY", cp.tempY},
                                                               {"tempC", cp.tempC},
                                                               {"tempM", cp.tempM},
                                                               {"tempWallK", cp.tempWallK},
                                                               {"tempWall", cp.tempWall},
                                                               {"tempWallSTL", cp.tempWallSTL}};
        for (const auto& [name, t] : temperatures)
            if (!isMarker(t) && !(t >= 0))
                return refusal(name, t,
                               "a temperature in kelvin cannot be negative (0 means adiabatic)");
    }
    return {};
}

// Returns the larger of two pressure scales in Pa, or 0 if neither velocity nor heating drives the
// flow. A null present counts every class; otherwise classes with a 0 entry are skipped. It
// expects the boundary tables to be built and, in the thermo-fluid mode, rhoW to be derived
// already.
double drivingPressure(const CaseParameters& cp, const std::array<int, kNumBcClasses>* present) {
    auto counts = [present](int c) { return !present || (*present)[c] != 0; };
    double fastest = 0;
    for (int c = 2; c <= 7; ++c) {
        if (!counts(c)) continue;
        auto component = [](double v) { return isMarker(v) ? 0.0 : v; };
        const double u = component(cp.bcU[c]), v = component(cp.bcV[c]), w = component(cp.bcW[c]);
        fastest = std::max(fastest, std::sqrt(u * u + v * v + w * w));
    }
    // A density of 1 and a fastest inflow of 2 m/s give 2 Pa.
    const double dynamic = 0.5 * cp.rhoW * fastest * fastest;
    double buoyancy = 0;
    const double g = std::hypot(cp.gfx, cp.gfy);
    if (cp.cmode == 1 && g > 0 && cp.tempW > 0) {
        // Given temperatures: the initial field, the inflow colours, and the walls; 0 on an
        // inflow or a wall means adiabatic and is no temperature.
        double lo = cp.tempW, hi = cp.tempW;
        for (int c = 1; c <= 9; ++c) {
            const double t = cp.bcTemp[c];
            if (!counts(c) || isMarker(t) || !(t > 0)) continue;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        // The domain's extent along gravity, which is ly when only gfy is non-zero. With density
        // 1.2, gravity 9.8, temperatures from 300 to 330 and an extent of 0.1 the buoyancy scale
        // is 1.2 x 9.8 x 30 / 300 x 0.1, about 0.12 Pa.
        const double extent = (std::fabs(cp.gfx) * cp.lx + std::fabs(cp.gfy) * cp.ly) / g;
        buoyancy = cp.rhoW * g * (hi - lo) / cp.tempW * extent;
    }
    return std::max(dynamic, buoyancy);
}

// Takes 1 % of the driving pressure relative to presW and rounds it down to a power of ten. For 2
// Pa at a presW of 100000 that is 2e-7, hence 1e-7. The result 0 means there is no scale to judge
// by.
double sufficientPeps(const CaseParameters& cp, const std::array<int, kNumBcClasses>* present) {
    const double scale = drivingPressure(cp, present);
    if (!(scale > 0) || !(cp.presW > 0)) return 0;
    return std::pow(10.0, std::floor(std::log10(0.01 * scale / cp.presW)));
}

std::string pressureToleranceWarning(const CaseParameters& cp,
                                     const std::array<int, kNumBcClasses>* present) {
    const double scale = drivingPressure(cp, present);
    // With the same 2 Pa, a peps of 1e-6 stops at 0.1 Pa, above the allowed 0.02, and is reported;
    // 1e-7 stops at 0.01 and passes.
    if (!(scale > 0) || !(cp.peps * cp.presW > 0.01 * scale)) return {};
    return format(
        "peps %g stops the pressure sweeps at about peps x presW = %.3g Pa, more than 1 %% of "
        "the %.3g Pa that drive the flow, so it cannot settle to a steady state; peps %g meets "
        "it",
        cp.peps, cp.peps * cp.presW, scale, sufficientPeps(cp, present));
}

double initialTimeStep(const CaseParameters& cp) {
    double h = std::min(cp.dx, cp.dy);
    if (cp.is3D()) h = std::min(h, cp.dz);
    // Starting at 1 m/s keeps the division below defined for a case at rest and bounds its step.
    // Class 0, the initial field, counts here along with the boundary classes.
    double umax = 1.0;
    for (int c = 0; c < kNumBcClasses; ++c) {
        auto component = [](double v) { return isMarker(v) ? 0.0 : v; };
        double u = component(cp.bcU[c]), v = component(cp.bcV[c]), w = component(cp.bcW[c]);
        umax = std::max(umax, std::sqrt(u * u + v * v + w * w));
    }
    // With h 0.01, a speed of 2 and cfl 0.25 the advective part is 0.00125 s, and half of it is
    // the step unless diffusion is stricter. Without any diffusivity the diffusive limit is
    // infinite and the advective part decides.
    const double dt = 0.5 * std::min(cp.cfl * diffusiveTimeLimit(cp, cp.rhoW), cp.cfl * h / umax);
    if (cp.advScheme != 1) return dt;
    // The second-order scheme's Courant limit, with the fastest speed along every direction.
    const double rate = umax * (1.0 / cp.dx + 1.0 / cp.dy + (cp.is3D() ? 1.0 / cp.dz : 0.0));
    return std::min(dt, kMusclCourantLimit / rate);
}

double largestDiffusivity(const CaseParameters& cp, double rho, double strainRate) {
    const bool thermo = cp.cmode == 1;
    // Eddy viscosity takes part only in 3D and only while Cs is not kFree. deriveCase turns a Cs
    // or Sct of 0 into kFree, so Sct is never 0 where it divides below.
    const bool subgrid = cp.is3D() && cp.Cs != kFree;
    const bool turbulentScalars = subgrid && cp.Sct != kFree;
    const double cc = subgrid ? 2.0 * std::sqrt(2.0) * (cp.Cs * cp.Cs) *
                                    (cp.dx * cp.dx + cp.dy * cp.dy + cp.dz * cp.dz)
                              : 0.0;
    const double s = subgrid ? std::max(strainRate, 0.0) : 0.0;
    const double scalarEddy =
        turbulentScalars ? (thermo ? cc * cc * s : 0.5 * cc * s) / std::fabs(cp.Sct) : 0.0;

    // Starts from momentum and then takes heat and species into account only if they are solved. A
    // Pr of 0.7 makes the molecular diffusivity of heat larger than that of momentum, so heat can
    // set the limit.
    double d = std::fabs(cp.mu) / rho + cc * s;
    if (thermo) d = std::max(d, std::fabs(cp.mu) / (rho * cp.Pr) + scalarEddy);
    if (cp.speciesActive || cp.ageFlag)
        d = std::max(d, std::fabs(cp.mu) / (rho * cp.Sc) + scalarEddy);
    return d;
}

// The explicit stability limit 1 / (2 d (1/dx² + 1/dy² + 1/dz²)), with the z term only in 3D. A
// diffusivity of 1e-5 on spacings of 0.01 in 2D gives 1 / (2 x 1e-5 x 20000) = 2.5 s.
double diffusiveTimeLimit(const CaseParameters& cp, double rho, double strainRate) {
    const double d = largestDiffusivity(cp, rho, strainRate);
    double inverseSquares = 1.0 / (cp.dx * cp.dx) + 1.0 / (cp.dy * cp.dy);
    if (cp.is3D()) inverseSquares += 1.0 / (cp.dz * cp.dz);
    if (!(d > 0)) return std::numeric_limits<double>::infinity();
    return 1.0 / (2.0 * d * inverseSquares);
}

double bytesPerGridNode(const CaseParameters& cp) {
    // Solver: u, v, w, y, their four right-hand sides, p and ten work fields; the age and its
    // right-hand side; density, temperature and its right-hand side in the thermo-fluid mode.
    int doubles = 19 + (cp.ageFlag ? 2 : 0) + (cp.cmode == 1 ? 3 : 0);
    // The multigrid solver: the residual of the grid, and its coarser grids' three arrays (at
    // most a third of the nodes in 2D, a seventh in 3D).
    if (cp.presSolver == kPresSolverMultigrid) doubles += 2;
    // Boundary: image points (3 floats), cell classes and solid mask (ints), the fraction sum
    // (a double), the nearest STL triangle (an int), two colour fractions (floats), and the
    // display buffer (a double).
    const int boundaryBytes = 12 + 8 + 8 + 4 + 8 + 8;
    // In the plain mode this is 8 x 19 + 48 = 200 bytes per node; the age, the thermo-fluid mode
    // and multigrid together bring it to 256.
    return 8.0 * doubles + boundaryBytes;
}

std::string gridMemoryProblem(const CaseParameters& cp, std::uint64_t memoryBytes) {
    // Zero from the caller means ask the machine, and zero from the machine means the size is
    // unknown, in which case the grid is accepted.
    if (memoryBytes == 0) memoryBytes = physicalMemoryBytes();
    if (memoryBytes == 0) return {};
    // Computed in double, because the node count of a large grid can exceed the int range.
    const double nodes = double(std::max(cp.nx, 1)) * std::max(cp.ny, 1) * std::max(cp.nz, 1);
    const double needed = nodes * bytesPerGridNode(cp);
    if (needed <= double(memoryBytes)) return {};
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    char text[400];
    std::snprintf(text, sizeof text,
                  "[ERROR] The grid of %d x %d x %d nodes needs about %.3g GB of memory for its "
                  "fields, more than this machine's %.3g GB; use fewer nodes (nx, ny, nz).",
                  cp.nx, cp.ny, cp.nz, needed / kGiB, double(memoryBytes) / kGiB);
    return text;
}

// Returns 1 on success and -1 on refusal, when cp may be partly filled. A grid below 2 x 2 nodes
// is refused with an empty message. Fields without a row keep what cp held on entry, so cp should
// come in with its defaults: a positive deltat left from before would be taken as a fixed step.
int deriveCase(std::span<const ParameterEntry> rows, CaseParameters& cp, VizSettings& viz,
               const CaseSetupOptions& options, std::string* message) {
    if (message) message->clear();

    // Values of the rows, then into the fields of the case.
    const std::array<double, kMaxParameterRows> values = convertRowValues(rows);
    for (int n = 0; n < kNumParameters; ++n)
        if (values[n] != kNotSet) transfer(cp, n, values[n]);
    // A coefficient of 0 means the same as "-", so later code needs a single test for a model that
    // is switched off.
    if (cp.Cs == 0) cp.Cs = kFree;
    if (cp.Sct == 0) cp.Sct = kFree;
    cp.setupWarnings.clear();

    buildBoundaryTables(cp);
    if (std::string refused = checkParameterValues(values, cp); !refused.empty()) {
        if (message) *message = std::move(refused);
        return -1;
    }

    // Grid.
    if (cp.nx < 2 || cp.ny < 2) return -1;
    // Spacing counts intervals, not nodes: 101 nodes over a length of 1 give 0.01, and the last
    // node falls on lx. The test above ensures that the divisor is not 0.
    cp.dx = cp.lx / (cp.nx - 1);
    cp.dy = cp.ly / (cp.ny - 1);
    // Anything below 2 planes is a 2D case, including 0 and negative counts. A dz of 1 keeps later
    // divisions by it defined, since lz is 0.
    if (cp.nz < 2) {
        cp.lz = 0;
        cp.nz = 1;
        cp.ibm = 0;
        cp.dz = 1;
    } else {
        cp.dz = cp.lz / (cp.nz - 1);
    }
    // Placed before the coordinate arrays are sized, so that an oversized grid is refused before
    // its memory is claimed. nz has to be settled by then.
    if (std::string problem = gridMemoryProblem(cp, options.memoryBytes); !problem.empty()) {
        if (message) *message = std::move(problem);
        return -1;
    }
    cp.ndiv = std::max(cp.ndiv, 1);
    cp.ndivY = scaledDivision(cp.ndiv, cp.dx, cp.dy);
    cp.ndivZ = scaledDivision(cp.ndiv, cp.dx, cp.dz);
    cp.xCoord.resize(cp.nx);
    cp.yCoord.resize(cp.ny);
    cp.zCoord.resize(cp.nz);
    for (int i = 0; i < cp.nx; ++i) cp.xCoord[i] = i * cp.dx;
    for (int j = 0; j < cp.ny; ++j) cp.yCoord[j] = j * cp.dy;
    for (int k = 0; k < cp.nz; ++k) cp.zCoord[k] = k * cp.dz;

    // Needs the spacings and the coordinates from above.
    deriveViewGeometry(cp, options.fontSize);

    // The thermo-fluid mode is an ideal gas at the mean pressure.
    if (cp.cmode == 1) cp.rhoW = cp.presW * cp.molarMass / cp.gasConstant / cp.tempW;

    // initialTimeStep uses the density, so this has to follow the line above; a presW of 100000
    // and a tempW of 300 give about 1.16 there. cfl is tested only on the adaptive path, so a
    // fixed step accepts any value.
    if (cp.deltat > 0) {
        cp.fixedTimeStep = true;
    } else {
        cp.fixedTimeStep = false;
        cp.deltat = initialTimeStep(cp);
        if (cp.cfl <= 0) {
            if (message) *message = kInvalidCflMessage;
            return -1;
        }
    }

    if (cp.openPresFlag == 1) cp.presAdjustFlag = false;
    cp.zCrosssectionXY = cp.lz * 0.5 - cp.dz;
    cp.xCrosssectionYZ = cp.lx * 0.5;
    cp.yCrosssectionXZ = cp.ly * 0.5;
    vizFile(cp, viz, 0);
    cp.lastStep = cp.latts;
    // Runs after vizFile so that the limit applies to the viz values that call leaves behind.
    limitConstructionParameters(cp, viz, values[ParameterTable::find("mLoopMax")] != kNotSet);

    // Threads, their block coordinates and node ranges.
    cp.maxThreads = options.maxThreads > 0 ? options.maxThreads : machineThreads();
    const ThreadSplit split = decomposeThreads(cp.parallel, cp.nprocs, cp.npx, cp.npy, cp.npz,
                                               cp.nx, cp.ny, cp.nz, cp.maxThreads);
    if (!split.change.empty()) cp.setupWarnings.push_back(split.change);
    storeThreadBlocks(cp, split);
    return 1;
}

// Overwrites nprocs, npx, npy and npz with the split in use, so the original wish survives only in
// requestedThreads. The block and range arrays are indexed by thread, and the split's block counts
// must multiply to numThreads for each thread to own one block.
void storeThreadBlocks(CaseParameters& cp, const ThreadSplit& split) {
    cp.numThreads = cp.nprocs = split.numThreads;
    cp.requestedThreads = std::max(split.requested, split.numThreads);
    cp.npx = split.npx;
    cp.npy = split.npy;
    cp.npz = split.npz;
    ThreadBlocks blocks = assignThreadBlocks(cp.numThreads, cp.npx, cp.npy);
    BlockRanges xr = blockRanges(cp.npx, cp.nx, blocks.bx);
    BlockRanges yr = blockRanges(cp.npy, cp.ny, blocks.by);
    BlockRanges zr = blockRanges(cp.npz, cp.nz, blocks.bz);
    // The moves come last because blockRanges has just read the same coordinate arrays.
    cp.blockX = std::move(blocks.bx);
    cp.blockY = std::move(blocks.by);
    cp.blockZ = std::move(blocks.bz);
    cp.xStart = std::move(xr.start);
    cp.xEnd = std::move(xr.end);
    cp.yStart = std::move(yr.start);
    cp.yEnd = std::move(yr.end);
    cp.zStart = std::move(zr.start);
    cp.zEnd = std::move(zr.end);
}

}  // namespace rv
