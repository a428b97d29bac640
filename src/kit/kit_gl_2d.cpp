// Recording of 2D drawing for the OpenGL renderer: primitives, text through the glyph atlas,
// images, surfaces and cell grids. Nothing is rasterized here (see GlKit::flush).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/kit_gl_impl.h"
#include "kit/kit_utf8.h"

namespace rv {

// --- Recording ------------------------------------------------------------------------------

void GlKit::setBlendMode(BlendMode mode) {
    g_->blend = mode;
}

void GlKit::setClip(int x0, int y0, int x1, int y1) {
    // The corners may come in either order, as min and max sort them. Nothing is recorded here;
    // the new clip is state for the draws that follow.
    g_->clip = {true, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void GlKit::resetClip() {
    g_->clip = Clip{};
}

void GlKit::drawLine(float x0, float y0, float x1, float y1, Color c, float thickness, Aa aa) {
    if (c.a == 0) return;
    if (aa == Aa::On) {
        // Coordinates name pixels, and the half shifts a point from the pixel's corner to its
        // centre. A smooth line thus runs from centre to centre and keeps its thickness as given,
        // without the one pixel minimum that hard lines have.
        g_->smoothLine({x0 + 0.5f, y0 + 0.5f}, {x1 + 0.5f, y1 + 0.5f}, c, thickness);
        return;
    }
    // Hard lines cover the pixels from the first point up to, not including, the last: the band
    // runs from the first pixel's near edge to the last pixel's near edge.
    float dx = x1 - x0, dy = y1 - y0;
    const float len = std::sqrt(dx * dx + dy * dy);
    // A hard line from a point to itself covers no pixel, since its last point is excluded.
    // Returning here also keeps the divisions below from dividing by zero.
    if (len <= 0) return;
    dx /= len;
    dy /= len;
    // Both ends move back half a pixel along the direction. A line from (2, 5) to (6, 5) has dx =
    // 1 and dy = 0, so the band runs from x = 2 to x = 6 at y = 5.5 and covers columns 2 to 5 of
    // row 5.
    const Point2 a{x0 + 0.5f - 0.5f * dx, y0 + 0.5f - 0.5f * dy};
    const Point2 b{x1 + 0.5f - 0.5f * dx, y1 + 0.5f - 0.5f * dy};
    // A hard band thinner than one pixel could slip between pixel centres and leave gaps, so the
    // thickness is raised to at least 1.
    g_->draw2D(nullptr, [&] { emitLine(g_->g2d, a, b, c, std::max(1.0f, thickness), false); });
}

void GlKit::drawBox(float x0, float y0, float x1, float y1, Color c, Fill fill, float thickness,
                    Aa aa) {
    if (c.a == 0) return;
    // The border arithmetic below relies on x0 <= x1 and y0 <= y1, so corners given in the other
    // order are swapped first.
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if (fill == Fill::Solid) {
        // No half pixel is added, because here the coordinates are pixel edges: x0 = 2 and x1 = 6
        // fill columns 2 to 5 and leave column 6 out.
        g_->draw2D(nullptr, [&] { emitRect(g_->g2d, x0, y0, x1, y1, c); });
        return;
    }
    if (aa == Aa::On) {
        // The smooth outline is centred on the middles of the corner pixels, so unlike the hard
        // box it also reaches column x1 and row y1.
        const std::vector<Point2> pts = {{x0 + 0.5f, y0 + 0.5f},
                                         {x1 + 0.5f, y0 + 0.5f},
                                         {x1 + 0.5f, y1 + 0.5f},
                                         {x0 + 0.5f, y1 + 0.5f}};
        g_->draw2D(nullptr, [&] { emitConvexOutline(g_->g2d, pts, c, thickness, true); });
        return;
    }
    // Hard borders are whole pixels wide: 1.4 becomes 1, 2.5 becomes 3, and anything below 1
    // becomes 1.
    const float t = std::max(1.0f, std::round(thickness));
    // When opposite borders would meet or overlap, the box is simply filled. A box 10 wide with a
    // border of 5 has 2 * 5 >= 10 and ends up here; with a border of 4 it keeps a hole 2 wide.
    if (2 * t >= x1 - x0 || 2 * t >= y1 - y0) {
        g_->draw2D(nullptr, [&] { emitRect(g_->g2d, x0, y0, x1, y1, c); });
        return;
    }
    // The top and bottom strips take the full width and the side strips just the rows between
    // them. The strips therefore never overlap, which would show as darker or denser corners when
    // the colour is translucent.
    g_->draw2D(nullptr, [&] {
        emitRect(g_->g2d, x0, y0, x1, y0 + t, c);
        emitRect(g_->g2d, x0, y1 - t, x1, y1, c);
        emitRect(g_->g2d, x0, y0 + t, x0 + t, y1 - t, c);
        emitRect(g_->g2d, x1 - t, y0 + t, x1, y1 - t, c);
    });
}

void GlKit::drawRoundBox(float x0, float y0, float x1, float y1, float radius, Color c, Fill fill,
                         float thickness) {
    if (c.a == 0) return;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if (fill == Fill::Solid) {
        g_->draw2D(nullptr, [&] {
            emitConvexFill(g_->g2d, roundRectPoints(x0, y0, x1, y1, radius), c, true);
        });
        return;
    }
    // The band lies inside the rectangle.
    const float h = thickness * 0.5f;
    // The outline is centred on its path, so the path is moved in by half the thickness. For a box
    // from 0 to 20 with thickness 4 the path runs from 2 to 18 and the band from 0 to 4 and 16 to
    // 20. The radius shrinks by the same half to keep the outer corner at the radius asked for,
    // and stops at 0 for bands thicker than the corner allows.
    g_->draw2D(nullptr, [&] {
        emitConvexOutline(
            g_->g2d, roundRectPoints(x0 + h, y0 + h, x1 - h, y1 - h, std::max(0.0f, radius - h)), c,
            thickness, true);
    });
}

void GlKit::drawCircle(float cx, float cy, float r, Color c, Fill fill, float thickness,
                       int segments, Aa aa) {
    // A radius of zero or less draws nothing, even for an outline with a large thickness.
    if (c.a == 0 || r <= 0) return;
    const bool smooth = aa == Aa::On;
    // A smooth circle of the automatic segment count is drawn round, as one quad: the same
    // pixels as its fine polygon within a small fraction of a pixel, for two triangles instead
    // of three per segment.
    if (smooth && segments <= 2) {
        const Point2 centre{cx + 0.5f, cy + 0.5f};
        const float halfWidth = std::max(thickness, 1.0f) * 0.5f;
        // Set from the result of emitRound, which can decline the circle. In that case nothing has
        // returned yet and the polygon path below draws it instead.
        bool added = false;
        // Both fills use one shape, a band around a radius. A solid disc is the band of half width
        // r around radius 0; an outline is the band of halfWidth around radius r.
        g_->draw2D(nullptr, [&] {
            added = fill == Fill::Solid ? emitRound(g_->g2d, centre, 0.0f, r, c)
                                        : emitRound(g_->g2d, centre, r, halfWidth, c);
        });
        if (added) return;
    }
    // Segment counts of 2 or less cannot form a polygon and mean automatic, so the count then
    // comes from the radius. A caller who asks for 6 gets a real hexagon, smooth or not.
    const int n = segments > 2 ? segments : circleSegments(r);
    const std::vector<Point2> pts = circlePoints(cx + 0.5f, cy + 0.5f, r, n);
    if (fill == Fill::Solid && !smooth) {
        // Hard filled circles take their own route instead of draw2D, as they are among the shapes
        // that may be composited on the CPU.
        g_->hardPolygon(pts, c);
    } else if (fill == Fill::Solid) {
        g_->draw2D(nullptr, [&] { emitConvexFill(g_->g2d, pts, c, smooth); });
    } else {
        g_->draw2D(nullptr, [&] { emitConvexOutline(g_->g2d, pts, c, thickness, smooth); });
    }
}

void GlKit::drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color c,
                         Fill fill, Aa aa) {
    if (c.a == 0) return;
    // The corners are shifted to pixel centres for both fills, so a solid triangle does not follow
    // the pixel-edge convention of a solid box.
    const std::vector<Point2> pts = {
        {x0 + 0.5f, y0 + 0.5f}, {x1 + 0.5f, y1 + 0.5f}, {x2 + 0.5f, y2 + 0.5f}};
    const bool smooth = aa == Aa::On;
    if (fill == Fill::Solid) {
        g_->draw2D(nullptr, [&] { emitConvexFill(g_->g2d, pts, c, smooth); });
    } else {
        g_->draw2D(nullptr, [&] { emitConvexOutline(g_->g2d, pts, c, 1.0f, smooth); });
    }
}
// --- Text -----------------------------------------------------------------------------------

FontHandle GlKit::createFont(const FontSpec& request) {
    const int id = g_->fonts.open(request);
    // A font that cannot be opened yields handle 0. The text calls resolve 0 to the default font,
    // so a caller that ignores the failure still gets text.
    return id < 0 ? 0 : id;
}

void GlKit::deleteFont(FontHandle f) {
    // The default font stays open even if its own handle is passed in, because other handles fall
    // back to it. It is closed when setDefaultFont replaces it.
    if (f == 0 || f == g_->defaultFont) return;
    g_->fonts.close(f);
}

void GlKit::setDefaultFont(const FontSpec& request) {
    // The new font is opened before the old one is closed, so a failed request leaves the current
    // default in use.
    const int id = g_->fonts.open(request);
    if (id < 0) return;
    if (g_->defaultFont >= 0) g_->fonts.close(g_->defaultFont);
    g_->defaultFont = id;
}

namespace {
int resolveFont(const FontEngine& fonts, FontHandle f, int fallback) {
    // Handle 0 and handles that are no longer valid both resolve to the fallback. The fallback
    // itself may be invalid, so callers check the result before using it.
    return (f != 0 && fonts.valid(f)) ? f : fallback;
}
}  // namespace

int GlKit::fontSize(FontHandle f) const {
    const int id = resolveFont(g_->fonts, f, g_->defaultFont);
    return g_->fonts.valid(id) ? g_->fonts.request(id).size : 0;
}

bool GlKit::fontFaceInstalled(std::string_view face) const {
    return g_->fonts.faceInstalled(face);
}

int GlKit::textWidth(std::string_view text, FontHandle f) {
    const int id = resolveFont(g_->fonts, f, g_->defaultFont);
    if (!g_->fonts.valid(id)) return 0;
    int w = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = utf8::next(text, i);
        // Control characters, line breaks included, have no width and are skipped. drawText skips
        // the same ones and adds the same advances, so this sum equals the distance its pen
        // travels.
        if (cp < 0x20) continue;
        w += g_->fonts.glyph(id, cp).advance;
    }
    return w;
}

void GlKit::drawText(float x, float y, std::string_view text, Color c, FontHandle f, Color edge) {
    Impl& g = *g_;
    const int id = resolveFont(g.fonts, f, g.defaultFont);
    if (!g.fonts.valid(id) || text.empty()) return;
    const int edgeSize = g.fonts.request(id).edgeSize;
    // A font with an edge size draws its edge only if the edge colour is not fully transparent;
    // the default edge argument has alpha 0 and so turns it off.
    const bool withEdge = edgeSize > 0 && edge.a > 0;
    // y is the top of the line, and the ascent leads down to the baseline. Rounding both start
    // coordinates puts glyphs on whole pixels.
    const int baseline = int(std::lround(y)) + g.fonts.ascent(id);
    const int startX = int(std::lround(x));

    // Finds or rasterizes a glyph into the atlas; when the atlas is full, what was recorded is
    // drawn and the atlas starts again.
    auto atlasGlyph = [&](const GlyphRef& ref, int edgePx) -> const AtlasGlyph* {
        // The edge width is part of the key, so the plain and the edged picture of one glyph are
        // separate atlas entries.
        const std::uint64_t key = glyphKey(id, ref, edgePx);
        auto it = g.glyphs.find(key);
        if (it != g.glyphs.end()) return &it->second;
        GlyphImage img = g.fonts.render(id, ref, edgePx);
        AtlasGlyph ag{0, 0, 0, 0, img.width, img.height, img.left, img.top};
        if (img.width > 0 && img.height > 0 && img.width < kAtlasSize - 8 &&
            img.height < kAtlasSize - 8) {
            // Glyphs are packed left to right on shelves with a gap of one pixel. When the row has
            // no room left, a new shelf opens below the tallest glyph of the current one.
            if (g.shelfX + img.width + 1 > kAtlasSize) {
                g.shelfX = 0;
                g.shelfY += g.shelfHeight + 1;
                g.shelfHeight = 0;
            }
            if (g.shelfY + img.height + 1 > kAtlasSize) {
                // Quads recorded so far point at places in the present atlas, so they must be
                // rasterized before those places are reused. Clearing first would make earlier
                // text show the wrong glyphs.
                flush();
                g.glyphs.clear();
                // The wipe spares the 4 by 4 block in the top left corner: this call clears from
                // row 4 down, and the loop clears rows 0 to 3 from column 4 on.
                std::fill(g.atlasPixels.begin() + 4 * kAtlasSize, g.atlasPixels.end(), 0);
                for (int r = 0; r < 4; ++r) {
                    std::fill(g.atlasPixels.begin() + std::ptrdiff_t(r) * kAtlasSize + 4,
                              g.atlasPixels.begin() + std::ptrdiff_t(r + 1) * kAtlasSize, 0);
                }
                // Packing restarts to the right of the kept block. The shelf height starts at 4 so
                // that the next shelf begins at row 5, below the block, even if the glyphs on this
                // shelf are lower than that.
                g.shelfX = 4;
                g.shelfY = 0;
                g.shelfHeight = 4;
            }
            const int ax = g.shelfX, ay = g.shelfY;
            for (int r = 0; r < img.height; ++r) {
                std::memcpy(&g.atlasPixels[std::size_t(ay + r) * kAtlasSize + ax],
                            &img.coverage[std::size_t(r) * img.width], img.width);
            }
            // The changed rows grow into one range, with dirtyY1 just past the last row, so that
            // the upload can be limited to it.
            g.dirtyY0 = std::min(g.dirtyY0, ay);
            g.dirtyY1 = std::max(g.dirtyY1, ay + img.height);
            g.shelfX += img.width + 1;
            g.shelfHeight = std::max(g.shelfHeight, img.height);
            ag.u0 = unorm16(float(ax) / kAtlasSize);
            ag.v0 = unorm16(float(ay) / kAtlasSize);
            ag.u1 = unorm16(float(ax + img.width) / kAtlasSize);
            ag.v1 = unorm16(float(ay + img.height) / kAtlasSize);
        } else {
            // Empty glyphs and glyphs too large for the atlas are stored with width 0. The entry
            // stops them from being rendered again, and the zero tells the pass to draw nothing
            // while the pen still advances.
            ag.width = ag.height = 0;
        }
        return &g.glyphs.emplace(key, ag).first->second;
    };

    // Lays out the whole string once in one colour. Each call starts at startX again, so the edge
    // pass and the face pass line up glyph by glyph.
    auto pass = [&](int edgePx, Color color) {
        int penX = startX;
        for (std::size_t i = 0; i < text.size();) {
            const char32_t cp = utf8::next(text, i);
            if (cp < 0x20) continue;
            const GlyphRef ref = g.fonts.glyph(id, cp);
            if (ref.face >= 0 && cp != ' ') {
                const AtlasGlyph* ag = atlasGlyph(ref, edgePx);
                if (ag->width > 0) {
                    // top counts upwards from the baseline while y grows downwards, hence the
                    // subtraction: baseline 20 and top 12 put the quad's first row at 8.
                    const float gx = float(penX + ag->left), gy = float(baseline - ag->top);
                    const AtlasGlyph copy = *ag;
                    g_->draw2D(g.atlas, [&] {
                        // The texture coordinates are written to the vertex just added, so each
                        // pair of assignments must directly follow its own add.
                        const std::uint32_t i0 = g.g2d.add(gx, gy, color);
                        g.g2d.vertices.back().u = copy.u0;
                        g.g2d.vertices.back().v = copy.v0;
                        const std::uint32_t i1 = g.g2d.add(gx + copy.width, gy, color);
                        g.g2d.vertices.back().u = copy.u1;
                        g.g2d.vertices.back().v = copy.v0;
                        const std::uint32_t i2 =
                            g.g2d.add(gx + copy.width, gy + copy.height, color);
                        g.g2d.vertices.back().u = copy.u1;
                        g.g2d.vertices.back().v = copy.v1;
                        const std::uint32_t i3 = g.g2d.add(gx, gy + copy.height, color);
                        g.g2d.vertices.back().u = copy.u0;
                        g.g2d.vertices.back().v = copy.v1;
                        g.g2d.quad(i0, i1, i2, i3);
                    });
                }
            }
            penX += ref.advance;
        }
    };
    // The edge of the full string goes down before any face, so the edge of one letter cannot
    // cover the face of its neighbour.
    if (withEdge) pass(edgeSize, edge);
    if (c.a > 0) pass(0, c);
}
// --- Images and surfaces --------------------------------------------------------------------

ImageHandle GlKit::loadImage(const std::string& path) {
    const RgbImage rgbImage = loadRgbImage(path);
    if (rgbImage.empty()) return 0;
    RgbaImage img(rgbImage.width, rgbImage.height);
    for (std::size_t i = 0, n = std::size_t(img.width) * img.height; i < n; ++i) {
        img.pixels[i * 4] = rgbImage.pixels[i * 3];
        img.pixels[i * 4 + 1] = rgbImage.pixels[i * 3 + 1];
        img.pixels[i * 4 + 2] = rgbImage.pixels[i * 3 + 2];
        img.pixels[i * 4 + 3] = 255;
    }
    return createImage(img);
}

ImageHandle GlKit::createImage(const RgbaImage& pixels) {
    // The texture is filled from width * height * 4 bytes, so a buffer shorter than that is
    // refused rather than read past its end.
    if (pixels.empty() || pixels.pixels.size() < std::size_t(pixels.width) * pixels.height * 4) {
        return 0;
    }
    makeCurrent();
    Image img;
    img.texture = makeTexture(pixels.width, pixels.height, GL_RGBA8, GL_RGBA, pixels.pixels.data(),
                              GL_LINEAR);
    img.width = pixels.width;
    img.height = pixels.height;
    const ImageHandle h = g_->nextImage++;
    g_->images.emplace(h, std::move(img));
    return h;
}

ImageHandle GlKit::createSubImage(ImageHandle source, int x, int y, int w, int h) {
    const Image* src = g_->image(source);
    // The region must lie wholly inside the source. It is refused, not trimmed, when it sticks
    // out.
    if (!src || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > src->width || y + h > src->height) {
        return 0;
    }
    // A texture of its own, so that smooth scaling never samples the neighbouring tiles of a
    // sheet. Pending draws into the source (or uploads to it) must land first.
    const bool pending =
        std::any_of(g_->commands.begin(), g_->commands.end(), [&](const Command& c) {
            return c.targetTexture == src->texture ||
                   (c.type == CmdType::Upload && c.texture == src->texture);
        });
    if (pending) flush();
    makeCurrent();
    const Texture& st = *src->texture;
    Image img;
    img.texture = makeTexture(w, h, GL_RGBA8, GL_RGBA, nullptr, GL_LINEAR);
    // The copy keeps the row order of its source, so the blit can move rows without flipping them.
    img.texture->bottomUp = st.bottomUp;
    img.width = w;
    img.height = h;
    GLuint fbos[2] = {0, 0};
    glGenFramebuffers(2, fbos);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, st.tex, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           img.texture->tex, 0);
    // A scissor rectangle left on by earlier drawing would also cut the blit.
    glDisable(GL_SCISSOR_TEST);
    const int sx = src->x + x;
    // In a bottom-up texture the region is counted from the other end. With height 100, y = 10 and
    // h = 20 the rows start at 100 - 30 = 70 and end at 90.
    const int sy = st.bottomUp ? st.height - (src->y + y + h) : src->y + y;
    glBlitFramebuffer(sx, sy, sx + w, sy + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, g_->screenFbo);
    glDeleteFramebuffers(2, fbos);
    const ImageHandle id = g_->nextImage++;
    g_->images.emplace(id, std::move(img));
    return id;
}

