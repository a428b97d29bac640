// Status texts, legend and wall readouts.
#include "view/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/logs.h"
#include "view/scene.h"

namespace rv {

namespace {

// Output past 511 characters is cut off, because snprintf stops at the buffer's size and still
// ends the text with a zero.
std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

constexpr Color kBlack = rgb(0, 0, 0);
constexpr Color kWhite = rgb(255, 255, 255);

}  // namespace

int legendWidth(Kit& kit) {
    return 4 * kit.textWidth(format("%.6e", 0.0), 0);
}

// Measured with a minus sign, so negative limits fit too. The two extra font sizes are the gaps
// between the three labels.
int narrowestLegendWidth(Kit& kit, int fontSize, FontHandle font) {
    return 3 * kit.textWidth(format("%.4e", -1.0), font) + 2 * fontSize;
}

// A width of 0 or 1 falls back to legendWidth, which also keeps the division by b - 1 below away
// from zero for a one-pixel bar.
bool drawLegendBar(Kit& kit, AppContext& ctx, ColourScale& scale, FontHandle font, float x0,
                   float y0, bool wasHovered, int width) {
    (void)wasHovered;
    const int f = ctx.fontSize;
    const int a = (f / 3) / 2;
    const int b = width > 1 ? width : legendWidth(kit);
    const int n = scale.count;
    const float h = static_cast<float>(f);
    // Colour columns, each over a white line one pixel taller at both ends.
    for (int x = 0; x < b; ++x) {
        // Maps the first column to entry 0 and the last to n - 1, rounding down between them. With
        // b = 301 and n = 256, x = 150 gives 127.5 and so entry 127.
        const int index = std::clamp(static_cast<int>(double(x) / (b - 1) * (n - 1)), 0, n - 1);
        const float px = x0 + x + 0.5f;
        kit.drawLine(px, y0 - 1, px, y0 + h + 1, kWhite);
        kit.drawLine(px, y0, px, y0 + h, scale.opaque[index]);
    }
    kit.drawLine(x0 - 0.5f, y0 - 1, x0 - 0.5f, y0 + h + 1, kWhite);
    kit.drawLine(x0 + b + 0.5f, y0 - 1, x0 + b + 0.5f, y0 + h + 1, kWhite);
    const int mx = kit.mouseX(), my = kit.mouseY();
    // The right edge is excluded, but the top and bottom rows both count as hovering.
    const bool hover = mx >= x0 && mx < x0 + b && std::fabs(my - (y0 + h / 2)) <= h / 2;
    kit.drawBox(x0 - 1, y0 - 1, x0 + b + 1, y0 + h + 1, hover ? rgb(255, 0, 255) : rgb(50, 50, 50),
                Fill::Outline);
    // Labels: lower end, mean, upper end.
    const Color labelColour = scale.hi < scale.lo ? rgb(255, 0, 0) : kBlack;
    const float ly = y0 + h + a;
    const std::string lo = format("%.4e", scale.lo), hi = format("%.4e", scale.hi),
                      mid = format("%.4e", 0.5 * (scale.lo + scale.hi));
    kit.drawText(x0, ly, lo, labelColour, font, kWhite);
    kit.drawText(x0 + b / 2.0f - kit.textWidth(mid, font) / 2.0f, ly, mid, labelColour, font, kWhite);
    kit.drawText(x0 + b - kit.textWidth(hi, font), ly, hi, labelColour, font, kWhite);
    if (hover) {
        kit.setCursor(CursorShape::Hand);
        if (kit.mousePressed(MouseButton::Left)) {
            // Wraps to map 0 after the last one. The columns above are already drawn, so the new
            // colours show from the next call.
            ctx.viz.colormapFlag = ctx.viz.colormapFlag >= kColourMapCount - 1 ? 0 : ctx.viz.colormapFlag + 1;
            buildColourMap(scale, ctx.viz.colormapFlag, ctx.viz.bcAlphaUser, scale.count);
        }
    }
    return hover;
}

// The first step after sts seeds the average with its own time. Later frames are blended in with
// weight 1/21: an average of 100 ms and a frame of 121 ms give 101 ms. Frames held up by a
// question, the user or the panel leave the average as it was.
double averagedStepMs(const AppContext& ctx) {
    const double frame = static_cast<double>((ctx.stepEndMs - ctx.stepStartMs) +
                                             (ctx.drawEndMs - ctx.stepEndMs));
    if (ctx.currentStep == ctx.caseParams.sts + 1) return frame;
    if (ctx.terminatePending || ctx.userInteracting || ctx.panelActive) return ctx.avgStepMs;
    return (20 * ctx.avgStepMs + frame) / 21;
}

// The average is cut to whole milliseconds first, so anything under 1 ms gives zero time left.
// With 7200 steps to go at 510.9 ms, 7200 * 510 / 1000 = 3672 s, shown as 1 h 1 min 12 s.
Remaining remainingTime(int latts, int currentStep, double avgStepMs) {
    const double r = static_cast<double>(latts - currentStep) * std::trunc(avgStepMs) / 1000.0;
    const long long t = static_cast<long long>(r);
    Remaining out;
    out.hours = static_cast<int>(r / 3600);
    out.minutes = static_cast<int>(t % 3600 / 60);
    out.seconds = static_cast<int>(t % 60);
    return out;
}

std::string titleLine(const AppContext& ctx) {
    const Remaining left = remainingTime(ctx.caseParams.latts, ctx.currentStep, ctx.avgStepMs);
    return format("%s (%s) | dt:%.2e s | max{CFL}:%.2f | CPU:%d ms | Remaining:%02dh:%02dm:%02ds",
                  ctx.productName.c_str(), ctx.version.c_str(), ctx.caseParams.deltat, ctx.maxCfl,
                  static_cast<int>(ctx.avgStepMs), left.hours, left.minutes, left.seconds);
}

std::string statusText1(const AppContext& ctx, const std::string& quantityLabel) {
    // The precision in %0.2d pads with zeros, so a 1-1-1 layout reads 01-01-01.
    return format("*%-12s | CPU: %6d+%-4d ms/step | PL: %0.2d-%0.2d-%0.2d", quantityLabel.c_str(),
                  static_cast<int>(ctx.stepEndMs - ctx.stepStartMs),
                  static_cast<int>(ctx.drawEndMs - ctx.stepEndMs), ctx.caseParams.npx,
                  ctx.caseParams.npy, ctx.caseParams.npz);
}

std::string statusText2(const AppContext& ctx) {
    return format("%.4e s | %0.6d steps | %.3d iters | %.3e er", ctx.simTime, ctx.currentStep,
                  ctx.caseParams.lastIterations, ctx.caseParams.lastResidual);
}

bool statusLine(Kit& kit, AppContext& ctx, ColourScale& scale, const StatusTexts& texts,
                FontHandle statusFont, FontHandle titleFont, bool legendHovered) {
    const CaseParameters& c = ctx.caseParams;
    const int f = ctx.fontSize;
    const int a = (f / 3) / 2;
    const std::string text2 = statusText2(ctx);
    const std::string text1 = statusText1(ctx, texts.quantityLabel);
    const int W = kit.drawWidth(), H = kit.drawHeight();
    // The legend is as wide as the layout makes it, unless the texts beside it would then run
    // out of the window: it is narrowed to leave them room (never below the width its three
    // labels need).
    const int textsWidth = std::max(kit.textWidth(text2, statusFont), kit.textWidth(text1, statusFont));
    int b = legendWidth(kit);
    const int room = W - 2 * (f / 3) - 10 * a - textsWidth - f / 3;
    // With b = 400 and a narrowest width of 290, room for 329 gives 329 and room for 200 gives
    // 290. The inner min keeps this step from ever widening the bar.
    if (room < b) b = std::max(std::min(b, narrowestLegendWidth(kit, f, statusFont)), room);
    const int w = kit.textWidth(text2, statusFont) + 10 * a + b;
    // Centred under the plot; a plot narrower than the block would push it out of the window
    // on both sides, so the block is then moved in (its backdrop reaching to the window's edge
    // at most), its left end first when the window is narrower still.
    const int reach = std::max(w, b + 10 * a + kit.textWidth(text1, statusFont)) + f / 3;
    int left = (c.domainWidthPx - w) / 2 + f / 2;
    left = std::min(left, W - reach);
    // This must follow the right-hand limit, so that the left end wins when both cannot fit.
    left = std::max(left, f / 3);
    const float x0 = static_cast<float>(left);
    const float y0 = static_cast<float>(c.topMargin + c.domainHeightPx + 4 * a);
    const Color translucent = rgba(255, 255, 255, 128);
    // Both backdrops go down before the legend and texts, which would otherwise be veiled by the
    // translucent white.
    kit.drawBox(x0 - f / 3, y0 - f / 3, x0 + f / 3 + w, static_cast<float>(H), translucent, Fill::Solid);
    kit.drawBox(0, 0, static_cast<float>(W), static_cast<float>(static_cast<int>(0.85 * f) + 1),
                translucent, Fill::Solid);
    const bool hover = drawLegendBar(kit, ctx, scale, statusFont, x0, y0, legendHovered, b);
    // Shifted left by the width of the leading asterisk, so the quantity label lines up with the
    // start of the second line.
    kit.drawText(x0 + b + 10 * a - kit.textWidth("*", statusFont), y0, text1, kBlack, statusFont, kWhite);
    kit.drawText(x0 + b + 10 * a, y0 + f + a, text2, kBlack, statusFont, kWhite);
    // Updated before the title is built, since titleLine reads avgStepMs for both the CPU time and
    // the remaining time.
    ctx.avgStepMs = averagedStepMs(ctx);
    const std::string title = titleLine(ctx);
    kit.drawText((W - kit.textWidth(title, titleFont)) / 2.0f, 0, title, kBlack, titleFont);
    return hover;
}

}  // namespace rv
