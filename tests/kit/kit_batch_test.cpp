// The OpenGL renderer gathers consecutive primitives into shared buffers and few draw calls:
// what the screen shows must still follow the order of the calls and every state change between
// them. Pixel tests through the off-screen back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/image_file.h"
#include "kit/kit.h"
#include "kit/kit_gl.h"
#include "kit/kit_overlay.h"
#include "kit/kit_shapes.h"
#include "support/pixels.h"

namespace {

using rv::Aa;
using rv::Color;
using rv::Fill;
using rv::rgb;
using rv::rgba;

constexpr int kW = 240;
constexpr int kH = 160;

using rv::testing::Rgb;

Rgb at(const rv::RgbImage& img, int x, int y) { return rv::testing::pixelAt(img, x, y); }

bool near(Rgb a, Rgb b, int tol) { return rv::testing::nearRgb(a, b, tol); }

// Largest per-channel difference of two images of one size, and how many channels differ.
struct Difference {
    int largest = 0;
    long channels = 0;
};
Difference difference(const rv::RgbImage& a, const rv::RgbImage& b) {
    Difference d;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        const int v = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        d.largest = std::max(d.largest, v);
        if (v != 0) ++d.channels;
    }
    return d;
}

// Sum over the pixels of how far they are from white (0 … 765 each): the ink of a picture.
long ink(const rv::RgbImage& img) {
    long sum = 0;
    for (std::uint8_t v : img.pixels) sum += 255 - v;
    return sum;
}

// Writes the image as a PNG, each pixel `zoom` x `zoom` large, when RV_KIT_PICTURE_DIR names a
// folder (to look at the pictures).
void keepPicture(const rv::RgbImage& img, const std::string& name, int zoom = 1) {
    const char* dir = std::getenv("RV_KIT_PICTURE_DIR");
    if (!dir) return;
    const int w = img.width * zoom, h = img.height * zoom;
    std::vector<std::uint8_t> big(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &img.pixels[(std::size_t(y / zoom) * img.width + x / zoom) * 3];
            std::copy(p, p + 3, &big[(std::size_t(y) * w + x) * 3]);
        }
    }
    rv::writePngFile(std::string(dir) + "/" + name + ".png", w, h, 3, big.data());
}

class OffscreenKitBatch : public ::testing::Test {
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
        kit_->setBlendMode(rv::BlendMode::Alpha);
        kit_->setBackgroundColor(rgb(255, 255, 255));
        kit_->setDepthTest(false);
        kit_->setDepthWrite(false);
        kit_->setLighting(false);
        kit_->clear();
    }
    void TearDown() override {
        if (auto* g = gl()) {
            frame();
            EXPECT_EQ(g->stats().glErrors, 0);
        }
    }
    rv::Kit& kit() { return *kit_; }
    rv::GlKit* gl() { return dynamic_cast<rv::GlKit*>(kit_); }
    rv::RgbImage frame() { return kit_->readPixels(0, 0, kW, kH); }
    static rv::Kit* kit_;
    static std::string why_;
};
rv::Kit* OffscreenKitBatch::kit_ = nullptr;
std::string OffscreenKitBatch::why_;

