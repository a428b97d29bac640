// Pixel tests of the OpenGL renderer through the off-screen back end.
#include <gtest/gtest.h>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cmath>
#include <filesystem>

#include "base/image_file.h"
#include "kit/kit.h"
#include "kit/kit_gl.h"
#include "kit/kit_scripted.h"
#include "support/pixels.h"

namespace {

using rv::Aa;
using rv::Color;
using rv::Fill;
using rv::rgb;
using rv::rgba;

constexpr int kW = 160;
constexpr int kH = 120;

using rv::testing::Rgb;

Rgb at(const rv::RgbImage& img, int x, int y) { return rv::testing::pixelAt(img, x, y); }

bool near(Rgb a, Rgb b, int tol) { return rv::testing::nearRgb(a, b, tol); }

// Bounding box of the pixels that differ from white.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
};
Box inkBox(const rv::RgbImage& img, int threshold = 40) {
    Box b;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const Rgb c = at(img, x, y);
            if (765 - (c.r + c.g + c.b) > threshold) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1);
                b.y1 = std::max(b.y1, y + 1);
            }
        }
    }
    return b;
}

class OffscreenKit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kit_ = rv::createOffscreenKit(kW, kH, &why_).release(); }
    static void TearDownTestSuite() {
        delete kit_;
        kit_ = nullptr;
    }
    void SetUp() override {
        if (!kit_) GTEST_SKIP() << why_;
        kit_->setDrawTarget(0);
        kit_->resetClip();
        kit_->setBackgroundColor(rgb(255, 255, 255));
        kit_->setDepthTest(false);
        kit_->setDepthWrite(false);
        kit_->clear();
    }
    void TearDown() override {
        // Whatever the test drew, GL reported no error.
        if (auto* gl = dynamic_cast<rv::GlKit*>(kit_)) {
            frame();
            EXPECT_EQ(gl->stats().glErrors, 0);
        }
    }
    rv::Kit& kit() { return *kit_; }
    rv::RgbImage frame() { return kit_->readPixels(0, 0, kW, kH); }
    std::filesystem::path tempDir() {
        const auto dir = std::filesystem::temp_directory_path() /
                         (std::string("rv_kit_") + std::to_string(::getpid()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }
    static rv::Kit* kit_;
    static std::string why_;
};
rv::Kit* OffscreenKit::kit_ = nullptr;
std::string OffscreenKit::why_;

TEST_F(OffscreenKit, BoxesCoverExactlyTheirPixels) {
    struct Case {
        float x0, y0, x1, y1;
        Fill fill;
        float thickness;
    } cases[] = {
        {20, 10, 60, 30, Fill::Solid, 1},
        {5, 50, 17, 53, Fill::Solid, 1},
        {70, 40, 110, 90, Fill::Outline, 3},
    };
    for (const Case& c : cases) {
        kit().clear();
        kit().drawBox(c.x0, c.y0, c.x1, c.y1, rgb(255, 0, 0), c.fill, c.thickness);
        const rv::RgbImage img = frame();
        SCOPED_TRACE(c.x0);
        const Box b = inkBox(img);
        EXPECT_EQ(b.x0, int(c.x0));
        EXPECT_EQ(b.y0, int(c.y0));
        EXPECT_EQ(b.x1, int(c.x1));
        EXPECT_EQ(b.y1, int(c.y1));
        EXPECT_TRUE(near(at(img, int(c.x0), int(c.y0)), {255, 0, 0}, 0));
        EXPECT_TRUE(near(at(img, int(c.x1) - 1, int(c.y1) - 1), {255, 0, 0}, 0));
        const int t = int(c.thickness);
        if (c.fill == Fill::Outline) {
            // The band lies inside: its inner edge t pixels in, the middle untouched.
            EXPECT_TRUE(near(at(img, int(c.x0) + t - 1, int(c.y0) + 10), {255, 0, 0}, 0));
            EXPECT_TRUE(near(at(img, int(c.x0) + t, int(c.y0) + 10), {255, 255, 255}, 0));
            EXPECT_TRUE(near(at(img, int(c.x1) - t - 1, int(c.y1) - t - 1), {255, 255, 255}, 0));
        }
    }
}

TEST_F(OffscreenKit, AlphaBlendsOverWhatIsThere) {
    struct Case {
        Color under;
        Color over;
    } cases[] = {
        {rgb(255, 255, 255), rgba(0, 0, 0, 128)},
        {rgb(0, 0, 255), rgba(255, 0, 0, 64)},
        {rgb(40, 200, 90), rgba(250, 250, 250, 200)},
        {rgb(10, 20, 30), rgba(255, 255, 255, 0)},
    };
    for (const Case& c : cases) {
        kit().clear();
        kit().drawBox(10, 10, 50, 50, c.under, Fill::Solid);
        kit().drawBox(30, 30, 70, 70, c.over, Fill::Solid);
        const rv::RgbImage img = frame();
        const float a = c.over.a / 255.0f;
        auto mix = [a](int o, int u) { return int(std::lround(o * a + u * (1 - a))); };
        const Rgb expected{mix(c.over.r, c.under.r), mix(c.over.g, c.under.g),
                           mix(c.over.b, c.under.b)};
        const Rgb got = at(img, 40, 40);
        EXPECT_TRUE(near(got, expected, 2)) << got.r << "," << got.g << "," << got.b << " vs "
                                            << expected.r << "," << expected.g << "," << expected.b;
        // Over white only where it does not cover the first box.
        EXPECT_TRUE(
            near(at(img, 60, 60), {mix(c.over.r, 255), mix(c.over.g, 255), mix(c.over.b, 255)}, 2));
    }
}

TEST_F(OffscreenKit, LinesCoverTheRightPixels) {
    // A hard horizontal line covers its row from the first point up to the last.
    kit().drawLine(10, 20, 50, 20, rgb(0, 0, 0));
    // A smooth line of thickness 3 covers three rows, fading only at its edges.
    kit().drawLine(10, 60, 90, 60, rgb(0, 0, 0), 3.0f, Aa::On);
    // A smooth diagonal.
    kit().drawLine(100, 10, 150, 60, rgb(0, 0, 0), 1.0f, Aa::On);
    const rv::RgbImage img = frame();
    for (int x = 10; x < 50; ++x) EXPECT_TRUE(near(at(img, x, 20), {0, 0, 0}, 0)) << x;
    EXPECT_TRUE(near(at(img, 50, 20), {255, 255, 255}, 0));
    EXPECT_TRUE(near(at(img, 9, 20), {255, 255, 255}, 0));
    EXPECT_TRUE(near(at(img, 30, 19), {255, 255, 255}, 0));
    EXPECT_TRUE(near(at(img, 30, 21), {255, 255, 255}, 0));
    for (int y = 59; y <= 61; ++y) EXPECT_TRUE(near(at(img, 50, y), {0, 0, 0}, 3)) << y;
    EXPECT_TRUE(near(at(img, 50, 57), {255, 255, 255}, 3));
    EXPECT_TRUE(near(at(img, 50, 63), {255, 255, 255}, 3));
    // On the diagonal: dark on it, partial coverage beside it, nothing two pixels off.
    int partial = 0;
    for (int i = 5; i < 45; ++i) {
        const Rgb on = at(img, 100 + i, 10 + i);
        EXPECT_LT(on.r, 128) << i;
        EXPECT_TRUE(near(at(img, 100 + i + 3, 10 + i), {255, 255, 255}, 0)) << i;
        const Rgb side = at(img, 100 + i + 1, 10 + i);
        if (side.r > 20 && side.r < 235) ++partial;
    }
    EXPECT_GT(partial, 20) << "the diagonal is not anti-aliased";
}

TEST_F(OffscreenKit, CirclesAndRoundBoxesStayInTheirBounds) {
    kit().drawCircle(40, 40, 20, rgb(0, 0, 255), Fill::Solid, 1, 0, Aa::On);
    kit().drawRoundBox(80, 20, 150, 60, 10, rgb(0, 128, 0), Fill::Solid);
    const rv::RgbImage img = frame();
    EXPECT_TRUE(near(at(img, 40, 40), {0, 0, 255}, 0));
    EXPECT_TRUE(near(at(img, 40, 22), {0, 0, 255}, 0));
    EXPECT_TRUE(near(at(img, 40, 17), {255, 255, 255}, 0));
    EXPECT_TRUE(near(at(img, 62, 40), {255, 255, 255}, 0));
    // Rounded corners leave the corner pixel empty, edges midway are filled.
    EXPECT_TRUE(near(at(img, 80, 20), {255, 255, 255}, 0));
    EXPECT_TRUE(near(at(img, 115, 20), {0, 128, 0}, 40));
    EXPECT_TRUE(near(at(img, 80, 40), {0, 128, 0}, 40));
    EXPECT_TRUE(near(at(img, 115, 61), {255, 255, 255}, 0));
}

TEST_F(OffscreenKit, TextWidthMatchesWhatIsDrawn) {
    struct Case {
        rv::FontSpec request;
        const char* text;
    } cases[] = {
        {{"Consolas", 20, 4, 0}, "Width 42"},
        {{"Consolas Bold", 16, 6, 0}, "MWMWM"},
        {{"Meiryo UI", 18, 4, 0}, "日本語 text"},
        {{"Times New Roman Bold", 24, 16, 0}, "Rheovantic+"},
    };
    for (const Case& c : cases) {
        const rv::FontHandle f = kit().createFont(c.request);
        ASSERT_NE(f, 0) << c.request.face;
        kit().clear();
        kit().drawText(10, 30, c.text, rgb(0, 0, 0), f);
        const rv::RgbImage img = frame();
        const Box b = inkBox(img);
        const int width = kit().textWidth(c.text, f);
        SCOPED_TRACE(c.text);
        ASSERT_FALSE(b.empty());
        EXPECT_GE(b.x0, 10 - 2);
        EXPECT_LE(b.x0, 10 + c.request.size / 4);
        EXPECT_LE(b.x1, 10 + width + 2);
        EXPECT_GE(b.x1, 10 + width - c.request.size / 3);
        // The ink stays on the line: between y and y + size.
        EXPECT_GE(b.y0, 30);
        EXPECT_LE(b.y1, 30 + c.request.size + 1);
        EXPECT_GT(b.y1 - b.y0, c.request.size / 2);
        // Widths add up character by character.
        EXPECT_EQ(kit().textWidth(std::string(c.text) + c.text, f), 2 * width);
        kit().deleteFont(f);
    }
}

TEST_F(OffscreenKit, TextEdgeSurroundsTheGlyphs) {
    const rv::FontHandle f = kit().createFont({"Consolas", 24, 4, 2});
    kit().setBackgroundColor(rgb(0, 0, 255));
    kit().clear();
    kit().drawText(10, 10, "I", rgb(255, 255, 255), f, rgb(0, 0, 0));
    const rv::RgbImage img = frame();
    kit().deleteFont(f);
    int white = 0, black = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const Rgb c = at(img, x, y);
            if (near(c, {255, 255, 255}, 30)) ++white;
            if (near(c, {0, 0, 0}, 30)) ++black;
        }
    }
    EXPECT_GT(white, 20);
    EXPECT_GT(black, white / 2);
}