ImageHandle GlKit::createSurface(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    makeCurrent();
    Image img;
    img.texture = makeTexture(width, height, GL_RGBA8, GL_RGBA, nullptr, GL_LINEAR);
    if (!attachFramebuffer(*img.texture)) return 0;
    // Texture storage created without data has undefined contents, so a new surface is cleared to
    // transparent black and the farthest depth before anyone can draw it.
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, g_->screenFbo);
    img.width = width;
    img.height = height;
    img.surface = true;
    const ImageHandle h = g_->nextImage++;
    g_->images.emplace(h, std::move(img));
    return h;
}

void GlKit::deleteImage(ImageHandle image) {
    // Recorded draws keep the texture alive until they have run.
    makeCurrent();
    g_->images.erase(image);
    // The handle is already gone from the table, so drawing on it must stop: the target returns to
    // the back buffer.
    if (g_->target == image) setDrawTarget(0);
}

void GlKit::imageSize(ImageHandle image, int& width, int& height) const {
    const Image* img = g_->image(image);
    width = img ? img->width : 0;
    height = img ? img->height : 0;
}

void GlKit::setDrawTarget(ImageHandle surface) {
    const Image* img = g_->image(surface);
    // Handle 0, unknown handles and images that are not surfaces all select the back buffer.
    g_->target = (img && img->surface) ? surface : 0;
    // The camera's screen size follows the target, and must be read after the target has changed.
    // The dirty flag makes later 3D draws pick up the new size.
    g_->state3d.camera.screenWidth = g_->targetWidth();
    g_->state3d.camera.screenHeight = g_->targetHeight();
    g_->state3dDirty = true;
}

