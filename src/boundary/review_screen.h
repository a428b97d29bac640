// The boundary image review: each boundary bitmap of the case shown stretched over the domain
// with the grid on top and the colour legend beside it (pixel counts, stretch and subtract
// selectors, construction order changed by drag and drop); each accepted bitmap is sampled
// onto the grid. Depends on the shared screen pieces of case/ and the colour classes and
// bmp.txt settings of boundary/.
//
// Return codes of runBoundaryReview:
//   1   every bitmap accepted (or none exists): the class maps are resolved; the caller builds
//       the boundary and writes bmp.txt (writeBmpTxt)
//   0   the user pressed the mouse on the image to see the domain in 3D: the caller shows the
//       preview and calls again, which resumes at the same bitmap
//   −1  cancelled (or the window was closed)
#pragma once

#include <array>
#include <string>
#include <vector>

#include "boundary/bc_colors.h"
#include "case/case_parameters.h"
#include "case/shared_screen.h"
#include "ui/dialog_box.h"
#include "ui/radio_group.h"

namespace rv {

struct BoundaryReview {
    bool resume = false;  // the next call continues at kind/slot with the loaded image
    int kind = 0, slot = 0;
    RgbImage image;  // the bitmap being reviewed
    ImageHandle handle = 0;
    // A square copy of the bitmap for the 3D view of the domain (a ZX bitmap turned by half a
    // turn), made when the bitmap is loaded.
    RgbaImage previewTexture;
    std::vector<std::uint32_t> samples;  // its grid samples
    int scroll = 0;                      // legend scroll offset (pixels)
    int hovered = -1, dragged = -1;      // legend entries, −1 none
    std::array<RadioGroup, kMaxBcColors> stretch, subtract;
    StandardButtons buttons;
    ClickArea imageArea;
    DialogBox hint;
    bool made = false;
    Kit* kit = nullptr;
    // Bitmaps present in ./input that could not be decoded (skipped, as for missing ones), with
    // the reason the decoder gave.
    struct Skipped {
        std::string file;
        std::string reason;
    };
    std::vector<Skipped> skipped;

    BoundaryReview() = default;
    BoundaryReview(const BoundaryReview&) = delete;
    BoundaryReview& operator=(const BoundaryReview&) = delete;
    ~BoundaryReview();
    void releaseImage();
};

// Sizes of the legend column for font size f.
struct LegendLayout {
    int width;      // 19 f
    int rowHeight;  // trunc((f + 2 margin) · 4)
    int margin;     // g / 2
};
LegendLayout legendLayout(int f);

int runBoundaryReview(ScreenEnv& env, BoundaryReview& review, const CaseParameters& cs,
                      BoundaryImages& images, std::array<int, kNumBcClasses>& colorPresent);

// The square copy of a bitmap for the 3D view: edge = the largest power of two not above
// `maxEdge`, nearest-pixel scaling; a ZX bitmap is turned by half a turn.
RgbaImage squarePreview(const RgbImage& image, int kind, int maxEdge);

// The message bar across the bottom of the window for the bitmap "./input/<name>".
void reviewMessage(ScreenEnv& env, const std::string& fileName);

// The rectangle the bitmap of a plane kind covers, centred in a view of w × h pixels (scaled
// down when the domain is larger than the view).
struct DomainRect {
    float x0, y0, x1, y1;
    float pixelsPerMetre;  // after the scaling
};
DomainRect domainRect(const CaseParameters& cs, int kind, int viewWidth, int viewHeight);

}  // namespace rv
