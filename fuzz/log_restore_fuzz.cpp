// The restore of probes and record bits from the logs of an earlier run. Input: a byte with the
// probe count (0 … 11), a byte of switches (force shown and recorded, heat loss shown and
// recorded), then parts separated by "=====": the ten probe logs, force.txt and heatLoss.txt
// ("-" leaves one out). Properties: every restored probe is finite and inside the domain, the
// others unset; the counts never grow; written again and restored, the same probes and bits.
#include <cmath>

#include "fuzz_case.h"
#include "fuzz_support.h"
#include "output/logs.h"

namespace {

bool inside(const rv::CaseParameters& cs, const rv::LogVec3& p) {
    const double zLast = cs.zCoord.back();
    for (float v : p)
        if (!std::isfinite(v)) return false;
    // Stored as float: the edge itself may round just beyond the double extent.
    auto within = [](double v, double l) {
        return v >= 0 && v <= double(static_cast<float>(l)) * (1 + 1e-7);
    };
    return within(p[0], cs.lx) && within(p[1], cs.ly) && within(p[2], zLast);
}

void writeLogs(const rv::CaseParameters& cs, rv::VizSettings& viz, rv::LogState& logs,
               const rv::FieldViews& fields) {
    rv::LogState out;
    out.probePosition = logs.probePosition;
    out.forceBits = logs.forceBits;
    out.heatBits = logs.heatBits;
    viz.probeRecordInterval = viz.forceRecInterval = viz.heatLossRecInterval = 1;
    rv::writeProbeLog(cs, viz, out, fields, 0, 0.0);
    rv::writeForceLog(cs, viz, out, 0, 0.0);
    rv::writeHeatLossLog(cs, viz, out, 0, 0.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rv;
    const fuzz::WorkFolder work("log_restore");
    static const CaseParameters cs =
        fuzz::deriveSmallCase("cmode 1\nnx 5\nny 4\nnz 3\nlx 0.1234567\nly 1\nlz 0.3\nlatts 100\n");
    if (size < 2) return 0;
    const std::vector<std::string_view> parts =
        fuzz::splitParts(data + 2, size - 2, kMaxProbes + 2);
    std::filesystem::remove_all("dump");
    std::filesystem::create_directories("dump");
    for (std::size_t n = 0; n < parts.size(); ++n) {
        if (parts[n] == "-") continue;
        const std::string path = n < std::size_t(kMaxProbes)    ? probeLogPath(int(n))
                                 : n == std::size_t(kMaxProbes) ? std::string(kForceLogPath)
                                                                : std::string(kHeatLossLogPath);
        fuzz::writeBytes(path, parts[n]);
    }
    VizSettings viz;
    viz.numProbes = data[0] % 12;
    viz.showForce = data[1] & 1;
    viz.numRecForce = (data[1] >> 1) & 1;
    viz.showHeatLoss = (data[1] >> 2) & 1;
    viz.numRecHeatLoss = (data[1] >> 3) & 1;
    const VizSettings given = viz;
    LogState logs;
    prepareLogs(cs, viz, logs);

    RV_FUZZ_CHECK(viz.numProbes <= given.numProbes && viz.numProbes >= 0);
    const int probes = std::min(viz.numProbes, kMaxProbes);
    for (int j = 0; j < kMaxProbes; ++j) {
        if (j < probes)
            RV_FUZZ_CHECK(inside(cs, logs.probePosition[j]));
        else
            RV_FUZZ_CHECK(logs.probePosition[j] == kUnsetProbe);
    }
    RV_FUZZ_CHECK(viz.numRecForce >= 0 && viz.numRecForce <= kLastBody);
    RV_FUZZ_CHECK(viz.numRecHeatLoss >= 0 && viz.numRecHeatLoss <= kLastBody);
    RV_FUZZ_CHECK(!logs.forceBits[0] && !logs.heatBits[0]);

    // Written by this run's writers and restored twice: no probe is lost at the second restore
    // (the log's six digits), and the third gives exactly the second.
    fuzz::OwnedFields fields(cs);
    fields.fill(1.0);
    LogState second, third;
    VizSettings viz2 = viz, viz3;
    std::filesystem::remove_all("dump");
    writeLogs(cs, viz2, logs, fields.views);
    viz2.numProbes = viz.numProbes;
    prepareLogs(cs, viz2, second);
    RV_FUZZ_CHECK(viz2.numProbes == viz.numProbes);
    for (int j = 0; j < probes; ++j)
        for (int d = 0; d < 3; ++d)
            RV_FUZZ_CHECK(std::fabs(second.probePosition[j][d] - logs.probePosition[j][d]) <=
                          1e-5 * std::fabs(logs.probePosition[j][d]) + 1e-37);
    if (viz.showForce && viz.numRecForce > 0) RV_FUZZ_CHECK(second.forceBits == logs.forceBits);
    if (viz.showHeatLoss && viz.numRecHeatLoss > 0) RV_FUZZ_CHECK(second.heatBits == logs.heatBits);
    viz3 = viz2;
    std::filesystem::remove_all("dump");
    writeLogs(cs, viz3, second, fields.views);
    viz3.numProbes = viz2.numProbes;
    prepareLogs(cs, viz3, third);
    RV_FUZZ_CHECK(third.probePosition == second.probePosition);
    return 0;
}