TEST_F(OffscreenKit, JpegOfARectangleMatchesTheFrame) {
    for (int x = 0; x < kW; x += 8) {
        kit().drawBox(float(x), 0, float(x + 8), float(kH), rgb(x * 255 / kW, 120, 255 - x),
                      Fill::Solid);
    }
    kit().drawBox(10, 5, 40, 25, rgb(255, 0, 0), Fill::Solid);    // top-left of the rectangle
    kit().drawBox(90, 50, 110, 65, rgb(0, 0, 255), Fill::Solid);  // bottom-right of it
    const auto dir = tempDir();
    const std::string path = (dir / "frame.jpg").string();
    ASSERT_TRUE(kit().saveJpeg(path, 10, 5, 110, 65, 90));
    const rv::RgbImage jpeg = rv::loadRgbImage(path);
    const rv::RgbImage img = kit().readPixels(10, 5, 100, 60);
    ASSERT_EQ(jpeg.width, 100);
    ASSERT_EQ(jpeg.height, 60);
    // JPEG tolerance: small on average; larger errors only at the sharp colour edges, where the
    // halved chroma resolution smears colour over a pixel or two.
    double sum = 0;
    int far = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            const Rgb a = at(jpeg, x, y), b = at(img, x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            sum += d;
            if (d > 24) ++far;
        }
    }
    EXPECT_LT(sum / 6000.0, 6.0);
    EXPECT_LT(far, 6000 / 20);
    // Right way up: red at the top-left, blue at the bottom-right.
    EXPECT_TRUE(near(at(jpeg, 5, 5), {255, 0, 0}, 30));
    EXPECT_TRUE(near(at(jpeg, 95, 55), {0, 0, 255}, 30));
    // A folder that does not exist: nothing written, failure reported.
    EXPECT_FALSE(kit().saveJpeg((dir / "missing" / "x.jpg").string(), 0, 0, 10, 10, 80));
    std::filesystem::remove_all(dir);
}