ImageHandle GlKit::drawTarget() const {
    return g_->target;
}

void GlKit::updateImage(ImageHandle image, const RgbaImage& pixels) {
    const Image* img = g_->image(image);
    if (!img || pixels.width != img->width || pixels.height != img->height) return;
    // In order with the recorded draws, so that earlier draws still show the old pixels.
    Command c;
    c.type = CmdType::Upload;
    c.target = -1;
    c.texture = img->texture;
    // The pixels are copied, because the upload runs at a later flush and the caller may have
    // changed or freed its buffer by then.
    c.pixels = std::make_shared<RgbaImage>(pixels);
    c.ux = img->x;
    c.uy = img->y;
    g_->commands.push_back(std::move(c));
}

namespace {

// Texture coordinates of the image region (sx, sy, w, h) for the corners top-left, top-right,
// bottom-right, bottom-left.
void regionUv(const Image& img, float sx, float sy, float w, float h, float uv[4][2]) {
    const Texture& t = *img.texture;
    const float u0 = (img.x + sx) / t.width, u1 = (img.x + sx + w) / t.width;
    float v0 = (img.y + sy) / t.height, v1 = (img.y + sy + h) / t.height;
    // Bottom-up textures mirror v. At height 100, a region with y = 10 and h = 20 goes from 0.1
    // and 0.3 to 0.9 and 0.7, so the top corners still get the top row.
    if (t.bottomUp) {
        v0 = 1.0f - v0;
        v1 = 1.0f - v1;
    }
    const float corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    std::memcpy(uv, corners, sizeof corners);
}

}  // namespace