// Each case draws a black smooth primitive and a red box over the same spot, in both orders:
// whichever comes second is what the spot shows.
TEST_F(OffscreenKitBatch, EachKindShowsOnTopOfABoxOnlyWhenDrawnAfterIt) {
    const rv::FontHandle font = kit().createFont({"Consolas Bold", 40, 6, 0});
    struct Case {
        const char* name;
        std::function<void(rv::Kit&)> draw;
        int x, y;  // a pixel the primitive covers fully (0, 0: its darkest pixel)
    };
    const Case cases[] = {
        {"line", [](rv::Kit& k) { k.drawLine(20, 50, 100, 50, rgb(0, 0, 0), 5, Aa::On); }, 60, 50},
        {"thin line", [](rv::Kit& k) { k.drawLine(60, 20, 60, 90, rgb(0, 0, 0), 1, Aa::On); }, 60,
         50},
        {"solid circle",
         [](rv::Kit& k) { k.drawCircle(60, 50, 12, rgb(0, 0, 0), Fill::Solid, 1, 0, Aa::On); }, 60,
         50},
        {"circle outline",
         [](rv::Kit& k) { k.drawCircle(60, 50, 12, rgb(0, 0, 0), Fill::Outline, 4, 0, Aa::On); },
         72, 50},
        {"triangle",
         [](rv::Kit& k) {
             k.drawTriangle(40, 30, 90, 50, 40, 70, rgb(0, 0, 0), Fill::Solid, Aa::On);
         },
         60, 50},
        {"text", [font](rv::Kit& k) { k.drawText(40, 30, "\xe2\x96\x88M", rgb(0, 0, 0), font); }, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int x = c.x, y = c.y;
        if (x == 0) {
            kit().clear();
            c.draw(kit());
            const rv::RgbImage alone = frame();
            int best = 766;
            for (int j = 0; j < kH; ++j) {
                for (int i = 0; i < kW; ++i) {
                    const Rgb p = at(alone, i, j);
                    if (p.r + p.g + p.b < best) best = p.r + p.g + p.b, x = i, y = j;
                }
            }
            ASSERT_EQ(best, 0);
        }
        kit().clear();
        c.draw(kit());
        kit().drawBox(0, 0, 120, float(kH), rgb(255, 0, 0), Fill::Solid);
        EXPECT_TRUE(near(at(frame(), x, y), {255, 0, 0}, 0));
        kit().clear();
        kit().drawBox(0, 0, 120, float(kH), rgb(255, 0, 0), Fill::Solid);
        c.draw(kit());
        EXPECT_TRUE(near(at(frame(), x, y), {0, 0, 0}, 0));
    }
    kit().deleteFont(font);
}

// Lines, circles, boxes and text interleaved: each later one covers the earlier ones.
TEST_F(OffscreenKitBatch, InterleavedLinesCirclesBoxesAndTextKeepTheirOrder) {
    const rv::FontHandle font = kit().createFont({"Consolas", 20, 4, 0});
    kit().drawLine(10, 40, 230, 40, rgb(0, 0, 255), 9, Aa::On);                // 1
    kit().drawBox(50, 20, 70, 60, rgb(0, 160, 0), Fill::Solid);                // 2 covers 1
    kit().drawLine(60, 10, 60, 150, rgb(0, 0, 0), 5, Aa::On);                  // 3 covers 2
    kit().drawCircle(150, 40, 15, rgb(255, 0, 0), Fill::Solid, 1, 0, Aa::On);  // 4 covers 1
    kit().drawText(10, 100, "Wm", rgb(0, 0, 0), font);                         // 5
    kit().drawLine(150, 10, 150, 150, rgb(255, 200, 0), 3, Aa::On);            // 6 covers 4
    kit().drawBox(140, 90, 160, 110, rgb(0, 160, 0), Fill::Solid);             // 7 covers 6
    kit().drawCircle(150, 100, 4, rgb(0, 0, 255), Fill::Solid, 1, 0, Aa::On);  // 8 covers 7
    const rv::RgbImage img = frame();
    EXPECT_TRUE(near(at(img, 30, 40), {0, 0, 255}, 0));
    EXPECT_TRUE(near(at(img, 55, 40), {0, 160, 0}, 0));
    EXPECT_TRUE(near(at(img, 60, 40), {0, 0, 0}, 0));
    EXPECT_TRUE(near(at(img, 143, 40), {255, 0, 0}, 0));
    EXPECT_TRUE(near(at(img, 150, 40), {255, 200, 0}, 0));
    EXPECT_TRUE(near(at(img, 150, 93), {0, 160, 0}, 0));
    EXPECT_TRUE(near(at(img, 150, 100), {0, 0, 255}, 0));
    EXPECT_TRUE(near(at(img, 150, 130), {255, 200, 0}, 0));
    kit().deleteFont(font);
}

TEST_F(OffscreenKitBatch, AClipChangeBetweenTwoLinesClipsOnlyTheSecond) {
    kit().drawLine(10, 30, 230, 30, rgb(0, 0, 0), 3, Aa::On);
    kit().setClip(100, 0, 140, kH);
    kit().drawLine(10, 60, 230, 60, rgb(0, 0, 0), 3, Aa::On);
    kit().resetClip();
    kit().drawLine(10, 90, 230, 90, rgb(0, 0, 0), 3, Aa::On);
    const rv::RgbImage img = frame();
    for (int x : {20, 99, 100, 139, 140, 220}) {
        SCOPED_TRACE(x);
        const bool inside = x >= 100 && x < 140;
        EXPECT_TRUE(near(at(img, x, 30), {0, 0, 0}, 0));
        EXPECT_TRUE(near(at(img, x, 60), inside ? Rgb{0, 0, 0} : Rgb{255, 255, 255}, 0));
        EXPECT_TRUE(near(at(img, x, 90), {0, 0, 0}, 0));
    }
}

TEST_F(OffscreenKitBatch, BlendModeAndDrawTargetChangesApplyFromTheNextPrimitive) {
    kit().setBackgroundColor(rgb(0, 0, 0));
    kit().clear();
    kit().drawLine(10, 30, 230, 30, rgba(200, 0, 0, 128), 5, Aa::On);
    kit().setBlendMode(rv::BlendMode::Additive);
    kit().drawLine(120, 10, 120, 150, rgba(200, 0, 0, 128), 5, Aa::On);
    kit().drawLine(10, 30, 100, 30, rgba(0, 200, 0, 255), 5, Aa::On);
    kit().setBlendMode(rv::BlendMode::Alpha);
    kit().drawLine(10, 30, 50, 30, rgba(0, 0, 200, 255), 5, Aa::On);
    // A surface drawn between two lines of the back buffer, then shown on it.
    const rv::ImageHandle surface = kit().createSurface(20, 20);
    ASSERT_NE(surface, 0);
    kit().setDrawTarget(surface);
    kit().drawCircle(10, 10, 6, rgb(255, 255, 255), Fill::Solid, 1, 0, Aa::On);
    kit().setDrawTarget(0);
    kit().drawLine(180, 100, 220, 100, rgb(0, 0, 255), 5, Aa::On);
    kit().drawImage(190, 90, surface);
    const rv::RgbImage img = frame();
    EXPECT_TRUE(near(at(img, 200, 30), {100, 0, 0}, 2));  // half red over black
    EXPECT_TRUE(near(at(img, 120, 60), {100, 0, 0}, 2));  // added to black
    EXPECT_TRUE(near(at(img, 120, 30), {200, 0, 0}, 3));  // added to the half red
    EXPECT_TRUE(near(at(img, 80, 30), {100, 200, 0}, 2));
    EXPECT_TRUE(near(at(img, 30, 30), {0, 0, 200}, 0));
    EXPECT_TRUE(near(at(img, 200, 100), {255, 255, 255}, 0));  // the surface covers the line
    EXPECT_TRUE(near(at(img, 185, 100), {0, 0, 255}, 0));
    kit().deleteImage(surface);
}

// A picture of many smooth lines, arrows, circles, triangles, text and 3D capsules, boxes,
// clip and blend changes among them.
void drawPicture(rv::Kit& k, rv::FontHandle font, const std::function<void()>& after) {
    for (int i = 0; i < 60; ++i) {
        const float a = float(i) * 0.61803f;
        const float x = float((i * 37) % kW), y = float((i * 53) % kH);
        const Color c = rgba((i * 40) % 256, (i * 90) % 256, (i * 150) % 256, 120 + (i * 7) % 136);
        k.drawLine(x, y, x + 40 * std::cos(a), y + 40 * std::sin(a), c, 0.5f + float(i % 5),
                   Aa::On);
        after();
        // An arrow: shaft and two head strokes.
        const float ax = float((i * 71) % kW), ay = float((i * 29) % kH);
        const float dx = 16 * std::cos(a * 3), dy = 16 * std::sin(a * 3);
        k.drawLine(ax, ay, ax + dx, ay + dy, c, 1, Aa::On);
        after();
        k.drawLine(ax + dx, ay + dy, ax + 0.7f * dx - 0.2f * dy, ay + 0.7f * dy + 0.2f * dx, c, 1,
                   Aa::On);
        after();
        k.drawLine(ax + dx, ay + dy, ax + 0.7f * dx + 0.2f * dy, ay + 0.7f * dy - 0.2f * dx, c, 1,
                   Aa::On);
        after();
        k.drawCircle(float((i * 43) % kW), float((i * 61) % kH), 1.5f + float(i % 9), c,
                     i % 2 ? Fill::Outline : Fill::Solid, 1 + float(i % 3), 0, Aa::On);
        after();
        if (i % 10 == 3) {
            k.drawBox(x, y, x + 15, y + 10, rgba(255, 255, 0, 200), Fill::Solid);
            after();
            k.drawText(x, y, "ok", rgb(0, 0, 0), font);
            after();
            k.drawTriangle(x, y, x + 20, y + 5, x + 5, y + 20, rgba(0, 120, 255, 160), Fill::Solid,
                           Aa::On);
            after();
        }
        if (i == 20) k.setClip(30, 20, 200, 130);
        if (i == 40) k.resetClip();
        if (i == 45) k.setBlendMode(rv::BlendMode::Additive);
        if (i == 50) k.setBlendMode(rv::BlendMode::Alpha);
    }
    k.setCamera({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    k.setPerspective(0.8f);
    k.setDepthTest(true);
    k.setDepthWrite(true);
    for (int i = 0; i < 20; ++i) {
        const float a = float(i) * 0.9f;
        const rv::Vec3f p{-3.0f + 0.3f * float(i), -1.5f + 0.15f * float(i % 7),
                          0.1f * float(i % 3)};
        k.drawCapsule3D(p, p + rv::Vec3f{0.6f * std::cos(a), 0.6f * std::sin(a), 0.2f}, 0.08f, 6,
                        rgb(200, 40 + i * 10, 40), rgb(0, 0, 0), Fill::Solid);
        after();
        k.drawLine3D(p, p + rv::Vec3f{0, 0.8f, 0}, rgb(0, 0, 0));
        after();
        if (i == 10) k.setDepthTest(false);
    }
    k.setDepthTest(false);
    k.setDepthWrite(false);
    k.drawLine(0, 0, float(kW), float(kH), rgba(0, 0, 0, 200), 2, Aa::On);
}

TEST_F(OffscreenKitBatch, ABatchedPictureMatchesOneDrawnWithAFlushAfterEveryPrimitive) {
    rv::GlKit* g = gl();
    ASSERT_NE(g, nullptr);
    const rv::FontHandle font = kit().createFont({"Consolas", 14, 4, 0});
    frame();
    long calls = g->stats().drawCalls;
    drawPicture(kit(), font, [] {});
    const rv::RgbImage batched = frame();
    const long batchedCalls = g->stats().drawCalls - calls;
    keepPicture(batched, "batched_picture", 4);

    kit().clear();
    frame();
    calls = g->stats().drawCalls;
    const long flushes = g->stats().flushes;
    // A one-pixel read-back rasterizes everything recorded so far.
    drawPicture(kit(), font, [this] { kit().readPixels(0, 0, 1, 1); });
    const rv::RgbImage flushed = frame();
    const long flushedCalls = g->stats().drawCalls - calls;

    EXPECT_GT(ink(batched), 0);
    const Difference d = difference(batched, flushed);
    EXPECT_LE(d.largest, 2);
    // The reference really drew primitive by primitive (358 of them; lines on a back buffer
    // holding nothing else yet may be composited on the CPU, without a draw call).
    EXPECT_GE(g->stats().flushes - flushes, 358);
    EXPECT_GE(flushedCalls, 350);
    // Batched: the 2D part is one draw call for each clip and blend state; the 3D part
    // alternates capsules and lines.
    EXPECT_LT(batchedCalls * 5, flushedCalls);
    kit().deleteFont(font);
}

// A smooth circle of the automatic segment count is drawn round; its pixels stay those of the
// fine polygon it used to be, to a small fraction of a pixel.
TEST_F(OffscreenKitBatch, RoundCirclesMatchTheirFinePolygons) {
    struct Case {
        float r;
        Fill fill;
        float thickness;
    };
    const Case cases[] = {{1.5f, Fill::Solid, 1},    {3.2f, Fill::Solid, 1},
                          {7.7f, Fill::Solid, 1},    {30, Fill::Solid, 1},
                          {60, Fill::Solid, 1},      {2.5f, Fill::Outline, 1},
                          {9.3f, Fill::Outline, 1},  {25, Fill::Outline, 3.5f},
                          {55, Fill::Outline, 1.5f}, {40, Fill::Outline, 0.4f}};
    // Side by side (round above, polygon below) to look at.
    kit().clear();
    float x = 4;
    for (const Case& c : cases) {
        const float step = std::min(c.r, 18.0f) + c.thickness + 3;
        x += step;
        for (int row = 0; row < 2; ++row) {
            kit().drawCircle(x, 40 + 60 * row, std::min(c.r, 18.0f), rgb(20, 40, 160), c.fill,
                             c.thickness, row == 0 ? 0 : rv::circleSegments(std::min(c.r, 18.0f)),
                             Aa::On);
        }
        x += step;
    }
    keepPicture(frame(), "round_and_polygon_circles", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.r << " thickness " << c.thickness);
        const Color colour = rgba(20, 40, 160, 230);
        kit().clear();
        kit().drawCircle(100.3f, 80.6f, c.r, colour, c.fill, c.thickness, 0, Aa::On);
        const rv::RgbImage round = frame();
        kit().clear();
        kit().drawCircle(100.3f, 80.6f, c.r, colour, c.fill, c.thickness, rv::circleSegments(c.r),
                         Aa::On);
        const rv::RgbImage polygon = frame();
        const Difference d = difference(round, polygon);
        EXPECT_LE(d.largest, 40);
        const double inkRound = double(ink(round)), inkPolygon = double(ink(polygon));
        EXPECT_GT(inkRound, 0);
        // The polygon's corners lie on the circle, its sides inside: the round one has as much
        // ink or a little more, at most the area of the circle over the polygon's.
        const int n = rv::circleSegments(c.r);
        const double pi = 3.14159265358979;
        const double areaRatio = 2 * pi / (n * std::sin(2 * pi / n));
        EXPECT_GE(inkRound / inkPolygon, 0.99);
        EXPECT_LE(inkRound / inkPolygon, areaRatio + 0.01);
        // A solid one covers its centre fully; well outside it nothing is drawn.
        if (c.fill == Fill::Solid && c.r >= 3) {
            EXPECT_TRUE(near(at(round, 100, 80), at(polygon, 100, 80), 0));
            EXPECT_FALSE(near(at(round, 100, 80), {255, 255, 255}, 100));
        }
        EXPECT_TRUE(near(at(round, int(100 + c.r + c.thickness + 3), 80), {255, 255, 255}, 0));
    }
}

}  // namespace

namespace {

// The indexed form of each unit shape names, triangle by triangle, the corners of its list.
TEST(KitShapes, IndexedShapesRepeatTheirTriangleLists) {
    const rv::Shape3D* shapes[] = {&rv::unitSphere(12), &rv::unitHemisphere(4), &rv::unitCone(8),
                                   &rv::unitTube(4), &rv::unitCube()};
    for (const rv::Shape3D* s : shapes) {
        ASSERT_EQ(s->indices.size(), s->positions.size());
        EXPECT_LT(s->cornerPositions.size(), s->positions.size());
        for (std::size_t i = 0; i < s->indices.size(); ++i) {
            const std::uint32_t k = s->indices[i];
            ASSERT_LT(k, s->cornerPositions.size());
            const rv::Vec3f p = s->cornerPositions[k], n = s->cornerNormals[k];
            EXPECT_TRUE(p.x == s->positions[i].x && p.y == s->positions[i].y &&
                        p.z == s->positions[i].z);
            EXPECT_TRUE(n.x == s->normals[i].x && n.y == s->normals[i].y && n.z == s->normals[i].z);
        }
    }
}

}  // namespace

// Indexed triangles draw the pixels of the same triangles listed corner by corner; an index
// beyond the vertices names the first.
TEST_F(OffscreenKitBatch, IndexedTrianglesDrawLikeTheirList) {
    kit().setCamera({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    kit().setPerspective(0.8f);
    kit().setLighting(true);
    rv::Vertex3D v[4];
    const rv::Vec3f p[4] = {{-2, -1, 0}, {2, -1, 0}, {2, 1, 1}, {-2, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = p[i];
        v[i].normal = rv::normalize({0, -0.5f, -1});
        v[i].diffuse = rgb(40 * i, 200, 255 - 50 * i);
    }
    const std::uint32_t idx[9] = {0, 1, 2, 0, 2, 3, 2, 3, 99};
    kit().drawIndexedTriangles3D(v, 4, idx, 9);
    const rv::RgbImage indexed = frame();
    kit().clear();
    const rv::Vertex3D list[9] = {v[0], v[1], v[2], v[0], v[2], v[3], v[2], v[3], v[0]};
    kit().drawTriangles3D(list, 9);
    const rv::RgbImage listed = frame();
    EXPECT_GT(ink(listed), 0);
    EXPECT_EQ(difference(indexed, listed).largest, 0);
}

// Smooth lines through the CPU overlay look like the same lines drawn as triangles: thin and
// thick, at every angle, translucent, overlapping, on white and on colour.
class LineOverlayPath : public OffscreenKitBatch {
protected:
    // The frame drawn by `draw` with the lines as triangles and through the overlay.
    std::pair<rv::RgbImage, rv::RgbImage> bothWays(const std::function<void(rv::Kit&)>& draw) {
        rv::GlKit* g = gl();
        g->setLineBatching(rv::GlKit::LineBatching::Triangles);
        kit().clear();
        draw(kit());
        rv::RgbImage triangles = frame();
        g->setLineBatching(rv::GlKit::LineBatching::Overlay);
        kit().clear();
        draw(kit());
        rv::RgbImage overlay = frame();
        g->setLineBatching(rv::GlKit::LineBatching::Automatic);
        return {std::move(triangles), std::move(overlay)};
    }
    void SetUp() override {
        OffscreenKitBatch::SetUp();
        if (!gl()) GTEST_SKIP() << "not the GL renderer";
    }
};

TEST_F(LineOverlayPath, LinesLookLikeTheirTriangles) {
    struct Case {
        const char* name;
        Color background;
        float thickness;
        int alpha;
    };
    const Case cases[] = {{"hairline on white", rgb(255, 255, 255), 0.5f, 255},
                          {"one pixel on white", rgb(255, 255, 255), 1.0f, 255},
                          {"thick on white", rgb(255, 255, 255), 4.5f, 255},
                          {"translucent on colour", rgb(30, 90, 160), 2.0f, 140},
                          {"wide translucent on colour", rgb(200, 180, 20), 9.0f, 90}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const auto [triangles, overlay] = bothWays([&](rv::Kit& k) {
            k.drawBox(0, 0, kW, kH, cs.background, Fill::Solid);
            // A fan of lines at 24 angles with sub-pixel ends, and overlapping short strokes.
            for (int i = 0; i < 24; ++i) {
                const float a = float(i) * 0.2618f;
                const float x = 60.3f + 0.37f * float(i % 3), y = 80.6f;
                k.drawLine(x + 6 * std::cos(a), y + 6 * std::sin(a), x + 55 * std::cos(a),
                           y + 55 * std::sin(a), rgba(20 + i * 9, 200 - i * 7, 90, cs.alpha),
                           cs.thickness, Aa::On);
            }
            for (int i = 0; i < 120; ++i) {
                const float x = 130 + float((i * 37) % 100) + 0.25f * float(i % 4);
                const float y = 10 + float((i * 53) % 140) + 0.5f * float(i % 2);
                const float a = float(i) * 0.61803f;
                k.drawLine(x, y, x + 14 * std::cos(a), y + 14 * std::sin(a),
                           rgba((i * 40) % 256, (i * 90) % 256, (i * 150) % 256, cs.alpha),
                           cs.thickness, Aa::On);
            }
            // Very short and very long lines, one reaching far beyond the overlay's range, and
            // one not finite (drawn as nothing either way).
            k.drawLine(20, 150, 20.3f, 150.2f, rgba(0, 0, 0, cs.alpha), cs.thickness, Aa::On);
            k.drawLine(-50, 5, 400, 12, rgba(0, 0, 0, cs.alpha), cs.thickness, Aa::On);
            k.drawLine(-3.0e6f, 140, 3.0e6f, 141, rgba(0, 0, 0, cs.alpha), cs.thickness, Aa::On);
            k.drawLine(10, 10, std::nanf(""), 40, rgba(0, 0, 0, cs.alpha), cs.thickness, Aa::On);
        });
        keepPicture(triangles, std::string("lines_triangles_") + cs.name, 3);
        keepPicture(overlay, std::string("lines_overlay_") + cs.name, 3);
        const Difference d = difference(triangles, overlay);
        EXPECT_LE(d.largest, 3);
        EXPECT_NEAR(double(ink(overlay)), double(ink(triangles)), 0.002 * double(ink(triangles)));
    }
}

// Hard-edged circles (small 8-gons, as tracer particles are drawn) fill the same pixels both
// ways, but for the odd pixel whose centre lies on an edge.
TEST_F(LineOverlayPath, HardPolygonsFillTheirTrianglesPixels) {
    const auto [triangles, overlay] = bothWays([&](rv::Kit& k) {
        for (int i = 0; i < 400; ++i) {
            const float x = 5 + float((i * 37) % 230) + 0.13f * float(i % 7);
            const float y = 5 + float((i * 53) % 150) + 0.29f * float(i % 5);
            k.drawCircle(x, y, 1.2f + 0.4f * float(i % 12), rgba((i * 40) % 256, (i * 90) % 256,
                         (i * 150) % 256, i % 3 ? 255 : 150), Fill::Solid, 1, 8);
        }
    });
    keepPicture(overlay, "polygons_overlay", 3);
    long off = 0;
    for (std::size_t n = 0; n + 2 < overlay.pixels.size(); n += 3) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(overlay.pixels[n + c]) - int(triangles.pixels[n + c])) > 3) {
                ++off;
                break;
            }
        }
    }
    EXPECT_LE(off, kW * kH / 500);
    EXPECT_GT(ink(overlay), 0);
    EXPECT_NEAR(double(ink(overlay)), double(ink(triangles)), 0.005 * double(ink(triangles)));
}

