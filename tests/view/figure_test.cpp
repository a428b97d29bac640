// Figures of the examples written by `rvx-batch run`, drawn off-screen: sampled pixels and
// colour counts of the cavity's speed map with its lid and legend, and of a 3D body surface.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/image_file.h"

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
        fs::copy(fs::path(RV_SOURCE_DIR) / "examples" / name, dir_, fs::copy_options::recursive);
        const fs::path param = dir_ / "input/param.txt";
        std::ifstream in(param);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        for (const auto& [key, value] : values) {
            const std::regex line("(\\n[0-9]+:" + key + " +)[-0-9]+");
            ASSERT_TRUE(std::regex_search(s, line)) << key;
            s = std::regex_replace(s, line, "${1}" + std::to_string(value));
        }
        std::ofstream(param) << s;
    }

    int runBatch() {
        const std::string exe = RV_BATCH, dir = dir_.string();
        std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("run"),
                                   const_cast<char*>(dir.c_str()), const_cast<char*>("--quiet"), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

struct Rgb {
    int r, g, b;
};
Rgb at(const RgbImage& img, int x, int y) {
    const std::uint32_t c = img.rgb(x, y);
    return {int(c >> 16), int((c >> 8) & 255), int(c & 255)};
}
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