TEST_F(OffscreenKit, ImagesDrawUprightStretchedRotatedAndFromSurfaces) {
    rv::RgbaImage pix(4, 2, rgba(0, 0, 0, 255));
    pix.set(0, 0, rgb(255, 0, 0));
    pix.set(3, 0, rgb(0, 255, 0));
    pix.set(0, 1, rgb(0, 0, 255));
    const rv::ImageHandle img = kit().createImage(pix);
    ASSERT_NE(img, 0);
    kit().drawImage(10, 10, img);
    kit().drawImageStretched(20, 10, 60, 30, img);                 // 10 x 10 per source pixel
    kit().drawImageRotated(100, 20, 10.0f, 3.14159265f / 2, img);  // a quarter turn clockwise
    const rv::ImageHandle half = kit().createImage(rv::RgbaImage(8, 8, rgb(0, 0, 0)));
    kit().drawImage(10, 40, half, 128);
    // A surface drawn into, then onto the screen.
    const rv::ImageHandle surface = kit().createSurface(20, 10);
    kit().setDrawTarget(surface);
    kit().setBackgroundColor(rgba(0, 0, 0, 0));
    kit().clear();
    kit().setBackgroundColor(rgb(255, 255, 255));
    kit().drawBox(0, 0, 10, 5, rgb(255, 0, 255), Fill::Solid);
    kit().setDrawTarget(0);
    kit().drawImage(120, 80, surface);
    const rv::ImageHandle tile = kit().createSubImage(img, 3, 0, 1, 1);
    kit().drawImageStretched(60, 80, 70, 90, tile);
    const rv::RgbImage f = frame();
    EXPECT_TRUE(near(at(f, 10, 10), {255, 0, 0}, 0));
    EXPECT_TRUE(near(at(f, 13, 10), {0, 255, 0}, 0));
    EXPECT_TRUE(near(at(f, 10, 11), {0, 0, 255}, 0));
    // Stretched: the middle of each source pixel's 10 x 10 block has its colour (smooth
    // scaling mixes in 5 % of each neighbour half a pixel off the middle).
    EXPECT_TRUE(near(at(f, 24, 14), {255, 0, 0}, 30));
    EXPECT_TRUE(near(at(f, 54, 14), {0, 255, 0}, 30));
    EXPECT_TRUE(near(at(f, 24, 24), {0, 0, 255}, 30));
    // Rotated a quarter turn clockwise about (100, 20): the top-left source pixel (red) lands at
    // the top-right, the bottom-left (blue) at the top-left.
    EXPECT_TRUE(near(at(f, 104, 4), {255, 0, 0}, 30));
    EXPECT_TRUE(near(at(f, 94, 4), {0, 0, 255}, 30));
    EXPECT_TRUE(near(at(f, 104, 34), {0, 255, 0}, 30));
    EXPECT_TRUE(near(at(f, 12, 42), {127, 127, 127}, 2));
    EXPECT_TRUE(near(at(f, 122, 82), {255, 0, 255}, 0));    // surface top-left, upright
    EXPECT_TRUE(near(at(f, 125, 87), {255, 255, 255}, 0));  // cleared transparent
    // A tile stretched shows only its own pixel, nothing of its neighbours in the sheet.
    EXPECT_TRUE(near(at(f, 60, 80), {0, 255, 0}, 0));
    EXPECT_TRUE(near(at(f, 69, 89), {0, 255, 0}, 0));
    // Copying back from the screen into an image keeps it upright.
    const rv::ImageHandle copy = kit().createImage(rv::RgbaImage(4, 2));
    kit().copyToImage(10, 10, 14, 12, copy);
    kit().drawImageStretched(0, 100, 40, 120, copy);
    const rv::RgbImage g = frame();
    EXPECT_TRUE(near(at(g, 4, 104), {255, 0, 0}, 30));
    EXPECT_TRUE(near(at(g, 4, 114), {0, 0, 255}, 30));
    for (rv::ImageHandle h : {img, half, surface, tile, copy}) kit().deleteImage(h);
}

