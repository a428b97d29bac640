// A dump folder read for a restart: info.txt and the raw files. Input: one byte choosing the
// case (a 2D fluid case, or a 3D thermo-fluid case with age), then parts separated by "=====":
// info.txt, then the raw files in the order the dump writes them ("-" leaves one out).
// Properties: a refusal says why and changes no field; an accepted dump gives a finite positive
// time step, a finite time and finite fields; written again and read back it is the same state.
#include <cmath>

#include "fuzz_case.h"
#include "fuzz_support.h"
#include "output/dump.h"

namespace {

const char* const kRaw2D[] = {"ufld.raw", "vfld.raw", "wfld.raw", "pfld.raw", "yfld.raw"};
const char* const kRaw3D[] = {"ufld.raw", "vfld.raw", "wfld.raw", "pfld.raw",
                              "rfld.raw", "tfld.raw", "yfld.raw", "afld.raw"};

bool allFinite(const rv::fuzz::OwnedFields& f) {
    for (const auto& field : f.owned)
        if (field)
            for (std::size_t n = 0; n < field->size(); ++n)
                if (!std::isfinite(field->data[n])) return false;
    return true;
}

// The same values in every field, or in the fields a dump stores and reads (not the display
// buffer, written as bc.raw and never read, nor the scratch views).
bool sameValues(const rv::fuzz::OwnedFields& a, const rv::fuzz::OwnedFields& b, bool storedOnly) {
    for (int k = 0; k < rv::kNumFieldViews; ++k) {
        if (!a.owned[k] || (storedOnly && k >= rv::kViewDisplay)) continue;
        for (std::size_t n = 0; n < a.owned[k]->size(); ++n)
            if (a.owned[k]->data[n] != b.owned[k]->data[n]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rv;
    const fuzz::WorkFolder work("dump_restart");
    static const CaseParameters case2D =
        fuzz::deriveSmallCase("nx 6\nny 5\nnz 1\nlx 1\nly 0.8\nlatts 100\n");
    static const CaseParameters case3D = fuzz::deriveSmallCase(
        "cmode 1\nageFlag 1\nnx 4\nny 3\nnz 3\nlx 0.3\nly 0.2\nlz 0.2\nlatts 100\n");
    if (size == 0) return 0;
    const bool threeD = data[0] & 1;
    CaseParameters cs = threeD ? case3D : case2D;
    const std::vector<std::string_view> parts =
        fuzz::splitParts(data + 1, size - 1, threeD ? 9 : 6);

    const std::string folder = dumpFolder(10);
    std::filesystem::remove_all("dump");
    std::filesystem::create_directories(folder);
    fuzz::writeBytes(folder + "/info.txt", parts[0]);
    const std::size_t rawCount = threeD ? std::size(kRaw3D) : std::size(kRaw2D);
    for (std::size_t r = 0; r < rawCount && r + 1 < parts.size(); ++r)
        if (parts[r + 1] != "-")
            fuzz::writeBytes(folder + "/" + (threeD ? kRaw3D : kRaw2D)[r], parts[r + 1]);

    fuzz::OwnedFields fields(cs), before(cs);
    fields.fill(7.5);
    before.fill(7.5);
    double time = -1;
    if (readDump(cs, 10, fields.views, time) != 1) {
        RV_FUZZ_CHECK(!dumpLoadProblem(cs, 10).empty());
        RV_FUZZ_CHECK(sameValues(fields, before, false));
        return 0;
    }
    RV_FUZZ_CHECK(dumpLoadProblem(cs, 10).empty());
    RV_FUZZ_CHECK(std::isfinite(cs.deltat) && cs.deltat > 0 && cs.deltat <= kMaxStoredTimeStep);
    RV_FUZZ_CHECK(std::isfinite(time) && time >= 0);
    RV_FUZZ_CHECK(allFinite(fields));

    // Written as a dump of step 20 and read back: the same fields; time and time step as the
    // six decimals of info.txt give them, and then unchanged by a second round.
    RV_FUZZ_CHECK(writeDump(cs, fields.views, 20, time));
    fuzz::OwnedFields back(cs);
    double timeBack = -1;
    CaseParameters cs2 = cs;
    RV_FUZZ_CHECK(readDump(cs2, 20, back.views, timeBack) == 1);
    RV_FUZZ_CHECK(sameValues(fields, back, true));
    RV_FUZZ_CHECK(std::fabs(timeBack - time) <= 1e-6 * time);
    RV_FUZZ_CHECK(std::fabs(cs2.deltat - cs.deltat) <= 1e-6 * cs.deltat);
    RV_FUZZ_CHECK(writeDump(cs2, back.views, 30, timeBack));
    CaseParameters cs3 = cs2;
    double timeThird = -1;
    fuzz::OwnedFields third(cs);
    RV_FUZZ_CHECK(readDump(cs3, 30, third.views, timeThird) == 1);
    RV_FUZZ_CHECK(timeThird == timeBack && cs3.deltat == cs2.deltat);
    return 0;
}
