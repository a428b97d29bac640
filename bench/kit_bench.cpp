// Frame costs of the OpenGL renderer off-screen at 1400 x 800, read-back included: smooth 2D
// lines, circles and arrows, a quantity colour map, text, lit 3D triangles and capsules. Run with
// LP_NUM_THREADS set to the software rasterizer's thread count (for example 15 and 2) to compare.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/image_file.h"
#include "kit/kit.h"
#include "kit/kit_overlay.h"

namespace {

constexpr int kW = 1400;
constexpr int kH = 800;

rv::Kit* kit(benchmark::State& state) {
    // RV_OVERLAY_KERNEL=sse2 runs the line overlay's four-pixel kernel (to compare the kernels).
    static const bool chosen = [] {
        const char* k = std::getenv("RV_OVERLAY_KERNEL");
        return k && std::string(k) == "sse2" && rv::LineOverlay::useKernel(rv::LineOverlay::Kernel::Sse2);
    }();
    benchmark::DoNotOptimize(chosen);
    static std::string why;
    static std::unique_ptr<rv::Kit> k = rv::createOffscreenKit(kW, kH, &why);
    if (!k) state.SkipWithError(why.c_str());
    return k.get();
}

// Ends a frame the way figure output does: everything is read back.
void readBack(rv::Kit& k) {
    const rv::RgbImage img = k.readPixels(0, 0, kW, kH);
    benchmark::DoNotOptimize(img.pixels.data());
}

rv::Color colourOf(float t) {
    const float r = std::clamp(1.5f - std::abs(4 * t - 3), 0.0f, 1.0f);
    const float g = std::clamp(1.5f - std::abs(4 * t - 2), 0.0f, 1.0f);
    const float b = std::clamp(1.5f - std::abs(4 * t - 1), 0.0f, 1.0f);
    return rv::rgb(int(r * 255), int(g * 255), int(b * 255));
}

// The colours of a 512 x 256 quantity map, computed once (the view's work, not drawing).
constexpr int kMapX = 512, kMapY = 256;
const std::vector<rv::Color>& mapColours() {
    static const std::vector<rv::Color> colours = [] {
        std::vector<rv::Color> c(std::size_t(kMapX) * kMapY);
        for (int j = 0; j < kMapY; ++j) {
            for (int i = 0; i < kMapX; ++i) {
                c[std::size_t(j) * kMapX + i] =
                    colourOf(0.5f + 0.5f * std::sin(i * 0.05f) * std::cos(j * 0.07f));
            }
        }
        return c;
    }();
    return colours;
}

// The map as one box per cell.
void drawColourMap(rv::Kit& k) {
    const float cell = 2.5f;
    const std::vector<rv::Color>& colours = mapColours();
    for (int j = 0; j < kMapY; ++j) {
        for (int i = 0; i < kMapX; ++i) {
            const float x = 60 + i * cell, y = 60 + j * cell;
            k.drawBox(x, y, x + cell, y + cell, colours[std::size_t(j) * kMapX + i],
                      rv::Fill::Solid);
        }
    }
}

// The same map as one cell grid (what the 2D view draws).
void drawColourGrid(rv::Kit& k) {
    k.drawCellGrid(60, 60, 2.5f, 2.5f, kMapX, kMapY, mapColours().data());
}

struct Fonts {
    rv::FontHandle f[3];
};

Fonts& fonts(rv::Kit& k) {
    static Fonts fs{{k.createFont({"Consolas", 16, 4, 0}),
                     k.createFont({"Consolas Bold", 20, 6, 0}),
                     k.createFont({"Meiryo UI", 18, 4, 0})}};
    return fs;
}

// 2,000 glyphs: 40 strings of 50 characters, in the three fonts by turns.
void drawGlyphs(rv::Kit& k) {
    const Fonts& fs = fonts(k);
    static const std::string line = "Step 00001234  t = 1.234567e-02 s  Umax = 3.21 m/s";
    for (int i = 0; i < 40; ++i) {
        k.drawText(float(20 + (i % 4) * 340), float(20 + (i / 4) * 70), line, rv::rgb(0, 0, 0),
                   fs.f[i % 3]);
    }
}

// One frame per iteration: clear, draw, read everything back. With RV_KIT_BENCH_PNG set to a
// folder and a `name` given, one more frame is drawn after the timing and written there as
// `name`.png (to look at what is measured; on white, as black on the black clear is not seen).
template <typename Draw>
void frames(benchmark::State& state, Draw draw, const char* name = nullptr) {
    rv::Kit* k = kit(state);
    if (!k) return;
    for (auto _ : state) {
        k->clear();
        draw(*k);
        readBack(*k);
    }
    const char* folder = std::getenv("RV_KIT_BENCH_PNG");
    if (folder && name) {
        k->setBackgroundColor(rv::rgb(255, 255, 255));
        k->clear();
        draw(*k);
        const rv::RgbImage img = k->readPixels(0, 0, kW, kH);
        k->setBackgroundColor(rv::rgb(0, 0, 0));
        rv::writePngFile(std::string(folder) + "/" + name + ".png", img.width, img.height, 3,
                         img.pixels.data());
    }
}

void BM_SmoothLines10k(benchmark::State& state) {
    frames(state, [](rv::Kit& k) {
        for (int i = 0; i < 10000; ++i) {
            const float a = i * 0.61803f;
            const float x = float((i * 37) % kW), y = float((i * 91) % kH);
            k.drawLine(x, y, x + 40 * std::cos(a), y + 40 * std::sin(a), rv::rgb(0, 0, 0), 1.0f,
                       rv::Aa::On);
        }
    }, "smooth_lines_10k");
}
BENCHMARK(BM_SmoothLines10k)->Unit(benchmark::kMillisecond);

// The CPU part of the line overlay alone: the same 10,000 lines measured and composited into an overlay of
// the frame's size, on RV_OVERLAY_THREADS threads (default 1).
void BM_LineOverlayRaster10k(benchmark::State& state) {
    rv::LineOverlay overlay;
    for (int i = 0; i < 10000; ++i) {
        const float a = i * 0.61803f;
        const float x = float((i * 37) % kW) + 0.5f, y = float((i * 91) % kH) + 0.5f;
        overlay.add({x, y}, {x + 40 * std::cos(a), y + 40 * std::sin(a)}, rv::rgb(0, 0, 0), 1.0f);
    }
    const char* kernel = std::getenv("RV_OVERLAY_KERNEL");
    if (kernel && std::string(kernel) == "sse2") rv::LineOverlay::useKernel(rv::LineOverlay::Kernel::Sse2);
    const char* env = std::getenv("RV_OVERLAY_THREADS");
    rv::TaskTeam team(env ? std::atoi(env) : 1);
    for (auto _ : state) {
        const rv::LineOverlay::Rect reach = overlay.prepare(0, overlay.size(), {0, 0, kW, kH}, &team);
        const rv::LineOverlay::Rect box = overlay.rasterize(0, overlay.size(), kW, kH, reach, &team);
        benchmark::DoNotOptimize(box);
        benchmark::DoNotOptimize(overlay.pixels());
    }
}
BENCHMARK(BM_LineOverlayRaster10k)->Unit(benchmark::kMillisecond)->UseRealTime();

// 5,000 filled and 5,000 outlined smooth circles of radius 2 to 12 (particles, probe marks).
void BM_SmoothCircles10k(benchmark::State& state) {
    frames(state, [](rv::Kit& k) {
        for (int i = 0; i < 10000; ++i) {
            const float x = float((i * 37) % kW), y = float((i * 91) % kH);
            const float r = 2.0f + float(i % 11);
            k.drawCircle(x, y, r, colourOf(float(i % 100) / 100.0f),
                         i % 2 ? rv::Fill::Outline : rv::Fill::Solid, 1.5f, 0, rv::Aa::On);
        }
    });
}
BENCHMARK(BM_SmoothCircles10k)->Unit(benchmark::kMillisecond);

// 5,000 smooth arrows of a vector field: a shaft and two head strokes each, two thicknesses.
void BM_SmoothArrows5k(benchmark::State& state) {
    frames(state, [](rv::Kit& k) {
        for (int i = 0; i < 5000; ++i) {
            const float a = i * 0.61803f;
            const float x = float((i * 37) % kW), y = float((i * 91) % kH);
            const float dx = 24 * std::cos(a), dy = 24 * std::sin(a);
            const float tx = x + dx, ty = y + dy;
            const float t = i % 3 ? 1.0f : 2.0f;
            const rv::Color c = colourOf(float(i % 100) / 100.0f);
            k.drawLine(x, y, tx, ty, c, t, rv::Aa::On);
            k.drawLine(tx, ty, tx - 0.3f * dx - 0.2f * dy, ty - 0.3f * dy + 0.2f * dx, c, t,
                       rv::Aa::On);
            k.drawLine(tx, ty, tx - 0.3f * dx + 0.2f * dy, ty - 0.3f * dy - 0.2f * dx, c, t,
                       rv::Aa::On);
        }
    });
}
BENCHMARK(BM_SmoothArrows5k)->Unit(benchmark::kMillisecond);

// The map as 131,072 separate boxes, for comparison.
void BM_ColourMap512x256(benchmark::State& state) {
    frames(state, [](rv::Kit& k) { drawColourMap(k); });
}
BENCHMARK(BM_ColourMap512x256)->Unit(benchmark::kMillisecond);

void BM_Glyphs2000(benchmark::State& state) {
    frames(state, [](rv::Kit& k) { drawGlyphs(k); });
}
BENCHMARK(BM_Glyphs2000)->Unit(benchmark::kMillisecond);

void BM_CellGrid512x256(benchmark::State& state) {
    frames(state, [](rv::Kit& k) { drawColourGrid(k); });
}
BENCHMARK(BM_CellGrid512x256)->Unit(benchmark::kMillisecond);

void BM_CellGridAndGlyphs(benchmark::State& state) {
    frames(state, [](rv::Kit& k) {
        drawColourGrid(k);
        drawGlyphs(k);
    });
}
BENCHMARK(BM_CellGridAndGlyphs)->Unit(benchmark::kMillisecond);

void BM_ReadBackOnly(benchmark::State& state) {
    frames(state, [](rv::Kit&) {});
}
BENCHMARK(BM_ReadBackOnly)->Unit(benchmark::kMillisecond);

// The map as 131,072 separate boxes, for comparison.
void BM_ColourMapAndGlyphs(benchmark::State& state) {
    frames(state, [](rv::Kit& k) {
        drawColourMap(k);
        drawGlyphs(k);
    });
}
BENCHMARK(BM_ColourMapAndGlyphs)->Unit(benchmark::kMillisecond);

// A wavy sheet of 300,000 triangles filling most of the view, with normals.
std::vector<rv::Vertex3D> surface() {
    const int n = 389;  // 388 x 388 quads x 2 = 301,088 triangles, cut at 300,000
    std::vector<rv::Vertex3D> grid(std::size_t(n) * n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const float x = -6 + 12.0f * i / (n - 1), y = -3.5f + 7.0f * j / (n - 1);
            const float z = 0.4f * std::sin(x * 2) * std::cos(y * 2);
            rv::Vertex3D& v = grid[std::size_t(j) * n + i];
            v.position = {x, y, z};
            v.normal = rv::normalize({-0.8f * std::cos(x * 2) * std::cos(y * 2),
                                      0.8f * std::sin(x * 2) * std::sin(y * 2), -1});
            v.diffuse = colourOf(0.5f + z);
            v.specular = rv::rgb(60, 60, 60);
        }
    }
    std::vector<rv::Vertex3D> tris;
    tris.reserve(300000 * 3);
    for (int j = 0; j + 1 < n && tris.size() < 900000; ++j) {
        for (int i = 0; i + 1 < n && tris.size() < 900000; ++i) {
            const rv::Vertex3D& a = grid[std::size_t(j) * n + i];
            const rv::Vertex3D& b = grid[std::size_t(j) * n + i + 1];
            const rv::Vertex3D& c = grid[std::size_t(j + 1) * n + i + 1];
            const rv::Vertex3D& d = grid[std::size_t(j + 1) * n + i];
            tris.insert(tris.end(), {a, b, c});
            if (tris.size() < 900000) tris.insert(tris.end(), {a, c, d});
        }
    }
    return tris;
}

