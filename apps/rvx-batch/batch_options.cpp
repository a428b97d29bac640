// --record and --probe of `rvx-batch run`.
#include "batch_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "output/logs.h"

namespace rv::batch {

namespace {

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(part);
    // getline yields no empty part after a final comma. Adding it turns "1,2," into three parts,
    // so the probe parser refuses the empty one instead of reading the text as X,Y.
    if (!text.empty() && text.back() == ',') parts.push_back("");
    return parts;
}

bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "1.5m" fails at the m. The finite check refuses "nan",
    // "inf" and overflowing input such as 1e999. value is overwritten even when the result is
    // false.
    return *end == '\0' && std::isfinite(value);
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The position in names is the class code: "STL" is lowered to "stl" and found at 8. The range
// kFirstBody to kLastBody must stay within the table. An unknown name gives -1.
int recordClass(const std::string& name) {
    static const char* const names[] = {"", "black", "blue", "red", "green", "yellow",
                                        "cyan", "magenta", "stl", "other"};
    const std::string n = lower(name);
    for (int c = kFirstBody; c <= kLastBody; ++c)
        if (n == names[c]) return c;
    return -1;
}

// args loses the options and their values only on success; on failure it is unchanged, though
// options may already hold earlier entries.
bool takeViewOptions(std::vector<std::string>& args, ViewOptions& options, std::string& message) {
    std::vector<std::string> rest;
    for (std::size_t n = 0; n < args.size(); ++n) {
        const bool record = args[n] == "--record", probe = args[n] == "--probe";
        if (!record && !probe) {
            rest.push_back(args[n]);
            continue;
        }
        if (n + 1 >= args.size()) {
            message = record ? "--record needs a list of classes, e.g. --record Black,STL"
                             : "--probe needs a position X,Y or X,Y,Z in metres";
            return false;
        }
        // Stepping n here consumes the value, so the loop does not examine it as an option;
        // args[n] below is then the value.
        const std::vector<std::string> parts = splitCommas(args[++n]);
        if (record) {
            for (const std::string& p : parts) {
                if (recordClass(p) < 0) {
                    message = "--record: unknown class '" + p +
                              "' (Black, Blue, Red, Green, Yellow, Cyan, Magenta, STL, other)";
                    return false;
                }
                options.recordNames.push_back(p);
            }
        } else {
            // With only X,Y given, z stays 0.
            std::array<double, 3> at{0, 0, 0};
            bool ok = parts.size() == 2 || parts.size() == 3;
            for (std::size_t k = 0; ok && k < parts.size(); ++k) ok = parseNumber(parts[k], at[k]);
            if (!ok) {
                message = "--probe " + args[n] + ": give X,Y or X,Y,Z in metres";
                return false;
            }
            // applyViewOptions indexes probePosition by probe number without a check of its own,
            // so the limit is enforced here.
            if (options.probes.size() >= static_cast<std::size_t>(kMaxProbes)) {
                message = "--probe: at most 10 probes";
                return false;
            }
            options.probes.push_back(at);
        }
    }
    args = rest;
    return true;
}

// Needs a loaded case and names already accepted by takeViewOptions, because the class code is
// used as an index without a test for -1.
bool applyViewOptions(BatchCase& bc, const ViewOptions& options, std::string& message) {
    AppContext& ctx = bc.ctx;
    const CaseParameters& cs = ctx.caseParams;
    for (const std::string& name : options.recordNames) {
        const int c = recordClass(name);
        // An inflow colour passes only if the case marks it as a wall in bcIsWall.
        const bool wall = c == kBcBlack || c == kBcStl || c == kBcNonPreset ||
                          (isInflowCode(c) && cs.bcIsWall[c]);
        if (!wall) {
            message = "--record " + name + ": this class moves (an inflow), so it is not a wall";
            return false;
        }
        if (!bc.boundary->colorPresent[c]) {
            message = "--record " + name + ": the case has no cells of this class";
            return false;
        }
        // The call toggles, so a class already recorded must be skipped: "Red,red" would otherwise
        // switch it on and off again.
        if (!ctx.logs.forceBits[c]) toggleRecordedBody(ctx.logs, c);
    }
    if (!options.recordNames.empty()) {
        ctx.viz.showForce = true;
        if (cs.cmode == 1) ctx.viz.showHeatLoss = true;
        recountRecordedBodies(ctx.viz, ctx.logs);
    }
    if (!options.probes.empty()) {
        // In 2D both z limits are 0, so X,Y passes and a nonzero Z is refused.
        const double z1 = cs.is3D() ? cs.zCoord.back() : 0.0;
        for (const auto& p : options.probes) {
            if (p[0] < cs.xCoord.front() || p[0] > cs.xCoord.back() || p[1] < cs.yCoord.front() ||
                p[1] > cs.yCoord.back() || p[2] < (cs.is3D() ? cs.zCoord.front() : 0.0) || p[2] > z1) {
                std::ostringstream text;
                text << "--probe " << p[0] << "," << p[1] << "," << p[2] << ": outside the domain";
                message = text.str();
                return false;
            }
        }
        // Reached only when every probe lies inside the domain. The given probes replace those of
        // the loaded case, and slots beyond them stay unset.
        ctx.logs.probePosition.fill(kUnsetProbe);
        ctx.logs.probeHeaderWritten.fill(false);
        for (std::size_t n = 0; n < options.probes.size(); ++n)
            ctx.logs.probePosition[n] = {static_cast<float>(options.probes[n][0]),
                                         static_cast<float>(options.probes[n][1]),
                                         static_cast<float>(options.probes[n][2])};
        ctx.viz.numProbes = static_cast<int>(options.probes.size());
    }
    return true;
}

}  // namespace rv::batch
