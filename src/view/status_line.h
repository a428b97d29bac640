// The status texts of a run frame: the legend bar of the colour scale with its labels and the
// click that cycles the colour map, the two lines under the plot (quantity, time split, parallel
// layout; time, step, iterations, residual), the title line with the time step, Courant number,
// time per step and remaining time, and the running average of the time per step. Also the wall
// readouts of forces and heat flow with wall picking. Depends on the kit, AppContext, the colour
// scale and the logs.
#pragma once

#include <string>

#include "app/app_context.h"
#include "boundary/boundary_data.h"
#include "kit/kit.h"
#include "output/field_views.h"
#include "view/colour_scale.h"

namespace rv {

class Scene;

struct StatusTexts {
    std::string quantityLabel = " ";
};

// Width of the legend bar: four times the default font's width of "0.000000e+00".
int legendWidth(Kit& kit);

// The narrowest legend bar the status line draws: room for its three labels in `font`.
int narrowestLegendWidth(Kit& kit, int fontSize, FontHandle font);

// Draws the legend bar at (x0, y0), `width` pixels wide (0: legendWidth), and its labels; a
// click on it (after a frame without the button) advances colormapFlag and rebuilds the
// scale's tables. Returns whether the mouse is over the bar.
bool drawLegendBar(Kit& kit, AppContext& ctx, ColourScale& scale, FontHandle font, float x0,
                   float y0, bool wasHovered, int width = 0);

// The averaged step time after this frame (the rule of the status line).
double averagedStepMs(const AppContext& ctx);

// "Remaining:%02dh:%02dm:%02ds" parts for the remaining steps and the average step time.
struct Remaining {
    int hours = 0, minutes = 0, seconds = 0;
};
Remaining remainingTime(int latts, int currentStep, double avgStepMs);

// The title line and the two lines under the plot; texts as the status line shows them.
std::string titleLine(const AppContext& ctx);
std::string statusText1(const AppContext& ctx, const std::string& quantityLabel);
std::string statusText2(const AppContext& ctx);

// The whole status line (boxes, legend, texts, title) and the average update; returns the
// legend hover state.
bool statusLine(Kit& kit, AppContext& ctx, ColourScale& scale, const StatusTexts& texts,
                FontHandle statusFont, FontHandle titleFont, bool legendHovered);


}  // namespace rv