void setUp3D(rv::Kit& k) {
    k.setDepthTest(true);
    k.setDepthWrite(true);
    k.setLighting(true);
    k.setCamera({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    k.setPerspective(0.8f);
    rv::PointLight light;
    light.position = {0, 0, -10};
    light.range = 100;
    light.attenuation0 = 0.7f;
    light.attenuation1 = 0.0006f;
    k.setPointLight(light);
}

void BM_LitTriangles300k(benchmark::State& state) {
    rv::Kit* k = kit(state);
    if (!k) return;
    static const std::vector<rv::Vertex3D> tris = surface();
    setUp3D(*k);
    for (auto _ : state) {
        k->clear();
        k->drawTriangles3D(tris.data(), int(tris.size()));
        readBack(*k);
    }
    state.counters["triangles"] = double(tris.size() / 3);
}
BENCHMARK(BM_LitTriangles300k)->Unit(benchmark::kMillisecond);

void BM_LitTriangles300kMesh(benchmark::State& state) {
    rv::Kit* k = kit(state);
    if (!k) return;
    static const std::vector<rv::Vertex3D> tris = surface();
    static const rv::MeshHandle mesh = k->createMesh(tris.data(), int(tris.size()), nullptr, 0);
    setUp3D(*k);
    for (auto _ : state) {
        k->clear();
        k->drawMesh(mesh);
        readBack(*k);
    }
}
BENCHMARK(BM_LitTriangles300kMesh)->Unit(benchmark::kMillisecond);

// The sheet as an indexed mesh: neighbouring triangles share vertices, so the lighting is
// computed once per grid point.
void BM_LitTriangles300kIndexedMesh(benchmark::State& state) {
    rv::Kit* k = kit(state);
    if (!k) return;
    const int n = 389;
    static std::vector<rv::Vertex3D> grid;
    static std::vector<std::uint32_t> idx;
    if (grid.empty()) {
        grid.resize(std::size_t(n) * n);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const float x = -6 + 12.0f * i / (n - 1), y = -3.5f + 7.0f * j / (n - 1);
                const float z = 0.4f * std::sin(x * 2) * std::cos(y * 2);
                rv::Vertex3D& v = grid[std::size_t(j) * n + i];
                v.position = {x, y, z};
                v.normal = rv::normalize({-0.8f * std::cos(x * 2) * std::cos(y * 2),
                                          0.8f * std::sin(x * 2) * std::sin(y * 2), -1});
                v.diffuse = colourOf(0.5f + z);
                v.specular = rv::rgb(60, 60, 60);
            }
        }
        for (int j = 0; j + 1 < n && idx.size() < 900000; ++j) {
            for (int i = 0; i + 1 < n && idx.size() < 900000; ++i) {
                const std::uint32_t a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
                idx.insert(idx.end(), {a, b, c});
                if (idx.size() < 900000) idx.insert(idx.end(), {a, c, d});
            }
        }
    }
    static const rv::MeshHandle mesh =
        k->createMesh(grid.data(), int(grid.size()), idx.data(), int(idx.size()));
    setUp3D(*k);
    for (auto _ : state) {
        k->clear();
        k->drawMesh(mesh);
        readBack(*k);
    }
    state.counters["triangles"] = double(idx.size() / 3);
}
BENCHMARK(BM_LitTriangles300kIndexedMesh)->Unit(benchmark::kMillisecond);