// Order, clips, blend changes, surfaces and 3D among the lines: the overlay path keeps them all.
TEST_F(LineOverlayPath, APictureOfEveryKindMatchesTheTrianglePath) {
    const rv::FontHandle font = kit().createFont({"Consolas", 14, 4, 0});
    const auto [triangles, overlay] = bothWays([&](rv::Kit& k) { drawPicture(k, font, [] {}); });
    keepPicture(overlay, "picture_overlay", 4);
    EXPECT_GT(ink(overlay), 0);
    EXPECT_LE(difference(triangles, overlay).largest, 3);
    kit().deleteFont(font);
}

// The overlay's four- and eight-pixel kernels write the same bytes: every picture of the
// overlay tests above, drawn with each.
TEST_F(LineOverlayPath, BothKernelsDrawTheSamePictures) {
    using K = rv::LineOverlay::Kernel;
    if (!rv::LineOverlay::kernelSupported(K::Avx2)) GTEST_SKIP() << "no AVX2 on this CPU";
    const K chosen = rv::LineOverlay::kernel();
    const rv::FontHandle font = kit().createFont({"Consolas", 14, 4, 0});
    const std::function<void(rv::Kit&)> pictures[] = {
        [&](rv::Kit& k) { drawPicture(k, font, [] {}); },
        [](rv::Kit& k) {
            k.drawBox(0, 0, kW, kH, rgb(30, 90, 160), Fill::Solid);
            for (int i = 0; i < 120; ++i) {
                const float a = float(i) * 0.13f, x = 1.3f + float((i * 29) % kW), y = 0.7f + float((i * 17) % kH);
                k.drawLine(x, y, x + 30 * std::cos(a), y + 30 * std::sin(a),
                           rgba(20 + i * 2, 200 - i, 90, 40 + i * 5 % 216), 0.5f + float(i % 7), Aa::On);
            }
            for (int i = 0; i < 30; ++i) {
                k.drawCircle(float((i * 43) % kW) + 0.2f, float((i * 61) % kH) + 0.4f, 1.5f + float(i % 3),
                             rgba(0, (i * 50) % 256, 200, i % 2 ? 255 : 150), Fill::Solid, 1, 8);
            }
        },
    };
    gl()->setLineBatching(rv::GlKit::LineBatching::Overlay);
    for (const auto& draw : pictures) {
        rv::RgbImage by[2];
        for (const K k : {K::Sse2, K::Avx2}) {
            ASSERT_TRUE(rv::LineOverlay::useKernel(k));
            kit().clear();
            draw(kit());
            by[k == K::Avx2] = frame();
        }
        EXPECT_GT(ink(by[1]), 0);
        EXPECT_EQ(by[0].pixels, by[1].pixels);
    }
    rv::LineOverlay::useKernel(chosen);
    gl()->setLineBatching(rv::GlKit::LineBatching::Automatic);
    kit().deleteFont(font);
}

