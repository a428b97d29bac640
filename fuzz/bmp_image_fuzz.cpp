// Boundary bitmaps: an accepted image is within the limits and exactly as large as its pixel
// array, re-encoding it gives the same pixels back, and the file is never shorter than its rows;
// a refused one always says why. Accepted images are also sampled onto a small grid.
#include "base/bmp_file.h"
#include "boundary/bc_colors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rv;
    BmpLimits limits;
    limits.maxPixels = 1 << 20;
    const BmpDecodeResult r = decodeBmp(data, size, limits);
    if (!r.ok()) {
        RV_FUZZ_CHECK(r.image.empty() && r.image.pixels.empty());
        return 0;
    }
    const RgbImage& image = r.image;
    RV_FUZZ_CHECK(image.width >= 1 && image.height >= 1);
    RV_FUZZ_CHECK(image.width <= limits.maxSide && image.height <= limits.maxSide);
    RV_FUZZ_CHECK(std::uint64_t(image.width) * image.height <= limits.maxPixels);
    RV_FUZZ_CHECK(image.pixels.size() == std::size_t(image.width) * image.height * 3);
    // Every pixel takes at least one bit of the file.
    RV_FUZZ_CHECK(std::uint64_t(image.width) * image.height <= std::uint64_t(size) * 8);

    const std::string again = encodeBmp24(image);
    const BmpDecodeResult back =
        decodeBmp(reinterpret_cast<const std::uint8_t*>(again.data()), again.size(), limits);
    RV_FUZZ_CHECK(back.ok());
    RV_FUZZ_CHECK(back.image.width == image.width && back.image.height == image.height);
    RV_FUZZ_CHECK(back.image.pixels == image.pixels);

    CaseParameters cs;
    cs.nx = 7, cs.ny = 5, cs.nz = 1, cs.lx = 1.4, cs.ly = 1.0, cs.dx = 0.2, cs.dy = 0.25;
    cs.domx = 700;
    for (int i = 0; i < cs.nx; ++i) cs.xCoord.push_back(i * cs.dx);
    for (int j = 0; j < cs.ny; ++j) cs.yCoord.push_back(j * cs.dy);
    cs.zCoord.push_back(0.0);
    const std::vector<std::uint32_t> samples = samplePlane(cs, image, kPlaneXY);
    RV_FUZZ_CHECK(samples.size() == std::size_t(cs.nx) * cs.ny);
    BoundaryImages images;
    initColorList(images, cs);
    countColors(images.colors, samples, cs, kPlaneXY);
    RV_FUZZ_CHECK(images.colors.len >= kNumPresetColors && images.colors.len <= kMaxBcColors);
    return 0;
}
