// Smooth 2D lines (and hard-edged convex polygons) rasterized on the CPU into a premultiplied
// RGBA overlay, for renderers whose
// per-triangle cost dominates (software rasterizers): a batch of thousands of short lines costs
// a few pixels each here, against two triangles each of vertex and set-up work there. The
// coverage is the one the GL path's shader gives (the same band, the same fade over the pixel
// straddling each edge, the same 1/16-pixel rounding of the edge distances), and lines of a batch
// are composited in their order, so that drawing the overlay over the target with premultiplied
// blending gives the pixels drawing the lines one by one would, within rounding. Hard-edged
// polygons cover the pixels whose centres lie inside them, left and top edges included, as a
// GL rasterizer fills them.
// Free of any GL call; depends on kit.h and kit_shapes.h.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_shapes.h"

namespace rv {

// Helper threads that share out numbered tasks with the calling thread, and sleep between jobs
// (no spinning: they would take cores from the software rasterizer's own threads).
class TaskTeam {
public:
    explicit TaskTeam(int threads);
    ~TaskTeam();
    TaskTeam(const TaskTeam&) = delete;
    TaskTeam& operator=(const TaskTeam&) = delete;
    int size() const { return int(helpers_.size()) + 1; }
    // Runs task(0) … task(count − 1) over the team and the caller (over at most `threads` of
    // them when it is above 0); returns when all are done.
    void run(int count, const std::function<void(int)>& task, int threads = 0);

private:
    void work();
    void help();
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0, next_ = 0, finished_ = 0;
    long job_ = 0;
    bool stop_ = false;
};

class LineOverlay {
public:
    // A pixel rectangle: columns x0 … x1 − 1, rows y0 … y1 − 1.
    struct Rect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
    };
    // The shape as it was given (continuous coordinates, as emitLine and emitConvexFill take
    // them): a line from a to b, or a polygon of pointCount points from points(firstPoint).
    struct Source {
        bool polygon;
        Point2 a, b;
        Color colour;
        float thickness;
        std::uint32_t firstPoint, pointCount;
    };

    // Adds a smooth line from a to b (continuous coordinates: pixel (i, j) covers [i, i + 1)).
    // False (nothing added) for coordinates beyond ±10⁶ or not finite, which the overlay
    // cannot place: the caller draws those otherwise.
    bool add(Point2 a, Point2 b, Color c, float thickness);
    // Adds a hard-edged filled convex polygon (either winding); false as add.
    bool addPolygon(const std::vector<Point2>& polygon, Color c);
    std::size_t size() const { return sources_.size(); }
    const Source& source(std::size_t n) const { return sources_[n]; }
    std::vector<Point2> points(const Source& s) const {
        return {points_.begin() + s.firstPoint, points_.begin() + s.firstPoint + s.pointCount};
    }
    void clear() {
        sources_.clear();
        points_.clear();
    }

    // Measures shapes first … first + count − 1 (over `team`, none: on the calling thread) and
    // returns the rectangle they may touch inside `clip`; needed before they are rasterized.
    Rect prepare(std::size_t first, std::size_t count, Rect clip, TaskTeam* team);
    // Composites the prepared shapes first … first + count − 1, in order, into a cleared overlay
    // of width × height pixels (rows top-down, RGBA premultiplied by alpha), drawing only inside
    // `box` (what prepare returned, or a part of it), over `team`. Returns the rectangle that may
    // hold anything; the pixels outside it are undefined.
    Rect rasterize(std::size_t first, std::size_t count, int width, int height, Rect box,
                   TaskTeam* team);
    const std::uint8_t* pixels() const { return pixels_.data(); }

    // Pixels of a picture the shapes are composited into: width × height, rows top-down, RGBA
    // (colours as a GL target holds them; blending as the GL path blends).
    struct Frame {
        std::uint8_t* pixels;
        int width, height;
    };
    // What the frame holds before the shapes go on: Cleared, nothing inside the box (zero);
    // Filled, `fill` at every pixel of the frame (the box only limits the shapes); Kept, what
    // it holds already.
    enum class Start { Cleared, Filled, Kept };
    // Composites the prepared shapes first … first + count − 1, in order, into `frame`, inside
    // `box`, over `team`. Returns the box as clipped to the frame.
    Rect composite(std::size_t first, std::size_t count, Frame frame, Rect box, Start start,
                   Color fill, TaskTeam* team);
    int width() const { return width_; }

    // The kernels that composite a line's rows: four pixels a step (any x86-64 CPU) or eight
    // (CPUs with AVX2). Both give the same bytes; the widest the CPU runs is chosen at load.
    enum class Kernel { Sse2, Avx2 };
    static bool kernelSupported(Kernel k);
    // Makes every overlay use kernel `k` from now on; false (nothing changed) when this CPU or
    // build cannot run it.
    static bool useKernel(Kernel k);
    static Kernel kernel();

private:
    // What rasterizing a shape needs (derived by prepare from its source).
    struct Line {
        bool polygon;
        std::uint32_t firstPoint, pointCount;
        float mx, my;    // centre
        float dx, dy;    // unit direction
        float inverseNx, inverseDx;  // 1 / normal x (−dy), 1 / dx
        float across;    // half-width of the quad across (band half-width + 1/2)
        float along;     // half-length of the quad along (half length + 1/2)
        float qAcross, kAcross, qAlong, kAlong;  // coverage = clamp(q − |distance| k, 0, 1)
        float r, g, b, a;  // premultiplied, 0 … 255
        int x0, y0, x1, y1;  // pixels that may be covered
    };
    void derive(const Source& s, Line& l) const;
    void rasterizeRows(const Line& l, int y0, int y1, const Rect& box);
    void rasterizeRowsSse2(const Line& l, int y0, int y1, const Rect& box);
    void rasterizeRowsAvx2(const Line& l, int y0, int y1, const Rect& box);
    void fillRows(const Line& l, int y0, int y1, const Rect& box);

    // The shapes as given, and apart (so that recording one writes only what was given) what
    // prepare derives from them.
    std::vector<Source> sources_;
    std::vector<Line> lines_;
    std::vector<Point2> points_;
    std::vector<std::uint8_t> pixels_;
    int width_ = 0, height_ = 0;
    // The frame being composited into (by composite).
    std::uint8_t* into_ = nullptr;
    int intoWidth_ = 0;
    // Per chunk of a batch, per band: the lines it holds, in order.
    std::vector<std::vector<std::vector<std::uint32_t>>> bins_;
    std::vector<Rect> chunkReach_;
};

}  // namespace rv