// The same for the overlay alone: lines of every angle, width and opacity, long and short,
// across the frame's edges (widths that end partway through an eight-pixel step), across band
// edges and over pictures already holding colour, on one thread and on several.
TEST(LineOverlayKernels, WriteTheSameBytes) {
    using K = rv::LineOverlay::Kernel;
    if (!rv::LineOverlay::kernelSupported(K::Avx2)) GTEST_SKIP() << "no AVX2 on this CPU";
    const K chosen = rv::LineOverlay::kernel();
    struct Frame {
        int width, height;
    };
    for (const Frame f : {Frame{203, 83}, Frame{7, 40}, Frame{64, 33}, Frame{125, 17}}) {
        SCOPED_TRACE(std::to_string(f.width) + " x " + std::to_string(f.height));
        rv::LineOverlay overlay;
        const float widths[] = {0.3f, 1.0f, 1.5f, 2.25f, 6.0f, 17.0f};
        const int alphas[] = {255, 140, 9};
        const float lengths[] = {0.4f, 3.0f, 40.0f, 500.0f};
        // Centres near each edge of the frame and of a band, and inside.
        const rv::Point2 centres[] = {{0.3f, 10.5f},   {f.width - 0.6f, 20.2f}, {9.7f, 15.9f},
                                      {30.1f, 16.1f},  {f.width * 0.5f, 0.2f},  {f.width * 0.4f, f.height - 0.3f},
                                      {-2.5f, -3.1f},  {f.width + 1.7f, f.height + 0.9f}, {f.width * 0.6f, 31.99f}};
        int n = 0;
        for (int step = 0; step < 48; ++step) {
            const float a = float(step) * 0.1309f;  // 7.5°
            for (const float len : lengths) {
                const rv::Point2 c = centres[std::size_t(n) % std::size(centres)];
                const float w = widths[std::size_t(n / 3) % std::size(widths)];
                const int alpha = alphas[std::size_t(n) % std::size(alphas)];
                const float hx = 0.5f * len * std::cos(a), hy = 0.5f * len * std::sin(a);
                ASSERT_TRUE(overlay.add({c.x - hx, c.y - hy}, {c.x + hx, c.y + hy},
                                        rgba((n * 37) % 256, (n * 91) % 256, (n * 53) % 256, alpha), w));
                ++n;
            }
        }
        const std::size_t pixels = std::size_t(f.width) * f.height * 4;
        // What each start leaves in the frame: a colour fill, nothing, or noise kept.
        std::vector<std::uint8_t> noise(pixels);
        for (std::size_t i = 0; i < pixels; ++i) noise[i] = std::uint8_t((i * 2654435761u) >> 13);
        using S = rv::LineOverlay::Start;
        for (const S start : {S::Filled, S::Cleared, S::Kept}) {
            for (const int threads : {1, 3}) {
                rv::TaskTeam team(threads);
                std::vector<std::uint8_t> by[2];
                for (const K k : {K::Sse2, K::Avx2}) {
                    ASSERT_TRUE(rv::LineOverlay::useKernel(k));
                    std::vector<std::uint8_t> px = noise;
                    const rv::LineOverlay::Rect box =
                        overlay.prepare(0, overlay.size(), {0, 0, f.width, f.height}, &team);
                    overlay.composite(0, overlay.size(), {px.data(), f.width, f.height}, box, start,
                                      rgba(250, 240, 200, 255), &team);
                    by[k == K::Avx2] = std::move(px);
                }
                EXPECT_NE(by[1], noise);
                EXPECT_EQ(by[0], by[1]) << "start " << int(start) << ", threads " << threads;
            }
        }
    }
    rv::LineOverlay::useKernel(chosen);
}

