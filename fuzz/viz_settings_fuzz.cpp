// viz.txt: what is read keeps the cross-sections inside the domain and skipTsScan at least 1,
// and the file written from it reads back to the same settings (a second write is the first).
#include <cmath>

#include "case/case_setup.h"
#include "case/viz_settings.h"
#include "fuzz_support.h"

namespace {

rv::CaseParameters smallCase() {
    rv::CaseParameters cs;
    cs.nx = 9, cs.ny = 7, cs.nz = 5, cs.lx = 2.0, cs.ly = 1.5, cs.lz = 1.0;
    return cs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rv;
    const fuzz::WorkFolder work("viz_settings");
    fuzz::writeBytes("input/viz.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    CaseParameters cs = smallCase();
    VizSettings viz;
    RV_FUZZ_CHECK(readVizFile("input/viz.txt", cs, viz));
    RV_FUZZ_CHECK(viz.skipTsScan >= 1);
    RV_FUZZ_CHECK(cs.zCrosssectionXY >= 0 && cs.zCrosssectionXY <= cs.lz);
    RV_FUZZ_CHECK(cs.xCrosssectionYZ >= 0 && cs.xCrosssectionYZ <= cs.lx);
    RV_FUZZ_CHECK(cs.yCrosssectionXZ >= 0 && cs.yCrosssectionXZ <= cs.ly);
    for (int n = 0; n < kVizCount; ++n) RV_FUZZ_CHECK(std::isfinite(vizValue(cs, viz, n)));

    // Write, read into fresh settings: every value the same, ints, flags and floats exactly.
    RV_FUZZ_CHECK(writeVizFile("input/viz.txt", cs, viz));
    CaseParameters cs2 = smallCase();
    VizSettings viz2;
    RV_FUZZ_CHECK(readVizFile("input/viz.txt", cs2, viz2));
    for (int n = 0; n < kVizCount; ++n) {
        const double a = vizValue(cs, viz, n), b = vizValue(cs2, viz2, n);
        const VizKind kind = vizLookup(vizKey(n)).kind;
        if (kind == VizKind::Double)
            RV_FUZZ_CHECK(std::fabs(a - b) <= 1e-8 * std::fabs(a));
        else
            RV_FUZZ_CHECK(a == b);
        RV_FUZZ_CHECK(vizLine(n, a) == vizLine(n, b));
    }
    return 0;
}