void GlKit::drawImage(float x, float y, ImageHandle image, int alpha) {
    const Image* img = g_->image(image);
    if (!img) return;
    drawImageStretched(x, y, x + float(img->width), y + float(img->height), image, alpha);
}

void GlKit::drawImageStretched(float x0, float y0, float x1, float y1, ImageHandle image,
                               int alpha) {
    const Image* img = g_->image(image);
    // An image that is the current target is skipped, since OpenGL leaves sampling a texture while
    // rendering into it undefined.
    if (!img || alpha <= 0 || image == g_->target) return;
    float uv[4][2];
    regionUv(*img, 0, 0, float(img->width), float(img->height), uv);
    const Point2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const Color c = rgba(255, 255, 255, std::min(alpha, 255));
    g_->draw2D(img->texture, [&] { emitTexturedQuad(g_->g2d, corners, uv, c); });
}

void GlKit::drawImageRotated(float cx, float cy, float scale, float angle, ImageHandle image,
                             int alpha) {
    const Image* img = g_->image(image);
    if (!img || alpha <= 0 || image == g_->target) return;
    float uv[4][2];
    regionUv(*img, 0, 0, float(img->width), float(img->height), uv);
    const float hw = img->width * 0.5f * scale, hh = img->height * 0.5f * scale;
    const float cs = std::cos(angle), sn = std::sin(angle);
    const float local[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    Point2 corners[4];
    for (int i = 0; i < 4; ++i) {
        // Rotates about the image's centre. With y pointing down, a positive angle turns
        // clockwise: at a quarter turn cs = 0 and sn = 1, and the top left corner (-hw, -hh) lands
        // at (hh, -hw), the top right.
        corners[i] = {cx + local[i][0] * cs - local[i][1] * sn,
                      cy + local[i][0] * sn + local[i][1] * cs};
    }
    const Color c = rgba(255, 255, 255, std::min(alpha, 255));
    g_->draw2D(img->texture, [&] { emitTexturedQuad(g_->g2d, corners, uv, c); });
}

void GlKit::drawImageRegion(float x, float y, int sx, int sy, int w, int h, ImageHandle image,
                            int alpha) {
    const Image* img = g_->image(image);
    if (!img || alpha <= 0 || w <= 0 || h <= 0 || image == g_->target) return;
    float uv[4][2];
    regionUv(*img, float(sx), float(sy), float(w), float(h), uv);
    const Point2 corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    const Color c = rgba(255, 255, 255, std::min(alpha, 255));
    g_->draw2D(img->texture, [&] { emitTexturedQuad(g_->g2d, corners, uv, c); });
}

void GlKit::drawCellGrid(float x0, float y0, float cellWidth, float cellHeight, int nx, int ny,
                         const Color* colors) {
    Impl& g = *g_;
    if (!colors || nx <= 0 || ny <= 0) return;
    TexturePtr tex;
    for (const TexturePtr& t : g.gridTextures) {
        // A use count of 1 means that the list alone holds the texture, so no recorded command
        // still needs it. A second grid of the same size in one frame therefore gets its own
        // texture.
        if (t.use_count() == 1 && t->width == nx && t->height == ny) {
            tex = t;
            break;
        }
    }
    if (!tex) {
        makeCurrent();
        // Forget idle grids of other sizes before adding one.
        g.gridTextures.erase(std::remove_if(g.gridTextures.begin(), g.gridTextures.end(),
                                            [](const TexturePtr& t) { return t.use_count() == 1; }),
                             g.gridTextures.end());
        tex = makeTexture(nx, ny, GL_RGBA8, GL_RGBA, nullptr, GL_NEAREST);
        g.gridTextures.push_back(tex);
    }
    auto pixels = std::make_shared<RgbaImage>();
    pixels->width = nx;
    pixels->height = ny;
    pixels->pixels.resize(std::size_t(nx) * ny * 4);
    static_assert(sizeof(Color) == 4);
    // Color is four bytes, as asserted above, so the cells are copied in one block. The caller's
    // array is not needed once this call returns.
    std::memcpy(pixels->pixels.data(), colors, pixels->pixels.size());
    // An opaque map (the usual case) is drawn without blending: the same pixels, less work.
    const Color* end = colors + std::size_t(nx) * ny;
    const bool opaque = std::all_of(colors, end, [](Color c) { return c.a == 255; });
    Command up;
    up.type = CmdType::Upload;
    up.target = -1;
    up.texture = tex;
    up.pixels = std::move(pixels);
    // The upload is recorded ahead of the quad that samples it; in the other order the quad would
    // show the texture's previous cells.
    g.commands.push_back(std::move(up));
    // Nearest sampling at pixel centres gives each pixel the cell its centre lies in, the same
    // pixels a box per cell would cover.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Three cells of width 10 from x0 = 5 end at 35. Pixel 14 has its centre at 14.5, which is
    // 0.95 cells in and takes cell 0; pixel 15 is 1.05 cells in and takes cell 1.
    const float x1 = x0 + cellWidth * nx, y1 = y0 + cellHeight * ny;
    const Point2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    g_->draw2D(tex, [&] { emitTexturedQuad(g.g2d, corners, uv, rgb(255, 255, 255)); }, opaque);
}

void GlKit::copyToImage(int x0, int y0, int x1, int y1, ImageHandle image) {
    const Image* dst = g_->image(image);
    if (!dst || image == g_->target) return;
    // The blit below runs at once, so recorded draws to the source, and earlier uses of the
    // destination's old pixels, have to be carried out first.
    flush();
    const int th = g_->targetHeight();
    const TexturePtr srcTex = g_->targetTexture();
    // No source texture means the back buffer, whose picture may so far exist on the CPU alone. It
    // has to reach GL before the framebuffer is read.
    if (!srcTex) uploadCpuScreen();
    const GLuint srcFbo = srcTex ? srcTex->fbo : g_->screenFbo;
    // A rectangle larger than the image is cut at its right and bottom; the copy is never scaled.
    const int w = std::min(x1 - x0, dst->width), h = std::min(y1 - y0, dst->height);
    if (w <= 0 || h <= 0) return;
    makeCurrent();
    GLuint tmp = 0;
    GLuint dstFbo = dst->texture->fbo;
    // Surfaces bring a framebuffer of their own. A plain image has none, so a temporary one is
    // wrapped around its texture for this copy.
    if (!dstFbo) {
        glGenFramebuffers(1, &tmp);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tmp);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               dst->texture->tex, 0);
        dstFbo = tmp;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, srcFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dstFbo);
    glDisable(GL_SCISSOR_TEST);
    // Source rows in GL order (bottom-up); the destination's order decides whether to flip.
    const int sy0 = th - (y0 + h), sy1 = th - y0;
    const int tx0 = dst->x, tx1 = dst->x + w;
    int ty0, ty1;
    if (dst->texture->bottomUp) {
        ty0 = dst->texture->height - (dst->y + h);
        ty1 = dst->texture->height - dst->y;
    } else {
        // With th = 100, y0 = 10 and h = 20 the source rows are 70 to 90. For an image at dst->y =
        // 0 they map to 20 down to 0, so GL row 70, the lowest on the screen, becomes image row
        // 19.
        ty0 = dst->y + h;  // flipped: GL bottom row goes to the image's last row
        ty1 = dst->y;
    }
    // glBlitFramebuffer mirrors the rows when one of the two vertical ranges runs downwards, so
    // the flip needs no separate pass.
    glBlitFramebuffer(x0, sy0, x0 + w, sy1, tx0, ty0, tx1, ty1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, g_->screenFbo);
    if (tmp) glDeleteFramebuffers(1, &tmp);
}
}  // namespace rv