// A large batch is sorted into bands over several threads: the lines still go on in their
// order. Thousands of translucent lines of many colours piled on a small frame composite to the
// same bytes on one thread and on several, and differ when their order is reversed.
TEST(LineOverlayKernels, ABatchSortedOverThreadsKeepsItsOrder) {
    constexpr int w = 150, h = 70;
    const auto picture = [&](bool reversed, int threads) {
        rv::LineOverlay overlay;
        for (int n = 0; n < 6000; ++n) {
            const int i = reversed ? 5999 - n : n;
            const float a = float(i) * 0.61803f, x = float((i * 37) % w) + 0.3f, y = float((i * 53) % h) + 0.6f;
            overlay.add({x, y}, {x + 20 * std::cos(a), y + 20 * std::sin(a)},
                        rgba((i * 40) % 256, (i * 90) % 256, (i * 150) % 256, 60 + i % 150),
                        0.5f + float(i % 4));
        }
        std::unique_ptr<rv::TaskTeam> team = threads > 1 ? std::make_unique<rv::TaskTeam>(threads) : nullptr;
        std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
        const rv::LineOverlay::Rect box = overlay.prepare(0, overlay.size(), {0, 0, w, h}, team.get());
        overlay.composite(0, overlay.size(), {px.data(), w, h}, box, rv::LineOverlay::Start::Filled,
                          rgb(255, 255, 255), team.get());
        return px;
    };
    const std::vector<std::uint8_t> one = picture(false, 1);
    EXPECT_EQ(picture(false, 4), one);
    EXPECT_EQ(picture(false, 7), one);
    EXPECT_NE(picture(true, 4), one);
}

