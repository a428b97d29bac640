// Outline of one colour in two dimensions: the line segments where its smoothed fraction field
// crosses a level, traced by marching squares. Depends only on the standard library.
#pragma once

#include <array>
#include <vector>

namespace rv {

struct Outline {
    // The fraction field traced (nx*ny floats, x fastest) and the node coordinate copies x_i,
    // y_j that give nx and ny. Not owned.
    const std::vector<float>* fraction = nullptr;
    const std::vector<float>* gridX = nullptr;
    const std::vector<float>* gridY = nullptr;
    // Level of the last trace.
    double level = 0.8;
    // Segment end points: points 2s and 2s+1 form segment s.
    std::vector<float> pointX, pointY;
    // Moment centre of the colour (x, y).
    std::array<float, 2> referencePoint{};

    int segmentCount() const { return static_cast<int>(pointX.size() / 2); }
};

// Traces the outline of its field at level. Returns -1 when the field or the coordinates are
// missing (or do not fit each other), else 0.
int traceOutline(Outline& outline, double level);

}  // namespace rv