TEST_F(OffscreenKit, CellGridCoversTheSamePixelsAsBoxes) {
    // Translucent cells blend; an opaque grid (drawn without blending) must come out the same
    // as boxes too, and what is drawn after it still blends.
    const int nx = 7, ny = 5;
    const float cw = 3.5f, ch = 2.25f;
    for (const bool translucent : {true, false}) {
        SCOPED_TRACE(translucent);
        std::vector<Color> colours;
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const int alpha = translucent ? 255 - 30 * ((i + j) % 2) : 255;
                colours.push_back(rgba(i * 36, j * 60, 200, alpha));
            }
        }
        const Color over = rgba(250, 250, 0, 100);
        kit().clear();
        kit().drawBox(0, 0, float(kW), float(kH), rgb(30, 60, 90), Fill::Solid);
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                kit().drawBox(11.3f + i * cw, 7.6f + j * ch, 11.3f + (i + 1) * cw,
                              7.6f + (j + 1) * ch, colours[std::size_t(j) * nx + i], Fill::Solid);
            }
        }
        kit().drawBox(20, 10, 30, 20, over, Fill::Solid);
        const rv::RgbImage boxes = kit().readPixels(0, 0, 60, 30);
        kit().clear();
        kit().drawBox(0, 0, float(kW), float(kH), rgb(30, 60, 90), Fill::Solid);
        kit().drawCellGrid(11.3f, 7.6f, cw, ch, nx, ny, colours.data());
        kit().drawBox(20, 10, 30, 20, over, Fill::Solid);
        const rv::RgbImage grid = kit().readPixels(0, 0, 60, 30);
        int differing = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 60; ++x) differing += !near(at(boxes, x, y), at(grid, x, y), 1);
        }
        EXPECT_EQ(differing, 0);
        // The translucent box over the grid is a blend, not its own colour.
        const Rgb blended = at(grid, 25, 15);
        EXPECT_FALSE(near(blended, {250, 250, 0}, 20));
    }
}

TEST_F(OffscreenKit, ReadBackOfARectangleReachingOutsideIsBlackThere) {
    kit().drawBox(0, 0, float(kW), float(kH), rgb(10, 200, 30), Fill::Solid);
    kit().drawBox(float(kW - 2), float(kH - 1), float(kW), float(kH), rgb(250, 0, 0), Fill::Solid);
    const rv::RgbImage img = kit().readPixels(kW - 4, kH - 3, 8, 6);
    ASSERT_EQ(img.width, 8);
    EXPECT_TRUE(near(at(img, 0, 0), {10, 200, 30}, 0));
    EXPECT_TRUE(near(at(img, 3, 2), {250, 0, 0}, 0));
    EXPECT_TRUE(near(at(img, 1, 2), {10, 200, 30}, 0));
    EXPECT_TRUE(near(at(img, 4, 0), {0, 0, 0}, 0));
    EXPECT_TRUE(near(at(img, 0, 3), {0, 0, 0}, 0));
}

TEST_F(OffscreenKit, ImageUpdatesKeepTheirPlaceAmongTheDraws) {
    const rv::ImageHandle img = kit().createImage(rv::RgbaImage(4, 4, rgb(255, 0, 0)));
    kit().drawImage(0, 0, img);
    kit().updateImage(img, rv::RgbaImage(4, 4, rgb(0, 0, 255)));
    kit().drawImage(10, 0, img);
    const rv::RgbImage f = frame();
    EXPECT_TRUE(near(at(f, 1, 1), {255, 0, 0}, 0));  // drawn before the update
    EXPECT_TRUE(near(at(f, 11, 1), {0, 0, 255}, 0));
    kit().deleteImage(img);
}

