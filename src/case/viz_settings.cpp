// Reading and writing of input/viz.txt: a table of the 75 settings (key, kind, where the value
// lives), the reader's token pairing and conversion, and the writer's fixed line format.
#include "case/viz_settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "base/files.h"

namespace rv {
namespace {

using VizRef = std::variant<int*, bool*, double*, float*>;

struct VizEntry {
    const char* key;
    VizKind kind;
    VizRef (*ref)(CaseParameters&, VizSettings&);
};

template <class T>
constexpr VizKind kindOf() {
    if constexpr (std::is_same_v<T, bool>) {
        return VizKind::Flag;
    } else if constexpr (std::is_same_v<T, int>) {
        return VizKind::Int;
    } else if constexpr (std::is_same_v<T, float>) {
        return VizKind::Float;
    } else {
        static_assert(std::is_same_v<T, double>);
        return VizKind::Double;
    }
}

// clang-format off
// A setting held in VizSettings: its key is the member's name.
#define RV_VIZ(member)                                                          \
    VizEntry{#member, kindOf<decltype(VizSettings::member)>(),                  \
             [](CaseParameters&, VizSettings& v) -> VizRef { return &v.member; }}
// A boundary-class display flag held in CaseParameters::showBoundary.
#define RV_VIZ_CLASS(key, bcClass)                                              \
    VizEntry{key, VizKind::Int,                                                 \
             [](CaseParameters& c, VizSettings&) -> VizRef { return &c.showBoundary[bcClass]; }}
// A cross-section position held in CaseParameters.
#define RV_VIZ_CASE(member)                                                     \
    VizEntry{#member, VizKind::Double,                                          \
             [](CaseParameters& c, VizSettings&) -> VizRef { return &c.member; }}

// The settings in file order; the index is the setting's number.
const std::array<VizEntry, kVizCount> kVizTable = {
    RV_VIZ(useLightingFlag),
    RV_VIZ(polygonFrames),
    RV_VIZ(showOutlineFlag),
    RV_VIZ(showOrientationAxesFlag),
    RV_VIZ(showCameraTargetFlag),
    RV_VIZ_CLASS("showBoundaryFlagUser", 9),
    RV_VIZ_CLASS("showBoundaryFlagBlack", 1),
    RV_VIZ_CLASS("showBoundaryFlagBlue", 2),
    RV_VIZ_CLASS("showBoundaryFlagRed", 3),
    RV_VIZ_CLASS("showBoundaryFlagGreen", 4),
    RV_VIZ_CLASS("showBoundaryFlagYellow", 5),
    RV_VIZ_CLASS("showBoundaryFlagCyan", 6),
    RV_VIZ_CLASS("showBoundaryFlagMagenta", 7),
    RV_VIZ_CLASS("showBoundaryFlagSTL", 8),
    RV_VIZ(showQColorOnBoundaryFlag),
    RV_VIZ(showVectorFlag),
    RV_VIZ(showCorrVectorFlag),
    RV_VIZ(CorrVectorThres),
    RV_VIZ(miniVecSizeScaling),
    RV_VIZ(showTracerParticleFlag),
    RV_VIZ(numTracerParticles),
    RV_VIZ(particleFeedInterval),
    RV_VIZ(showContourPaticlesFlag),
    RV_VIZ(particleSize),
    RV_VIZ(particleDivNum),
    RV_VIZ(particleVelocityMultiple),
    RV_VIZ(showStreamlineFlag),
    RV_VIZ(streamLineThickness),
    RV_VIZ(nLoopStreamline),
    RV_VIZ(velocityEpsilon),
    RV_VIZ(minMaxFlag),
    RV_VIZ(scanningPixelWidthIBM),
    RV_VIZ(showGhostSolidFlag),
    RV_VIZ(nonBcObjectColorFlag),
    RV_VIZ(nonBcObjectColorR),
    RV_VIZ(nonBcObjectColorG),
    RV_VIZ(nonBcObjectColorB),
    RV_VIZ(showIsoSurfacesFlag),
    RV_VIZ(showCrosssectionXYFlag),
    RV_VIZ_CASE(zCrosssectionXY),
    RV_VIZ(showCrosssectionYZFlag),
    RV_VIZ_CASE(xCrosssectionYZ),
    RV_VIZ(showCrosssectionXZFlag),
    RV_VIZ_CASE(yCrosssectionXZ),
    RV_VIZ(showCrosssectionVectorFlag),
    RV_VIZ(dispQuantFlag),
    RV_VIZ(animationRotationFlag),
    RV_VIZ(ndivDrawMeshForGraphic),
    RV_VIZ(bcAlphaSTL),
    RV_VIZ(bcAlphaUser),
    RV_VIZ(bcAlphaK),
    RV_VIZ(manualMinFlag),
    RV_VIZ(manualMinValue),
    RV_VIZ(manualMaxFlag),
    RV_VIZ(manualMaxValue),
    RV_VIZ(cameraTheta0),
    RV_VIZ(CameraTheta1),
    RV_VIZ(cameraRadius),
    RV_VIZ(cameraPosX),
    RV_VIZ(cameraPosY),
    RV_VIZ(cameraPosZ),
    RV_VIZ(cameraTargetX),
    RV_VIZ(cameraTargetY),
    RV_VIZ(cameraTargetZ),
    RV_VIZ(cameraPerspectiveDeg),
    RV_VIZ(colormapFlag),
    RV_VIZ(probeRecordInterval),
    RV_VIZ(numProbes),
    RV_VIZ(forceRecInterval),
    RV_VIZ(showForce),
    RV_VIZ(numRecForce),
    RV_VIZ(heatLossRecInterval),
    RV_VIZ(showHeatLoss),
    RV_VIZ(numRecHeatLoss),
    RV_VIZ(skipTsScan),
};

#undef RV_VIZ
#undef RV_VIZ_CLASS
#undef RV_VIZ_CASE
// clang-format on

// The reader looks at no more than this many key/value pairs.
constexpr int kMaxPairs = 100;

bool inRange(int number) {
    return number >= 0 && number < kVizCount;
}

bool fitsInt(double truncated) {
    return truncated >= static_cast<double>(std::numeric_limits<int>::min()) &&
           truncated <= static_cast<double>(std::numeric_limits<int>::max());
}

// For a decimal number too large or too small for a double: whether it is too large, judged by
// the decimal exponent of its first significant digit.
bool isOverflow(std::string_view number) {
    std::size_t i = 0;
    if (i < number.size() && number[i] == '-') ++i;
    long long magnitude = 0;  // decimal exponent of the first significant digit, plus one
    bool significant = false;
    bool afterPoint = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        char c = number[i];
        if (c == '.') {
            afterPoint = true;
        } else if (!significant && c == '0') {
            if (afterPoint) --magnitude;
        } else if (!significant) {
            significant = true;
            if (!afterPoint) ++magnitude;
        } else if (!afterPoint) {
            ++magnitude;
        }
    }
    long long exponent = 0;
    if (i < number.size()) {
        const char* p = number.data() + i + 1;
        const char* last = number.data() + number.size();
        bool negative = p != last && *p == '-';
        if (p != last && (*p == '+' || *p == '-')) ++p;
        if (std::from_chars(p, last, exponent).ec == std::errc::result_out_of_range) {
            exponent = std::numeric_limits<long long>::max() / 2;
        }
        if (negative) exponent = -exponent;
    }
    return significant && magnitude + exponent > 0;
}

// The longest leading decimal number of `text`, 0 when it starts with none; nullopt when the
// number is out of the double range or not finite ("inf", "nan"), so that such text sets
// nothing. Independent of the C locale's decimal separator.
std::optional<double> toNumber(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) return 0.0;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::invalid_argument) return 0.0;
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as 0; overflow sets nothing.
        return isOverflow(std::string_view(first, end - first)) ? std::nullopt
                                                                : std::optional<double>(0.0);
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// Splits the text into white-space-separated words, as a stream of %s conversions would.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

