// Status texts: the average step time, the remaining time and the formats of the three lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/kit_scripted.h"
#include "view/status_line.h"

namespace rv {
namespace {

TEST(StatusLine, AverageStartsAtTheFirstStepAndHoldsWhileTheRunIsHeld) {
    AppContext ctx;
    ctx.caseParams.sts = 100;
    ctx.stepStartMs = 1000, ctx.stepEndMs = 1030, ctx.drawEndMs = 1042;  // 30 + 12 ms
    ctx.currentStep = 101;
    ctx.avgStepMs = 500;
    EXPECT_EQ(averagedStepMs(ctx), 42.0);
    ctx.currentStep = 102;
    ctx.avgStepMs = 21;
    EXPECT_DOUBLE_EQ(averagedStepMs(ctx), (20 * 21.0 + 42) / 21);
    for (bool* flag : {&ctx.terminatePending, &ctx.userInteracting, &ctx.panelActive}) {
        *flag = true;
        EXPECT_EQ(averagedStepMs(ctx), 21.0);
        *flag = false;
    }
}

TEST(StatusLine, RemainingTime) {
    const Remaining r = remainingTime(2000, 1000, 36.9);
    EXPECT_EQ(r.hours, 0);
    EXPECT_EQ(r.minutes, 0);
    EXPECT_EQ(r.seconds, 36);
    const Remaining big = remainingTime(100000, 0, 100);  // 10000 s
    EXPECT_EQ(big.hours, 2);
    EXPECT_EQ(big.minutes, 46);
    EXPECT_EQ(big.seconds, 40);
}

TEST(StatusLine, TextFormats) {
    AppContext ctx;
    ctx.caseParams.latts = 2000;
    ctx.currentStep = 1000;
    ctx.avgStepMs = 36;
    ctx.caseParams.deltat = 1.5e-3;
    ctx.maxCfl = 0.25;
    EXPECT_EQ(titleLine(ctx), "Rheovantic+ (2025R1.0) | dt:1.50e-03 s | max{CFL}:0.25 | CPU:36 ms | "
                              "Remaining:00h:00m:36s");
    ctx.simTime = 1.25;
    ctx.caseParams.lastIterations = 7;
    ctx.caseParams.lastResidual = 3.5e-7;
    EXPECT_EQ(statusText2(ctx), "1.2500e+00 s | 001000 steps | 007 iters | 3.500e-07 er");
    ctx.stepStartMs = 0, ctx.stepEndMs = 12, ctx.drawEndMs = 15;
    ctx.caseParams.npx = 1, ctx.caseParams.npy = 2, ctx.caseParams.npz = 4;
    EXPECT_EQ(statusText1(ctx, "|U| (m/s)"), "*|U| (m/s)    | CPU:     12+3    ms/step | PL: 01-02-04");
}

// The legend and texts under the plot: centred under a wide plot as the layout gives them, moved
// into the window when the plot is narrower than the block.
TEST(StatusLine, BlockStaysInsideNarrowWindows) {
    for (const int width : {1400, 900, 520}) {
        SCOPED_TRACE(width);
        AppContext ctx;
        ctx.fontSize = 14;
        ctx.caseParams.domainWidthPx = width - 200;  // the plot narrower than the window
        ctx.caseParams.domainHeightPx = 300;
        ctx.caseParams.topMargin = 30;
        ctx.caseParams.latts = 2000;
        ctx.currentStep = 1000;
        ctx.stepStartMs = 1000, ctx.stepEndMs = 1030, ctx.drawEndMs = 1042;
        ColourScale scale;
        buildColourMap(scale, 0, 255);
        ScriptedKit kit(width, 420);
        const FontHandle font = kit.createFont({"Consolas", 14, 0, 0});
        StatusTexts texts;
        texts.quantityLabel = "|U| (m/s)";
        statusLine(kit, ctx, scale, texts, font, font, false);
        const int f = ctx.fontSize, a = (f / 3) / 2, b = legendWidth(kit);
        const int w = kit.textWidth(statusText2(ctx), font) + 10 * a + b;
        int texts2 = 0;
        float lo = 1e9f, hi = -1e9f;
        for (const DrawCall& call : kit.calls()) {
            if (call.kind != DrawKind::Text || call.y0 < 300) continue;
            ++texts2;
            lo = std::min(lo, call.x0);
            hi = std::max(hi, call.x1);
            if (width == 1400 && call.text == statusText2(ctx)) {
                // Wide enough: the place the layout gives.
                EXPECT_EQ(call.x0, float((ctx.caseParams.domainWidthPx - w) / 2 + f / 2 + b + 10 * a));
            }
        }
        // Inside the window when it fits, else its left end inside.
        EXPECT_GE(lo, 0);
        if (hi - lo + 2 * f / 3 <= width) {
            EXPECT_LE(hi, width);
        }
        if (width == 900) {
            EXPECT_LE(hi, width);  // fits once moved in
        }
        EXPECT_GE(texts2, 5);  // the two status texts and the legend's three labels
    }
}

// A plot about as wide as the window (a narrow 2D case): the legend is narrowed so that the two
// texts beside it end inside the window, its three labels still apart; a wide window keeps the
// legend's full width.
TEST(StatusLine, TextsBesideANarrowedLegendEndInsideTheWindow) {
    for (const int width : {1400, 784, 760}) {
        SCOPED_TRACE(width);
        AppContext ctx;
        ctx.fontSize = 16;
        ctx.caseParams.domainWidthPx = width - 16;
        ctx.caseParams.domainHeightPx = 300;
        ctx.caseParams.topMargin = 30;
        ctx.caseParams.npx = 1, ctx.caseParams.npy = 2, ctx.caseParams.npz = 1;
        ctx.currentStep = 40;
        ctx.caseParams.lastResidual = 8.095e-9;
        ColourScale scale;
        buildColourMap(scale, 0, 255);
        scale.lo = 1.9223e-4, scale.hi = 1.0;
        ScriptedKit kit(width, 420);
        const FontHandle font = kit.createFont({"Consolas", 16, 0, 0});
        StatusTexts texts;
        texts.quantityLabel = "|U| (m/s)";
        statusLine(kit, ctx, scale, texts, font, font, false);
        const float below = float(ctx.caseParams.topMargin + ctx.caseParams.domainHeightPx);
        float barX0 = -1, barX1 = -1;
        std::vector<const DrawCall*> labels;
        bool sawText1 = false, sawText2 = false;
        for (const DrawCall& call : kit.calls()) {
            if (call.y0 < below) continue;
            if (call.kind == DrawKind::Box && call.fill == Fill::Outline) barX0 = call.x0 + 1, barX1 = call.x1 - 1;
            if (call.kind != DrawKind::Text) continue;
            EXPECT_GE(call.x0, 0) << call.text;
            EXPECT_LE(call.x1, width) << call.text;
            sawText1 = sawText1 || call.text == statusText1(ctx, texts.quantityLabel);
            sawText2 = sawText2 || call.text == statusText2(ctx);
            if (call.text.find('|') == std::string::npos) labels.push_back(&call);
        }
        EXPECT_TRUE(sawText1 && sawText2);
        const int bar = int(barX1 - barX0);
        if (width == 1400) {
            EXPECT_EQ(bar, legendWidth(kit));
        } else {
            EXPECT_LT(bar, legendWidth(kit));
            EXPECT_GE(bar, narrowestLegendWidth(kit, ctx.fontSize, font));
        }
        // Lower end, mean and upper end, left to right, apart, within the bar's ends.
        ASSERT_EQ(labels.size(), 3u);
        std::sort(labels.begin(), labels.end(), [](const DrawCall* p, const DrawCall* q) { return p->x0 < q->x0; });
        EXPECT_FLOAT_EQ(labels[0]->x0, barX0);
        EXPECT_LT(labels[0]->x1, labels[1]->x0);
        EXPECT_LT(labels[1]->x1, labels[2]->x0);
        EXPECT_FLOAT_EQ(labels[2]->x1, barX1);
    }
}

}  // namespace
}  // namespace rv
