// param.txt: the rows read from any bytes survive a write and a second read unchanged (names,
// values, choices and heading bytes), and case setup either refuses them with a message or
// derives a case whose grid fits the memory budget and whose sizes are sound.
#include <cmath>
#include <span>

#include "case/case_setup.h"
#include "case/param_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rv;
    const fuzz::WorkFolder work("param_file");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ParameterEntry> rows = parseParamText(text, false);
    RV_FUZZ_CHECK(rows.size() <= std::size_t(kMaxParameterRows));

    // Write, then read again: the same rows.
    const std::string written = formatParamText(rows, false);
    const std::vector<ParameterEntry> back = parseParamText(written, false);
    RV_FUZZ_CHECK(back.size() == rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const ParameterEntry& a = rows[r];
        const ParameterEntry& b = back[r];
        RV_FUZZ_CHECK(a.isHeading == b.isHeading);
        if (a.isHeading) {
            RV_FUZZ_CHECK(a.description == b.description);
            continue;
        }
        RV_FUZZ_CHECK(a.name == b.name);
        RV_FUZZ_CHECK(a.number == b.number);
        RV_FUZZ_CHECK(a.isChoice == b.isChoice);
        if (a.isChoice)
            RV_FUZZ_CHECK(a.currentChoice == b.currentChoice);
        else
            RV_FUZZ_CHECK(a.value == b.value);
    }
    // A second write is the first one, byte for byte.
    RV_FUZZ_CHECK(formatParamText(back, false) == written);

    // Case setup on a machine of 256 MB and 4 threads.
    CaseParameters cs;
    VizSettings viz;
    CaseSetupOptions options;
    options.maxThreads = 4;
    options.memoryBytes = std::uint64_t(256) << 20;
    std::string message;
    if (deriveCase(rows, cs, viz, options, &message) == 1) {
        RV_FUZZ_CHECK(cs.nx >= 2 && cs.ny >= 2 && cs.nz >= 1);
        RV_FUZZ_CHECK(double(cs.nx) * cs.ny * cs.nz * bytesPerGridNode(cs) <=
                      double(options.memoryBytes));
        RV_FUZZ_CHECK(cs.xCoord.size() == std::size_t(cs.nx) &&
                      cs.zCoord.size() == std::size_t(cs.nz));
        RV_FUZZ_CHECK(cs.numThreads >= 1 && cs.numThreads <= options.maxThreads);
        RV_FUZZ_CHECK(cs.xStart.size() == std::size_t(cs.numThreads));
        for (int t = 0; t < cs.numThreads; ++t) {
            RV_FUZZ_CHECK(0 <= cs.xStart[t] && cs.xStart[t] <= cs.xEnd[t] && cs.xEnd[t] <= cs.nx);
            RV_FUZZ_CHECK(0 <= cs.yStart[t] && cs.yStart[t] <= cs.yEnd[t] && cs.yEnd[t] <= cs.ny);
            RV_FUZZ_CHECK(0 <= cs.zStart[t] && cs.zStart[t] <= cs.zEnd[t] && cs.zEnd[t] <= cs.nz);
        }
    } else {
        // Refused: with a message, or for want of two nodes in x and y.
        RV_FUZZ_CHECK(!message.empty() || cs.nx < 2 || cs.ny < 2);
    }
    return 0;
}
