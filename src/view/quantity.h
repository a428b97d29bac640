// The shown quantity: the twelve quantities a view can colour by (density, velocity components,
// speed, temperature, mass fraction, pressure, Q criterion, divergence, age), computed into the
// display field every frame, with their labels and the automatic range over all or over fluid
// nodes. Derivatives use the gradient operator of central differences inside a line of nodes and
// one-sided differences at its ends. Depends on CaseParameters, VizSettings and the field views.
#pragma once

#include <string>
#include <vector>

#include "case/case_parameters.h"
#include "case/viz_settings.h"
#include "output/field_views.h"
#include "solver/field3d.h"

namespace rv {

// Values of dispQuantFlag.
enum Quantity : int {
    kQuantityNone = 0,
    kQuantityDensity = 1,
    kQuantityU = 2,
    kQuantityV = 3,
    kQuantityW = 4,
    kQuantitySpeed = 5,
    kQuantityTemperature = 6,
    kQuantityMassFraction = 7,
    kQuantityPressure = 8,
    kQuantityQ = 9,
    kQuantityDivergence = 10,
    kQuantityAge = 11,
};

// Label of quantity q in the status line (" " for 0 and unknown values).
const char* quantityLabel(int q);

// Derivative of f along x, y or z (axis 0, 1, 2) at node (i, j, k): (f[+1] - f[-1]) / 2h inside,
// (f[1] - f[0]) / h at the first node, (f[n-1] - f[n-2]) / h at the last; 0 along a direction
// with one node.
double gradientAt(const Field3D& f, int axis, double h, int i, int j, int k);

// What computeQuantity found: the label and the automatic range.
struct QuantityFrame {
    std::string label = " ";
    double autoMin = 0, autoMax = 1;
};

// Fills the display field (fields[kViewDisplay]) with the quantity viz.dispQuantFlag and finds
// its automatic range (over every node with minMaxFlag, else over the nodes whose solid mask is
// 0; an empty mask counts every node as fluid). Density or temperature asked for without that
// field switches dispQuantFlag to the speed for good and leaves the frame as it was.
void computeQuantity(const CaseParameters& cs, VizSettings& viz, const FieldViews& fields,
                     const std::vector<int>& solidMask, QuantityFrame& frame);

// The automatic range of a field: extremes over all nodes (solidMask null) or the fluid ones;
// equal ends are widened (minimum 0 when the maximum is not 0, else maximum - 1). Large fields
// are scanned by `threads` threads.
void automaticRange(const Field3D& f, const std::vector<int>* solidMask, double& lo, double& hi,
                    int threads = 1);

}  // namespace rv