void clampInto(double& position, double size) {
    if (!(position > 0)) position = 0;
    if (position > size) position = size;
}

}  // namespace

std::string_view vizKey(int number) {
    if (!inRange(number)) return "NA";
    return kVizTable[number].key;
}

VizKeyInfo vizLookup(std::string_view key) {
    for (int n = 0; n < kVizCount; ++n) {
        if (key == kVizTable[n].key) return {n, kVizTable[n].kind};
    }
    return {kVizCount, VizKind::Int};
}

std::string vizLine(int number, double value) {
    if (!inRange(number)) return {};
    char line[128];
    const VizEntry& e = kVizTable[number];
    switch (e.kind) {
        case VizKind::Double:
        case VizKind::Float:
            std::snprintf(line, sizeof line, "%-40s %.8e", e.key, value);
            break;
        case VizKind::Flag:
            std::snprintf(line, sizeof line, "%-40s %d", e.key, std::trunc(value) != 0 ? 1 : 0);
            break;
        case VizKind::Int: {
            double t = std::isfinite(value) ? std::trunc(value) : 0.0;
            if (t < std::numeric_limits<int>::min()) t = std::numeric_limits<int>::min();
            if (t > std::numeric_limits<int>::max()) t = std::numeric_limits<int>::max();
            std::snprintf(line, sizeof line, "%-40s %d", e.key, static_cast<int>(t));
            break;
        }
    }
    return line;
}

