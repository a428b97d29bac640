// BuildProgress: how boundary construction reports progress and keeps its caller responsive.
// The core never draws; the desktop program implements this with its three-bar progress screen,
// the batch runner with a progress line, tests with counters. The default does nothing.
#pragma once

namespace rv {

// The three bars of the construction progress screen.
enum BuildProgressBar : int {
    kBarPolygon = 1,   // "bmp/stl to polygon": first construction stage
    kBarStl = 2,       // "bc from stl": second stage, STL voxelization and 2D classification
    kBarBitmap = 3,    // "bc from bitmap": second stage, image points of the painted colours
};

class BuildProgress {
public:
    virtual ~BuildProgress() = default;
    // Starts a bar afresh: its total becomes total and its count 0.
    virtual void setTotal(int bar, int total) { (void)bar; (void)total; }
    // Enlarges a bar's total, keeping its count.
    virtual void addToTotal(int bar, int extra) { (void)bar; (void)extra; }
    // One step done on the bar (each call counts one; the screen redraws and pumps messages).
    virtual void advance(int bar) { (void)bar; }
    // Called after each row of cells in long loops so an interactive caller can pump messages.
    virtual void keepResponsive() {}
};

// A shared instance that does nothing, for callers without a progress display.
inline BuildProgress& noBuildProgress() {
    static BuildProgress none;
    return none;
}

}  // namespace rv