// What each path shows at known pixels of a one-pixel horizontal line, a clipped one and two
// crossing opaque ones (the later on top).
TEST_F(LineOverlayPath, KnownPixelsOfSimpleLines) {
    const auto [triangles, overlay] = bothWays([&](rv::Kit& k) {
        k.drawLine(10, 20, 50, 20, rgb(0, 0, 0), 1, Aa::On);
        k.setClip(100, 0, 120, kH);
        k.drawLine(80, 40, 160, 40, rgb(0, 0, 255), 3, Aa::On);
        k.resetClip();
        k.drawLine(10, 80, 90, 80, rgb(255, 0, 0), 5, Aa::On);
        k.drawLine(50, 60, 50, 100, rgb(0, 160, 0), 5, Aa::On);
    });
    for (const rv::RgbImage* img : {&triangles, &overlay}) {
        SCOPED_TRACE(img == &overlay ? "overlay" : "triangles");
        // From the first pixel's centre to the last one's: half ink on the end pixels, full ink
        // between them, on its row only.
        EXPECT_TRUE(near(at(*img, 10, 20), {128, 128, 128}, 2));
        EXPECT_TRUE(near(at(*img, 50, 20), {128, 128, 128}, 2));
        EXPECT_TRUE(near(at(*img, 11, 20), {0, 0, 0}, 2));
        EXPECT_TRUE(near(at(*img, 49, 20), {0, 0, 0}, 2));
        EXPECT_TRUE(near(at(*img, 30, 19), {255, 255, 255}, 2));
        EXPECT_TRUE(near(at(*img, 30, 21), {255, 255, 255}, 2));
        EXPECT_TRUE(near(at(*img, 9, 20), {255, 255, 255}, 2));
        EXPECT_TRUE(near(at(*img, 110, 40), {0, 0, 255}, 2));
        EXPECT_TRUE(near(at(*img, 99, 40), {255, 255, 255}, 0));
        EXPECT_TRUE(near(at(*img, 120, 40), {255, 255, 255}, 0));
        EXPECT_TRUE(near(at(*img, 50, 80), {0, 160, 0}, 2));
        EXPECT_TRUE(near(at(*img, 30, 80), {255, 0, 0}, 2));
    }
}