double vizValue(const CaseParameters& cp, const VizSettings& viz, int number) {
    if (!inRange(number)) return 0;
    // The accessors hand out mutable pointers; nothing is written through them here.
    VizRef ref =
        kVizTable[number].ref(const_cast<CaseParameters&>(cp), const_cast<VizSettings&>(viz));
    return std::visit([](auto* p) { return static_cast<double>(*p); }, ref);
}

bool setVizValue(CaseParameters& cp, VizSettings& viz, int number, double value) {
    if (!inRange(number) || !std::isfinite(value)) return false;
    VizRef ref = kVizTable[number].ref(cp, viz);
    if (auto* p = std::get_if<int*>(&ref)) {
        double t = std::trunc(value);
        if (!fitsInt(t)) return false;
        **p = static_cast<int>(t);
    } else if (auto* p = std::get_if<bool*>(&ref)) {
        **p = std::trunc(value) != 0;
    } else if (auto* p = std::get_if<float*>(&ref)) {
        // A value that rounds to a finite float is one: the writer's nine digits of FLT_MAX
        // (3.40282347e+38) lie just above it and must read back as FLT_MAX.
        constexpr double kFloatMax = std::numeric_limits<float>::max();
        constexpr double kHalfUlp = 0x1p103;  // half the spacing of floats next to FLT_MAX
        if (!(std::fabs(value) < kFloatMax + kHalfUlp)) return false;
        **p = static_cast<float>(std::clamp(value, -kFloatMax, kFloatMax));
    } else {
        *std::get<double*>(ref) = value;
    }
    return true;
}

bool readVizFile(const std::string& path, CaseParameters& cp, VizSettings& viz) {
    std::optional<std::string> text = readFile(path);
    if (!text) return false;

    // Pair the words as key and value; a later pair with the same key wins.
    std::array<std::optional<double>, kVizCount> given{};
    std::vector<std::string_view> w = words(*text);
    for (std::size_t i = 0, pairs = 0; i + 1 < w.size() && pairs < kMaxPairs; i += 2, ++pairs) {
        VizKeyInfo info = vizLookup(w[i]);
        if (info.number == kVizCount) continue;  // unknown key
        given[info.number] = toNumber(w[i + 1]);
    }

    for (int n = 0; n < kVizCount; ++n) {
        if (given[n]) setVizValue(cp, viz, n, *given[n]);
    }
    if (viz.skipTsScan < 2) viz.skipTsScan = 1;
    clampInto(cp.zCrosssectionXY, cp.lz);
    clampInto(cp.xCrosssectionYZ, cp.lx);
    clampInto(cp.yCrosssectionXZ, cp.ly);
    return true;
}

bool writeVizFile(const std::string& path, const CaseParameters& cp, const VizSettings& viz,
                  WriteFailure* failure) {
    std::string data;
    data.reserve(kVizCount * 56);
    for (int n = 0; n < kVizCount; ++n) {
        data += vizLine(n, vizValue(cp, viz, n));
        data += '\n';
    }
    return writeFileAtomic(path, data, failure);
}

void vizFile(CaseParameters& cp, VizSettings& viz, int mode) {
    static const std::string kPath = "./input/viz.txt";
    if (mode == 1) {
        writeVizFile(kPath, cp, viz);
    } else if (mode == 0) {
        readVizFile(kPath, cp, viz);
    }
}

}  // namespace rv
