// Status texts: the average step time, the remaining time and the formats of the three lines.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rv