// While the back buffer holds only its clear colour and line batches, they are composited on
// the CPU and read back from there; the first other draw on it gets that picture uploaded first.
// Frames mixing both, with read-backs and copies between them, show what the GL path shows.
TEST_F(LineOverlayPath, FramesOfLinesAndOtherDrawsMatchTheGlPathAcrossEveryHandOver) {
    const rv::FontHandle font = kit().createFont({"Consolas", 14, 4, 0});
    const rv::ImageHandle surface = kit().createSurface(60, 40);
    const rv::ImageHandle copy = kit().createSurface(70, 50);
    ASSERT_NE(surface, 0);
    ASSERT_NE(copy, 0);
    int seed = 0;
    // A run of 150 translucent lines of several widths and 40 hard-edged particles.
    const auto lines = [&](rv::Kit& k) {
        ++seed;
        for (int i = 0; i < 150; ++i) {
            const float a = float(i + seed * 7) * 0.61803f;
            const float x = float((i * 37 + seed * 11) % kW) + 0.3f, y = float((i * 53) % kH) + 0.6f;
            k.drawLine(x, y, x + 25 * std::cos(a), y + 25 * std::sin(a),
                       rgba((i * 40) % 256, (i * 90 + seed * 30) % 256, (i * 150) % 256,
                            120 + (i * 7) % 136),
                       0.5f + float(i % 4), Aa::On);
        }
        for (int i = 0; i < 40; ++i) {
            k.drawCircle(float((i * 43 + seed * 5) % kW) + 0.2f, float((i * 61) % kH) + 0.4f,
                         1.5f + float(i % 3), rgba(0, (i * 50) % 256, 200, i % 2 ? 255 : 150),
                         Fill::Solid, 1, 8);
        }
    };
    const auto box = [](rv::Kit& k) {
        k.drawBox(40, 30, 150, 90, rgba(255, 200, 0, 170), Fill::Solid);
    };
    const auto text = [&](rv::Kit& k) { k.drawText(20, 100, "t = 1.5 s", rgb(0, 0, 0), font); };
    const auto solid = [](rv::Kit& k) {
        k.setCamera({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
        k.setPerspective(0.8f);
        k.setDepthTest(true);
        k.setDepthWrite(true);
        k.drawCapsule3D({-2, -1, 0}, {2, 1, 0.5f}, 0.4f, 8, rgb(200, 60, 40), rgb(0, 0, 0),
                        Fill::Solid);
        k.setDepthTest(false);
        k.setDepthWrite(false);
    };
    const auto readOne = [](rv::Kit& k) { k.readPixels(5, 5, 1, 1); };
    const auto clearAgain = [](rv::Kit& k) { k.clear(); };
    const auto fromSurface = [&](rv::Kit& k) {
        k.setDrawTarget(surface);
        k.clear();
        k.drawLine(0, 0, 60, 40, rgb(0, 0, 255), 3, Aa::On);
        k.setDrawTarget(0);
        k.drawImage(170, 100, surface);
    };
    // The screen as it stands, copied and drawn again elsewhere.
    const auto copyBack = [&](rv::Kit& k) {
        k.copyToImage(20, 20, 90, 70, copy);
        k.drawImage(150, 5, copy);
    };
    const auto clipped = [&](rv::Kit& k) {
        k.setClip(30, 20, 200, 130);
        lines(k);
        k.resetClip();
    };
    using Step = std::function<void(rv::Kit&)>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool onCpu;  // nothing but lines on the back buffer: no GL draw for it
    };
    const Case cases[] = {
        {"lines only", {lines, clipped}, true},
        {"lines across read-backs", {lines, readOne, lines, readOne}, true},
        {"a box before", {box, lines}, false},
        {"a box between", {lines, box, lines}, false},
        {"text after", {lines, text}, false},
        {"3D between", {lines, solid, lines}, false},
        {"a read-back, then a box", {lines, readOne, box, lines}, false},
        {"a surface drawn between", {lines, fromSurface, lines}, false},
        {"a copy of the screen", {lines, copyBack, lines}, false},
        {"lines read back, cleared, then a box and a copy", {lines, readOne, clearAgain, box, copyBack},
         false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const int first = seed;
        long calls = 0;
        const auto [triangles, overlay] = bothWays([&](rv::Kit& k) {
            seed = first;
            calls = gl()->stats().drawCalls;
            for (const Step& step : cs.steps) step(k);
        });
        const long overlayCalls = gl()->stats().drawCalls - calls;
        keepPicture(triangles, std::string("handover_triangles_") + cs.name, 3);
        keepPicture(overlay, std::string("handover_overlay_") + cs.name, 3);
        EXPECT_GT(ink(overlay), 0);
        EXPECT_LE(difference(triangles, overlay).largest, 3);
        EXPECT_NEAR(double(ink(overlay)), double(ink(triangles)), 0.003 * double(ink(triangles)));
        if (cs.onCpu) EXPECT_EQ(overlayCalls, 0);
        else EXPECT_GT(overlayCalls, 0);
    }
    // A rectangle reaching outside the frame reads the same from the CPU picture as from GL.
    gl()->setLineBatching(rv::GlKit::LineBatching::Overlay);
    kit().clear();
    seed = 0;
    lines(kit());
    const rv::RgbImage cpuPart = kit().readPixels(-20, 100, 80, 90);
    gl()->setLineBatching(rv::GlKit::LineBatching::Triangles);
    kit().clear();
    seed = 0;
    lines(kit());
    const rv::RgbImage glPart = kit().readPixels(-20, 100, 80, 90);
    gl()->setLineBatching(rv::GlKit::LineBatching::Automatic);
    EXPECT_TRUE(near(at(cpuPart, 5, 10), {0, 0, 0}, 0));  // outside: black
    EXPECT_GT(ink(cpuPart), 0);
    EXPECT_LE(difference(cpuPart, glPart).largest, 3);
    kit().deleteImage(surface);
    kit().deleteImage(copy);
    kit().deleteFont(font);
}
