// Figures of the examples written by `rvx-batch run`, drawn off-screen: sampled pixels and
// colour counts of the cavity's speed map with its lid and legend, and of a 3D body surface.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/image_file.h"
#include "support/pixels.h"

extern char** environ;

namespace rv {
namespace {

namespace fs = std::filesystem;

class ExampleFigure : public ::testing::Test {
protected:
    fs::path dir_;

    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("rv_figure_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Copies an example and sets parameters ("key value") in its param.txt; one solver thread.
    void copyExample(const std::string& name, const std::vector<std::pair<std::string, int>>& values) {
        copyExampleTo(dir_, name, values);
    }
    void copyExampleTo(const fs::path& dir, const std::string& name,
                       const std::vector<std::pair<std::string, int>>& values) {
        fs::copy(fs::path(RV_SOURCE_DIR) / "examples" / name, dir, fs::copy_options::recursive);
        const fs::path param = dir / "input/param.txt";
        std::ifstream in(param);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        for (const auto& [key, value] : values) {
            const std::regex line("(\\n[0-9]+:" + key + " +)[-0-9]+");
            ASSERT_TRUE(std::regex_search(s, line)) << key;
            s = std::regex_replace(s, line, "$01" + std::to_string(value));
        }
        std::ofstream(param) << s;
    }

    int runBatch() { return runBatchIn(dir_); }
    int runBatchIn(const fs::path& where) {
        const std::string exe = RV_BATCH, dir = where.string();
        std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("run"),
                                   const_cast<char*>(dir.c_str()), const_cast<char*>("--quiet"), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

using rv::testing::Rgb;
Rgb at(const RgbImage& img, int x, int y) { return rv::testing::pixelAt(img, x, y); }
bool reddish(Rgb c) { return c.r > 200 && c.b < 90; }
bool bluish(Rgb c) { return c.b > 200 && c.r < 60; }

TEST_F(ExampleFigure, CavityShowsTheFastLidAlongTheTopAndTheLegend) {
    copyExample("cavity2d", {{"parallel", 0}, {"latts", 300}, {"nfig", 300}, {"nfile", 0}});
    ASSERT_EQ(runBatch(), 0);
    const RgbImage img = loadRgbImage((dir_ / "figs/00000300.jpg").string());
    ASSERT_FALSE(img.empty()) << "no figure";
    ASSERT_TRUE(fs::exists(dir_ / "figs/00000000.jpg"));
    // The plot starts 24 pixels down (the 2D top margin); count colours by band.
    int topRed = 0, topCount = 0, middleRed = 0, middleCount = 0;
    for (int x = 40; x < img.width - 40; x += 2) {
        for (int y = 25; y < 32; ++y) topRed += reddish(at(img, x, y)), ++topCount;
        for (int y = img.height / 3; y < img.height / 2; y += 8)
            middleRed += reddish(at(img, x, y)), ++middleCount;
    }
    EXPECT_GT(topRed, topCount / 2) << "the lid's speed along the top";
    EXPECT_LT(middleRed, middleCount / 50) << "slow core";
    // The legend under the plot: blue at its left end, red at its right end.
    int firstBlue = -1, lastRed = -1, legendRow = -1;
    for (int y = img.height - 40; y < img.height && legendRow < 0; ++y) {
        int blue = -1, red = -1;
        for (int x = 0; x < img.width; ++x) {
            if (bluish(at(img, x, y)) && blue < 0) blue = x;
            if (reddish(at(img, x, y))) red = x;
        }
        if (blue >= 0 && red > blue + 100) firstBlue = blue, lastRed = red, legendRow = y;
    }
    ASSERT_GE(legendRow, 0) << "no legend bar";
    EXPECT_LT(firstBlue, img.width / 2);
    EXPECT_GT(lastRed, firstBlue + 100);  // red at the right end of the bar
}

// A window narrower than the legend and the texts beside it at their full width (the cavity at
// 784 pixels): the texts end inside the figure, beside a narrower legend bar.
TEST_F(ExampleFigure, NarrowCavityFigureShowsTheStatusTextsWhole) {
    copyExample("cavity2d", {{"parallel", 0}, {"latts", 20}, {"nfig", 20}, {"nfile", 0}, {"domx", 784}});
    ASSERT_EQ(runBatch(), 0);
    const RgbImage img = loadRgbImage((dir_ / "figs/00000020.jpg").string());
    ASSERT_FALSE(img.empty()) << "no figure";
    ASSERT_LT(img.width, 800);
    // The status rows: the last 36 of the figure, under the plot's frame.
    int rightmostInk = -1, barBlue = -1, barRed = -1;
    for (int y = img.height - 36; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const Rgb c = at(img, x, y);
            if (c.r < 90 && c.g < 90 && c.b < 90) rightmostInk = std::max(rightmostInk, x);
            if (bluish(c) && barBlue < 0) barBlue = x;
            if (reddish(c)) barRed = std::max(barRed, x);
        }
    }
    ASSERT_GE(barBlue, 0) << "no legend bar";
    EXPECT_GT(barRed, barBlue + 200);
    EXPECT_LT(barRed, img.width / 2);
    EXPECT_GT(rightmostInk, img.width * 3 / 4) << "the texts beside the bar";
    // Inside, with the margin the block keeps (a text cut by the edge reaches its last pixels).
    EXPECT_LT(rightmostInk, img.width - 8) << "a text runs out of the figure";
}

// The largest channel difference between two figures over the plot, sampled every few pixels
// (the title line and the texts under the plot hold run times, which differ between runs).
int plotDifference(const RgbImage& a, const RgbImage& b) {
    int worst = 0;
    for (int y = 40; y < a.height - 80; y += 3)
        for (int x = 10; x < a.width - 10; x += 3) {
            const Rgb p = at(a, x, y), q = at(b, x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

TEST_F(ExampleFigure, AFigureShowsTheStepItIsNamedAfterWhileTheRunGoesOn) {
    // The figures are drawn while the solver goes on: figure 100 of a run to step 300 must show
    // the state of step 100, as the last figure of a run that stops at step 100 does.
    copyExample("cavity2d", {{"parallel", 0}, {"latts", 300}, {"nfig", 100}, {"nfile", 0}});
    const fs::path shorter = dir_.string() + "_to100";
    fs::remove_all(shorter);
    copyExampleTo(shorter, "cavity2d", {{"parallel", 0}, {"latts", 100}, {"nfig", 100}, {"nfile", 0}});
    ASSERT_EQ(runBatch(), 0);
    ASSERT_EQ(runBatchIn(shorter), 0);
    const RgbImage long100 = loadRgbImage((dir_ / "figs/00000100.jpg").string());
    const RgbImage long300 = loadRgbImage((dir_ / "figs/00000300.jpg").string());
    const RgbImage short100 = loadRgbImage((shorter / "figs/00000100.jpg").string());
    fs::remove_all(shorter);
    ASSERT_FALSE(long100.empty()) << "figure 100 is missing";
    ASSERT_FALSE(long300.empty()) << "figure 300 is missing";
    ASSERT_FALSE(short100.empty()) << "figure 100 of the shorter run is missing";
    ASSERT_EQ(long100.width, short100.width);
    ASSERT_EQ(long100.height, short100.height);
    EXPECT_LE(plotDifference(long100, short100), 8) << "figure 100 shows another step";
    EXPECT_GT(plotDifference(long100, long300), 60) << "the flow should change from step 100 to 300";
}

TEST_F(ExampleFigure, SphereCaseShowsTheBodySurface) {
    copyExample("sphere3d", {{"parallel", 0}, {"latts", 0}, {"nfile", 0}});
    ASSERT_EQ(runBatch(), 0);
    const RgbImage img = loadRgbImage((dir_ / "figs/00000000.jpg").string());
    ASSERT_FALSE(img.empty()) << "no figure";
    // The surface is grey (150, 150, 150), shaded by its triangle edges; it lies left of the
    // centre of the view (the sphere sits at x = 0.7 m of 2 m).
    long grey = 0, sumX = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const Rgb c = at(img, x, y);
            if (std::abs(c.r - 150) < 30 && std::abs(c.g - c.r) < 12 && std::abs(c.b - c.r) < 12) {
                ++grey;
                sumX += x;
            }
        }
    ASSERT_GT(grey, 5000);
    EXPECT_LT(sumX / grey, img.width / 2);
}

}  // namespace
}  // namespace rv