// 2,000 lit 3D capsules (streamline pieces), alone and each followed by a 3D line (a change
// of primitive kind every call), as a 3D view draws them.
void capsules3D(benchmark::State& state, bool withLines) {
    rv::Kit* k = kit(state);
    if (!k) return;
    setUp3D(*k);
    for (auto _ : state) {
        k->clear();
        for (int i = 0; i < 2000; ++i) {
            const float a = i * 0.61803f;
            const rv::Vec3f p{-6 + 12.0f * float((i * 37) % 1000) / 1000.0f,
                              -3.5f + 7.0f * float((i * 91) % 1000) / 1000.0f, 0.0f};
            const rv::Vec3f q = p + rv::Vec3f{0.2f * std::cos(a), 0.2f * std::sin(a), 0.1f};
            k->drawCapsule3D(p, q, 0.03f, 4, colourOf(float(i % 100) / 100.0f), rv::rgb(60, 60, 60),
                             rv::Fill::Solid);
            if (withLines) k->drawLine3D(p, p + rv::Vec3f{0, 0.3f, 0}, rv::rgb(0, 0, 0));
        }
        readBack(*k);
    }
}
void BM_Capsules2k(benchmark::State& state) {
    capsules3D(state, false);
}
BENCHMARK(BM_Capsules2k)->Unit(benchmark::kMillisecond);
void BM_Capsules2kAndLines3D(benchmark::State& state) {
    capsules3D(state, true);
}
BENCHMARK(BM_Capsules2kAndLines3D)->Unit(benchmark::kMillisecond);

// A frame drawn and cleared without being shown or read: the renderer must do no raster work.
void BM_UnseenFrame300k(benchmark::State& state) {
    rv::Kit* k = kit(state);
    if (!k) return;
    static const std::vector<rv::Vertex3D> tris = surface();
    setUp3D(*k);
    for (auto _ : state) {
        k->clear();
        k->drawTriangles3D(tris.data(), int(tris.size()));
        k->present();
    }
    k->clear();
}
BENCHMARK(BM_UnseenFrame300k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
