// bmp.txt: after any file the settings the construction uses stay in their ranges once applied,
// and the file written from the list reads back to the same ranks and settings.
#include "boundary/domain_3d.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rv;
    const fuzz::WorkFolder work("bmp_txt");
    fuzz::writeBytes("input/bmp.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    BoundaryImages images;
    CaseParameters cs;
    cs.nx = 4, cs.ny = 3, cs.nz = 2;
    initColorList(images, cs);
    BcColorList& list = images.colors;
    RV_FUZZ_CHECK(readBmpTxt(list, "input/bmp.txt"));
    for (int e = 0; e < kMaxBcColors; ++e) {
        applyLoadedSettings(list, e);
        RV_FUZZ_CHECK(list.entries[e].stretchPlane >= kStretchXY &&
                      list.entries[e].stretchPlane <= kStretchOff);
        RV_FUZZ_CHECK(list.entries[e].subtractFlag == kSubtractOn ||
                      list.entries[e].subtractFlag == kSubtractOff);
    }

    // Written and read into a fresh list: the same ranks, and rows that load the same settings.
    RV_FUZZ_CHECK(writeBmpTxt(list, "input/bmp.txt"));
    BoundaryImages fresh;
    initColorList(fresh, cs);
    RV_FUZZ_CHECK(readBmpTxt(fresh.colors, "input/bmp.txt"));
    for (int e = 0; e < kMaxBcColors; ++e) {
        RV_FUZZ_CHECK(fresh.colors.entries[e].orderRank == list.entries[e].orderRank);
        RV_FUZZ_CHECK(fresh.colors.loaded.colorCode[e] == list.entries[e].colorCode);
        RV_FUZZ_CHECK(fresh.colors.loaded.stretchPlane[e] == list.entries[e].stretchPlane);
        RV_FUZZ_CHECK(fresh.colors.loaded.subtractFlag[e] == list.entries[e].subtractFlag);
    }
    // Applied as the review does, they give the same file again.
    for (int e = 0; e < kMaxBcColors; ++e) applyLoadedSettings(fresh.colors, e);
    RV_FUZZ_CHECK(formatBmpTxt(fresh.colors) == formatBmpTxt(list));
    return 0;
}