TEST_F(OffscreenKit, TextStaysRightWhenTheGlyphAtlasFillsUp) {
    auto* gl = dynamic_cast<rv::GlKit*>(&kit());
    ASSERT_NE(gl, nullptr);
    const rv::FontHandle big = kit().createFont({"Meiryo UI", 240, 4, 0});
    const rv::FontHandle small = kit().createFont({"Consolas", 20, 4, 0});
    kit().drawText(5, 5, "Ag", rgb(0, 0, 0), small);
    const rv::RgbImage before = kit().readPixels(0, 0, 40, 30);
    // Some four hundred large glyphs do not fit in the atlas together.
    std::string many;
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 400; ++cp) {
        many += char(0xE0 | (cp >> 12));
        many += char(0x80 | ((cp >> 6) & 0x3F));
        many += char(0x80 | (cp & 0x3F));
    }
    const long flushes = gl->stats().flushes;
    for (int i = 0; i < 40; ++i) {
        kit().clear();
        kit().drawText(0, 40, std::string_view(many).substr(std::size_t(i) * 30, 30), rgb(0, 0, 0),
                       big);
    }
    // Nothing was read back: only a full atlas made the renderer draw (and start it afresh).
    EXPECT_GT(gl->stats().flushes, flushes);
    kit().clear();
    kit().drawText(5, 5, "Ag", rgb(0, 0, 0), small);
    const rv::RgbImage after = kit().readPixels(0, 0, 40, 30);
    int differing = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) differing += !near(at(before, x, y), at(after, x, y), 0);
    }
    EXPECT_EQ(differing, 0);
    kit().deleteFont(big);
    kit().deleteFont(small);
}

TEST_F(OffscreenKit, ClippingLimitsDrawing) {
    kit().setClip(20, 20, 40, 40);
    kit().drawBox(0, 0, float(kW), float(kH), rgb(0, 0, 0), Fill::Solid);
    kit().resetClip();
    const rv::RgbImage img = frame();
    const Box b = inkBox(img);
    EXPECT_EQ(b.x0, 20);
    EXPECT_EQ(b.y0, 20);
    EXPECT_EQ(b.x1, 40);
    EXPECT_EQ(b.y1, 40);
}

TEST_F(OffscreenKit, UnseenFramesAreNeverRasterized) {
    auto* gl = dynamic_cast<rv::GlKit*>(&kit());
    ASSERT_NE(gl, nullptr);
    frame();
    const long before = gl->stats().flushes;
    for (int frameNo = 0; frameNo < 5; ++frameNo) {
        kit().clear();
        for (int i = 0; i < 1000; ++i) {
            kit().drawLine(0, float(i % kH), float(kW), float((i * 7) % kH), rgb(0, 0, 0), 1,
                           Aa::On);
        }
        kit().present();  // off-screen: nothing is shown, so nothing needs drawing
    }
    EXPECT_EQ(gl->stats().flushes, before);
    kit().clear();
    kit().drawBox(0, 0, 5, 5, rgb(0, 0, 0), Fill::Solid);
    const rv::RgbImage img = frame();
    EXPECT_EQ(gl->stats().flushes, before + 1);
    EXPECT_TRUE(near(at(img, 2, 2), {0, 0, 0}, 0));
    EXPECT_TRUE(near(at(img, 80, 60), {255, 255, 255}, 0));
}

TEST_F(OffscreenKit, ManyLinesAreFewDrawCalls) {
    auto* gl = dynamic_cast<rv::GlKit*>(&kit());
    ASSERT_NE(gl, nullptr);
    const rv::FontHandle f = kit().createFont({"Consolas", 12, 4, 0});
    // As triangles, lines and text share draw calls; through the overlay, each run of lines
    // between two texts is one quad.
    for (const auto mode : {rv::GlKit::LineBatching::Triangles, rv::GlKit::LineBatching::Overlay}) {
        gl->setLineBatching(mode);
        kit().clear();
        const long before = gl->stats().drawCalls;
        for (int i = 0; i < 2000; ++i) {
            kit().drawLine(0, float(i % kH), float(kW), float((i * 3) % kH), rgb(i % 255, 0, 0), 1,
                           Aa::On);
            if (i % 100 == 0) kit().drawText(float(i % kW), 10, "txt", rgb(0, 0, 0), f);
        }
        frame();
        EXPECT_LE(gl->stats().drawCalls - before, mode == rv::GlKit::LineBatching::Triangles ? 2 : 41);
    }
    gl->setLineBatching(rv::GlKit::LineBatching::Automatic);
    kit().deleteFont(f);
}

// A camera on -z looking at the origin, a lit cube and an unlit triangle.
TEST_F(OffscreenKit, LitCubeAndTriangleAppearAtTheirScreenPositions) {
    kit().setDepthTest(true);
    kit().setDepthWrite(true);
    kit().setCamera({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    kit().setPerspective(1.0f);
    rv::PointLight light;
    light.position = {0, 0, -10};
    light.range = 100;
    light.attenuation0 = 0.7f;
    light.attenuation1 = 0.0006f;
    light.ambient = rgb(40, 40, 40);
    kit().setPointLight(light);
    kit().setLighting(true);
    kit().setBackgroundColor(rgb(0, 0, 0));
    kit().clear();
    kit().drawCube3D({1, -1, -1}, {3, 1, 1}, rgb(200, 100, 50), rgb(0, 0, 0), Fill::Solid);
    kit().setLighting(false);
    rv::Vertex3D tri[3];
    tri[0].position = {-4, -1, 0};
    tri[1].position = {-2, 2, 0};
    tri[2].position = {-1, -1, 0};
    for (auto& v : tri) v.diffuse = rgb(0, 255, 0);
    kit().drawTriangles3D(tri, 3);
    const rv::RgbImage img = frame();
    const rv::Vec3f cubeFront = kit().worldToScreen({2, 0, -1});
    const Rgb lit = at(img, int(cubeFront.x), int(cubeFront.y));
    // Facing the light at distance 9.2: 200 x (0.157 + 1 / 0.7055) clips to 255; green
    // 100 x 1.574 = 157, blue 79 (a little less: lit per vertex, the corners are farther).
    EXPECT_TRUE(near(lit, {255, 157, 79}, 8)) << lit.r << "," << lit.g << "," << lit.b;
    const rv::Vec3f centroid = kit().worldToScreen({-7.0f / 3, 0, 0});
    EXPECT_TRUE(near(at(img, int(centroid.x), int(centroid.y)), {0, 255, 0}, 0));
    // Left of the origin in the world is left on the screen.
    EXPECT_LT(centroid.x, kW / 2);
    EXPECT_GT(cubeFront.x, kW / 2);
    EXPECT_TRUE(near(at(img, 2, 2), {0, 0, 0}, 0));
    // The depth buffer hides what is behind: a red triangle behind the cube stays unseen.
    rv::Vertex3D back[3];
    back[0].position = {0, -2, 5};
    back[1].position = {4, -2, 5};
    back[2].position = {2, 3, 5};
    for (auto& v : back) v.diffuse = rgb(255, 0, 0);
    kit().drawTriangles3D(back, 3);
    const Rgb after = at(frame(), int(cubeFront.x), int(cubeFront.y));
    EXPECT_TRUE(near(after, lit, 0));
}

TEST_F(OffscreenKit, DepthIsClearedForEvery3DFrameEvenAfter2DOnlyFrames) {
    // A near quad fills the depth buffer; 2D-only frames follow (their clears may skip depth);
    // a later 3D frame with a farther quad must still show it, on the back buffer and on a
    // surface alike.
    kit().setCamera({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    kit().setPerspective(1.0f);
    kit().setLighting(false);
    auto quad = [&](float z, Color c) {
        rv::Vertex3D q[6];
        const rv::Vec3f p[6] = {{-3, -3, z}, {3, -3, z}, {3, 3, z},
                                {-3, -3, z}, {3, 3, z},  {-3, 3, z}};
        for (int i = 0; i < 6; ++i) {
            q[i].position = p[i];
            q[i].diffuse = c;
        }
        kit().drawTriangles3D(q, 6);
    };
    const rv::ImageHandle surface = kit().createSurface(kW, kH);
    ASSERT_NE(surface, 0);
    for (rv::ImageHandle target : {rv::ImageHandle(0), surface}) {
        SCOPED_TRACE(target);
        kit().setDrawTarget(target);
        kit().setDepthTest(true);
        kit().setDepthWrite(true);
        kit().clear();
        quad(-2, rgb(255, 0, 0));
        EXPECT_TRUE(near(at(frame(), kW / 2, kH / 2), {255, 0, 0}, 0));
        kit().setDepthTest(false);
        kit().setDepthWrite(false);
        for (int k = 0; k < 2; ++k) {
            kit().clear();
            kit().drawBox(10, 10, 30, 30, rgb(0, 0, 255), Fill::Solid);
            EXPECT_TRUE(near(at(frame(), kW / 2, kH / 2), {255, 255, 255}, 0));
        }
        kit().setDepthTest(true);
        kit().setDepthWrite(true);
        kit().clear();
        quad(2, rgb(0, 255, 0));
        EXPECT_TRUE(near(at(frame(), kW / 2, kH / 2), {0, 255, 0}, 0));
    }
    kit().setDrawTarget(0);
    kit().deleteImage(surface);
}

TEST_F(OffscreenKit, LightingDependsOnTheFaceAndTheRange) {
    kit().setDepthTest(true);
    kit().setDepthWrite(true);
    kit().setCamera({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    kit().setPerspective(1.0f);
    kit().setLighting(true);
    kit().setBackgroundColor(rgb(0, 0, 0));
    rv::PointLight light;
    light.ambient = rgb(0, 0, 0);
    light.range = 100;
    auto litValue = [&](rv::Vec3f lightPos, float range) {
        light.position = lightPos;
        light.range = range;
        kit().setPointLight(light);
        kit().clear();
        rv::Vertex3D q[6];
        const rv::Vec3f p[6] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0},
                                {-1, -1, 0}, {1, 1, 0},  {-1, 1, 0}};
        for (int i = 0; i < 6; ++i) {
            q[i].position = p[i];
            q[i].normal = {0, 0, -1};  // facing the camera
            q[i].diffuse = rgb(200, 200, 200);
        }
        kit().drawTriangles3D(q, 6);
        return at(frame(), kW / 2, kH / 2).r;
    };
    const int facing = litValue({0, 0, -10}, 100);
    const int grazing = litValue({20, 0, -1}, 100);
    const int behind = litValue({0, 0, 10}, 100);
    const int outOfRange = litValue({0, 0, -10}, 5);
    EXPECT_NEAR(facing, 200, 3);
    EXPECT_GT(grazing, 0);
    EXPECT_LT(grazing, facing / 2);
    EXPECT_EQ(behind, 0);
    EXPECT_EQ(outOfRange, 0);
}

TEST_F(OffscreenKit, MeshesAndPrimitivesDraw) {
    kit().setDepthTest(true);
    kit().setDepthWrite(true);
    kit().setCamera({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    kit().setPerspective(1.0f);
    kit().setLighting(false);
    kit().setBackgroundColor(rgb(0, 0, 0));
    kit().clear();
    rv::Vertex3D v[4];
    const rv::Vec3f p[4] = {{-4, 1, 0}, {-2, 1, 0}, {-2, 3, 0}, {-4, 3, 0}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = p[i];
        v[i].diffuse = rgb(0, 0, 255);
    }
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    const rv::MeshHandle mesh = kit().createMesh(v, 4, idx, 6);
    ASSERT_NE(mesh, 0);
    kit().drawMesh(mesh);
    kit().drawSphere3D({2, 2, 0}, 1, 12, rgb(255, 0, 0), rgb(0, 0, 0), Fill::Solid);
    kit().drawCone3D({-3, -1, 0}, {-3, -3, 0}, 1, 12, rgb(0, 255, 0), rgb(0, 0, 0), Fill::Solid);
    kit().drawCapsule3D({1, -2, 0}, {3, -2, 0}, 0.5f, 12, rgb(255, 255, 0), rgb(0, 0, 0),
                        Fill::Solid);
    kit().drawLine3D({-1, 0, 0}, {1, 0, 0}, rgb(255, 255, 255));
    const rv::RgbImage img = frame();
    auto colourAt = [&](rv::Vec3f w) {
        const rv::Vec3f s = kit().worldToScreen(w);
        return at(img, int(s.x), int(s.y));
    };
    EXPECT_TRUE(near(colourAt({-3, 2, 0}), {0, 0, 255}, 0));
    EXPECT_TRUE(near(colourAt({2, 2, -1}), {255, 0, 0}, 0));
    EXPECT_TRUE(near(colourAt({-3, -2.5f, 0}), {0, 255, 0}, 0));
    EXPECT_TRUE(near(colourAt({0.75f, -2, 0}), {255, 255, 0}, 0));  // inside the first end cap
    EXPECT_TRUE(near(colourAt({2, -2, 0}), {255, 255, 0}, 0));
    EXPECT_TRUE(near(colourAt({0, 0, 0}), {255, 255, 255}, 0));
    EXPECT_TRUE(near(colourAt({0, 2, 0}), {0, 0, 0}, 0));
    kit().deleteMesh(mesh);
}

TEST_F(OffscreenKit, ScriptedInputDrivesTheOffscreenKit) {
    std::string why;
    auto k = rv::createOffscreenKit(
        32, 32, {rv::InputFrame::mouse(1, 2), rv::InputFrame::mouse(3, 4, 1)}, &why);
    ASSERT_NE(k, nullptr) << why;
    EXPECT_EQ(k->mouseX(), 1);
    EXPECT_EQ(k->pumpMessages(), rv::PumpResult::Running);
    EXPECT_TRUE(k->mousePressed(rv::MouseButton::Left));
    EXPECT_EQ(k->mouseY(), 4);
    EXPECT_EQ(k->pumpMessages(), rv::PumpResult::Closed);
    // Both kits keep their own context: drawing on the first still works.
    k->drawBox(0, 0, 4, 4, rgb(255, 0, 0), Fill::Solid);
    kit().drawBox(0, 0, 4, 4, rgb(0, 255, 0), Fill::Solid);
    EXPECT_TRUE(near(at(k->readPixels(0, 0, 4, 4), 1, 1), {255, 0, 0}, 0));
    EXPECT_TRUE(near(at(frame(), 1, 1), {0, 255, 0}, 0));
}

}  // namespace

namespace {

// The window back end needs an X server (for example under xvfb-run); without one it reports
// why and the test is skipped.
TEST(WindowKit, WindowBackEndDrawsAndPumps) {
    rv::WindowOptions options;
    options.width = 64;
    options.height = 48;
    options.background = rgb(0, 176, 240);
    std::string why;
    auto kit = rv::createWindowKit(options, &why);
    if (!kit) GTEST_SKIP() << why;
    kit->clear();
    kit->drawBox(0, 0, 8, 8, rgb(255, 0, 0), Fill::Solid);
    kit->present();
    EXPECT_EQ(kit->pumpMessages(), rv::PumpResult::Running);
    const rv::RgbImage img = kit->readPixels(0, 0, 64, 48);
    EXPECT_TRUE(near(at(img, 2, 2), {255, 0, 0}, 0));
    EXPECT_TRUE(near(at(img, 30, 30), {0, 176, 240}, 0));
    kit->setDrawSize(80, 40);
    EXPECT_EQ(kit->drawWidth(), 80);
    EXPECT_EQ(kit->readPixels(0, 0, 80, 40).width, 80);
}


// A frame of nothing but smooth lines, which the renderer may keep on the CPU until it is
// presented, reaches the window: what the window shows is what read-back gives. (The software
// renderer swaps by copying, so the window's back buffer still holds the frame after the swap;
// its front buffer cannot be read under a virtual X server.)
TEST(WindowKit, APresentedFrameOfLinesShowsThem) {
    rv::WindowOptions options;
    options.width = 96;
    options.height = 64;
    options.background = rgb(255, 255, 255);
    std::string why;
    auto kit = rv::createWindowKit(options, &why);
    if (!kit) GTEST_SKIP() << why;
    auto* g = dynamic_cast<rv::GlKit*>(kit.get());
    ASSERT_NE(g, nullptr);
    g->setLineBatching(rv::GlKit::LineBatching::Overlay);
    // Lines only; lines only again; a frame of lines read back but never shown, then one of
    // boxes (drawn by GL from its clear on).
    for (int frame = 0; frame < 3; ++frame) {
        kit->clear();
        for (int i = 0; i < 60; ++i) {
            const float y = 4.0f + float(i % 12) * 5.0f;
            kit->drawLine(4, y, 90, y + float(frame) * 3.0f, rgb(frame ? 200 : 0, 0, 0), 2, Aa::On);
        }
        if (frame == 2) {
            kit->readPixels(0, 0, 96, 64);
            kit->clear();
            for (int i = 0; i < 12; ++i) {
                kit->drawBox(4, 4.0f + float(i) * 5.0f, 90, 6.0f + float(i) * 5.0f, rgb(0, 0, 160),
                             Fill::Solid);
            }
        }
        kit->present();
        const rv::RgbImage read = kit->readPixels(0, 0, 96, 64);
        // The window's pixels, shown at the drawing's size.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        std::vector<std::uint8_t> shown(96 * 64 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 96, 64, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
        glReadBuffer(GL_BACK);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        int largest = 0;
        long inked = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 96; ++x) {
                const Rgb r = at(read, x, y);
                const std::uint8_t* p = &shown[(std::size_t(63 - y) * 96 + x) * 4];
                largest = std::max({largest, std::abs(int(p[0]) - r.r), std::abs(int(p[1]) - r.g),
                                    std::abs(int(p[2]) - r.b)});
                if (p[1] < 128 && p[0] + p[2] < 400) ++inked;
            }
        }
        EXPECT_LE(largest, 1) << "frame " << frame;
        if (const char* dir = std::getenv("RV_KIT_PICTURE_DIR")) {
            // Both pictures, to look at.
            std::vector<std::uint8_t> topDown(96 * 64 * 3);
            for (int n = 0; n < 96 * 64; ++n) {
                for (int c = 0; c < 3; ++c) {
                    topDown[std::size_t(n) * 3 + c] =
                        shown[(std::size_t(63 - n / 96) * 96 + n % 96) * 4 + c];
                }
            }
            const std::string tag = std::to_string(frame) + ".png";
            rv::writePngFile(std::string(dir) + "/window_shown_" + tag, 96, 64, 3, topDown.data());
            rv::writePngFile(std::string(dir) + "/window_read_" + tag, 96, 64, 3, read.pixels.data());
        }
        EXPECT_GT(inked, 96 * 64 / 10) << "frame " << frame;
        EXPECT_TRUE(near(at(read, 2, 2), {255, 255, 255}, 0));
        if (frame == 0) {
            EXPECT_TRUE(near(at(read, 40, 4), {0, 0, 0}, 8));
        }
        if (frame == 2) {
            // The boxes, not the lines read back before them.
            EXPECT_TRUE(near(at(read, 40, 5), {0, 0, 160}, 0));
            EXPECT_TRUE(near(at(read, 40, 7), {255, 255, 255}, 0));
        }
    }
}

}  // namespace

namespace {

TEST(OffscreenKitTextInput, BoxDrawsItsTextInsideItsArea) {
    std::string why;
    auto kit = rv::createOffscreenKit(120, 40, &why);
    if (!kit) GTEST_SKIP() << why;
    kit->setBackgroundColor(rgb(255, 255, 255));
    kit->clear();
    rv::TextInputColors colours;
    colours.background = rgb(255, 255, 200);
    kit->setTextInputColors(colours);
    const rv::FontHandle f = kit->createFont({"Consolas", 16, 4, 0});
    const rv::TextInputHandle box = kit->createTextInput({});
    kit->setTextInputFont(box, f);
    // Far more text than fits: the box scrolls to the caret and clips the rest.
    kit->setTextInputText(box, "0123456789012345678901234567890123456789");
    kit->setActiveTextInput(box);
    kit->drawTextInput(box, 10, 10, 60, 20);
    const rv::RgbImage img = kit->readPixels(0, 0, 120, 40);
    EXPECT_TRUE(near(at(img, 11, 11), {255, 255, 200}, 0));
    const Box ink = inkBox(img, 200);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.x0, 10);
    EXPECT_LE(ink.x1, 70);
    EXPECT_GE(ink.y0, 10);
    EXPECT_LE(ink.y1, 30);
    // The caret at the end sits at the right edge of the area.
    EXPECT_GE(ink.x1, 66);
}

}  // namespace
