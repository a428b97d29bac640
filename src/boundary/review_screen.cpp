// The review screen: bitmap, grid, message bar and the legend with its selectors and drag and
// drop of the construction order.
#include "boundary/review_screen.h"

#include <algorithm>
#include <cstdio>

#include "app/ui_text.h"
#include "base/files.h"
#include "boundary/domain_3d.h"
#include "ui/pulse_marker.h"

namespace rv {
namespace {

constexpr Color kLegendBackground = rgb(250, 250, 255);
constexpr Color kBar = rgb(41, 57, 85);
constexpr const char* kStretchLabels[4] = {"XY", "YZ", "ZX", "OFF"};
constexpr const char* kSubtractLabels[2] = {"ON", "OFF"};

// Widens three bytes per pixel to four with full opacity. The count is computed in size_t so that
// large bitmaps do not overflow int.
RgbaImage toRgba(const RgbImage& img) {
    RgbaImage out(img.width, img.height);
    for (std::size_t i = 0, n = std::size_t(img.width) * img.height; i < n; ++i) {
        out.pixels[4 * i] = img.pixels[3 * i];
        out.pixels[4 * i + 1] = img.pixels[3 * i + 1];
        out.pixels[4 * i + 2] = img.pixels[3 * i + 2];
        out.pixels[4 * i + 3] = 255;
    }
    return out;
}

// Top of a row before scrolling, from its construction rank and not its entry number. With a row
// height of 80, rank 3 starts at 160. Swapping two ranks is therefore enough to swap two rows on
// screen.
int rowTop(const BcColorEntry& e, const LegendLayout& L) {
    return (e.orderRank - 1) * L.rowHeight;
}

void makeWidgets(ScreenEnv& env, BoundaryReview& r) {
    // Kept so that releaseImage, and through it the destructor, can free the image without being
    // given the environment.
    r.kit = &env.kit;
    const int f = env.f(), g = env.g();
    for (int e = 0; e < kMaxBcColors; ++e) {
        r.stretch[e] = RadioGroup{};
        r.stretch[e].setup(4, env.fonts.size(FontId::Caption), env.fonts[FontId::Caption]);
        // Label i stands for selector value i, which legend copies to and from the entry
        // unchanged.
        for (int i = 0; i < 4; ++i) r.stretch[e].setLabel(i, kStretchLabels[i]);
        r.subtract[e] = RadioGroup{};
        r.subtract[e].setup(2, env.fonts.size(FontId::Caption), env.fonts[FontId::Caption]);
        for (int i = 0; i < 2; ++i) r.subtract[e].setLabel(i, kSubtractLabels[i]);
        for (RadioGroup* rg : {&r.stretch[e], &r.subtract[e]}) {
            rg->radius = f / 3;
            rg->gap = g;
        }
    }
    r.buttons.setup(env);
    r.hint.create(env.kit, env.fonts.size(FontId::Caption), env.fonts[FontId::Caption]);
    r.hint.style = 1;
    r.hint.floating = true;
    // The hint is shown and hidden by hovering, so it needs no buttons.
    r.hint.setButtons(0);
    r.hint.width = legendLayout(f).width;
    r.made = true;
}

// Draws the legend rows and runs their selectors and the drag and drop of the construction
// order; sets the cursor and shows the hint while a row is hovered.
void legend(ScreenEnv& env, BoundaryReview& r, BcColorList& list, int x0, int viewH) {
    Kit& kit = env.kit;
    const LegendLayout L = legendLayout(env.f());
    const int f = env.f(), g = env.g();
    const FontHandle text = env.fonts[FontId::Text];
    const FontHandle small = env.fonts[FontId::Caption];
    const int mx = kit.mouseX(), my = kit.mouseY();
    const bool down = kit.mouseDown(MouseButton::Left);

    // Scrolling with the wheel over the legend, four font heights a step.
    if (mx >= x0) r.scroll -= kit.wheel() * 4 * f;
    // The lower bound on the maximum matters when all rows fit into the view: std::clamp requires
    // its upper limit not to be below the lower one. Clamping every frame also corrects the
    // position after a resize.
    r.scroll = std::clamp(r.scroll, 0, std::max(0, (kMaxBcColors - 1) * L.rowHeight - viewH));

    // Rows are grabbed by their number and the Strtch label. The radio buttons lie to the right of
    // this, so clicking them does not start a drag.
    const int strtchEnd = x0 + g + kit.textWidth("*50 ", text) + kit.textWidth("Strtch", small);
    // Finds the grab area under the mouse. The margins above and below leave a dead zone between
    // neighbouring rows.
    auto entryAt = [&](int x, int y) {
        for (int e = 1; e < kMaxBcColors; ++e) {
            const int top = rowTop(list.entries[e], L) - r.scroll;
            if (x >= x0 && x < strtchEnd && y >= top + L.margin && y < top + L.rowHeight - L.margin)
                return e;
        }
        return -1;
    };
    // Unlike entryAt this uses the full row height and ignores x, so a dragged row finds a target
    // at any height within the rows.
    auto rowAt = [&](int y) {
        for (int e = 1; e < kMaxBcColors; ++e) {
            const int top = rowTop(list.entries[e], L) - r.scroll;
            if (y >= top && y < top + L.rowHeight) return e;
        }
        return -1;
    };
    // Releasing the button or moving left of the legend ends a drag. Hovering is updated only in
    // this state, so a press that began elsewhere and slides onto a row does not grab it.
    if (!down || mx < x0) {
        r.hovered = r.dragged = -1;
        r.hovered = entryAt(mx, my);
    } else if (r.hovered >= 0 && entryAt(mx, my) == r.hovered) {
        // The button went down on the row that was already hovered, so the drag starts.
        r.dragged = r.hovered;
        r.hovered = -1;
    }
    if (r.dragged >= 0 && my >= 0 && my < viewH) {
        const int other = rowAt(my);
        if (other >= 1 && other != r.dragged) {
            // Swapping keeps every rank in use exactly once. The dragged row then lies under the
            // mouse, so nothing more happens until the next row is reached. Dragging rank 1 slowly
            // past ranks 2 and 3 moves both up by one, while a jump straight to rank 3 exchanges
            // just those two.
            std::swap(list.entries[r.dragged].orderRank, list.entries[other].orderRank);
        }
    }

    // Keeps partly scrolled rows from painting over the message bar below the view.
    kit.setClip(x0, 0, env.width(), viewH);
    kit.drawBox(x0, 0, env.width(), viewH, kLegendBackground, Fill::Solid);
    for (int e = 1; e < kMaxBcColors; ++e) {
        BcColorEntry& entry = list.entries[e];
        const int top = rowTop(entry, L) - r.scroll;
        if (top + L.rowHeight < 0 || top > viewH) continue;
        const int y1 = top + L.margin;
        if (e == r.dragged)
            kit.drawBox(x0, top, env.width(), top + L.rowHeight, rgba(0, 180, 255, 128),
                        Fill::Solid);
        else if (e == r.hovered)
            kit.drawBox(x0, top, env.width(), top + L.rowHeight, rgb(230, 240, 255), Fill::Solid);
        kit.drawLine(x0, top + L.rowHeight - 1, env.width(), top + L.rowHeight - 1,
                     rgb(220, 220, 230));
        char number[16];
        // Entries 1 to 9 are marked with a star.
        std::snprintf(number, sizeof number, e <= 9 ? "*%d" : "%d", e);
        kit.drawText(x0 + g, y1, number, rgb(0, 0, 0), text);
        // Uses the widest number text, so the labels line up whether a row shows one digit or two.
        const int labelX = x0 + g + kit.textWidth("*50 ", text);
        // This row can be dragged like the others but has no selectors, so the rest of the loop is
        // skipped.
        if (e == kBcStl) {
            kit.drawText(labelX, y1, "STL model", rgb(0, 0, 0), text);
            continue;
        }
        // Selectors: the loaded settings for untouched ones, then the user's choice.
        applyLoadedSettings(list, e);
        RadioGroup& st = r.stretch[e];
        RadioGroup& su = r.subtract[e];
        const int selX =
            labelX + std::max(kit.textWidth("Strtch", small), kit.textWidth("Subtrc", small)) + g;
        kit.drawText(labelX, y1, "Strtch", rgb(0, 0, 0), small);
        st.firstX = selX;
        st.rowY = y1;
        // The entry holds the truth and the widget is set from it each frame, so values loaded
        // from the file show up at once.
        st.selected = entry.stretchSelector;
        if (st.update(kit) != entry.stretchSelector) {
            entry.stretchSelector = st.selected;
            // Without this flag applyLoadedSettings would put the file's value back on the next
            // frame.
            entry.stretchTouched = true;
        }
        const int y2 = y1 + f + g / 2;
        kit.drawText(labelX, y2, "Subtrc", rgb(0, 0, 0), small);
        su.firstX = selX;
        su.rowY = y2;
        su.selected = entry.subtractSelector;
        if (su.update(kit) != entry.subtractSelector) {
            entry.subtractSelector = su.selected;
            entry.subtractTouched = true;
        }
        // Copied again because applyLoadedSettings ran before the click was handled. A choice made
        // in the frame that accepts the bitmap would otherwise be lost.
        entry.stretchPlane = entry.stretchSelector;
        entry.subtractFlag = entry.subtractSelector;
        // The colour with its pixel count.
        const int y3 = y2 + f + g / 2;
        char count[64];
        // Rows past len hold no colour yet and show a placeholder, yet they can still be ordered
        // and set.
        if (e < list.len) {
            std::snprintf(count, sizeof count, "%dpt|%.3d.%.3d.%.3d", entry.pixelCount, entry.r,
                          entry.g, entry.b);
        } else {
            std::snprintf(count, sizeof count, "0pt|---.---.---");
        }
        const Color c = rgb(entry.r, entry.g, entry.b);
        const int tw = kit.textWidth(count, text);
        // Weighted brightness from 0 to 1. Yellow (255, 255, 0) gives 0.886 and gets a dark box
        // behind its text, which would be hard to read on the pale legend; pure green gives 0.587
        // and needs none.
        const double luminance = (0.299 * entry.r + 0.587 * entry.g + 0.114 * entry.b) / 255.0;
        if (luminance > 0.7)
            kit.drawBox(labelX + 2 * f - 2, y3 - 1, labelX + 2 * f + tw + 2, y3 + f + 1,
                        rgb(60, 60, 70), Fill::Solid);
        kit.drawLine(labelX, y3 + f / 2, labelX + 2 * f - 4, y3 + f / 2, c, 3.0f);
        kit.drawText(labelX + 2 * f, y3, count, c, text);
    }
    // Lifted before the drag marker is drawn, since the marker may extend beyond the legend.
    kit.resetClip();
    if (r.dragged >= 0) {
        const BcColorEntry& d = list.entries[r.dragged];
        kit.drawCircle(mx, my, 20, rgb(d.r, d.g, d.b), Fill::Solid, 1.0f, 32, Aa::On);
    }
    if (r.hovered >= 0 || r.dragged >= 0) kit.setCursor(CursorShape::ResizeVertical);
    // Shown while hovering only, so it does not cover the rows during a drag.
    if (r.hovered >= 0) r.hint.run(kit, env.text(53), 1, 0);
}

}  // namespace

LegendLayout legendLayout(int f) {
    // Integer division throughout. For f = 16 the margin is 5 / 2 = 2, a row is (16 + 4) · 4 = 80
    // high and the legend is 304 wide.
    const int margin = (f / 3) / 2;
    return {19 * f, int((f + 2 * margin) * 4.0), margin};
}

BoundaryReview::~BoundaryReview() {
    // Uses the stored kit, which must therefore outlive the review once widgets have been made.
    releaseImage();
}

// Resamples to a square whose edge is the largest power of two not above maxEdge, for example 512
// for 1000. The aspect ratio is not kept.
RgbaImage squarePreview(const RgbImage& image, int kind, int maxEdge) {
    int edge = 1;
    while (edge * 2 <= maxEdge) edge *= 2;
    RgbaImage out(edge, edge);
    // Without a usable input the result is still a valid square, just without image data.
    if (image.empty() || maxEdge < 1) return out;
    for (int y = 0; y < edge; ++y) {
        for (int x = 0; x < edge; ++x) {
            // Nearest pixel, multiplied in 64 bits. Since x is below edge, the result stays below
            // the width: 511 · 300 / 512 = 299.
            int sx = int(std::int64_t(x) * image.width / edge);
            int sy = int(std::int64_t(y) * image.height / edge);
            // Mirroring both axes turns the ZX image by 180 degrees.
            if (kind == kPlaneZX) {
                sx = image.width - 1 - sx;
                sy = image.height - 1 - sy;
            }
            const std::uint32_t c = image.rgb(sx, sy);
            out.set(x, y, rgb(int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255));
        }
    }
    return out;
}

void BoundaryReview::releaseImage() {
    // kit is null until the widgets are made, and handle 0 means no image. Resetting the handle
    // below makes repeated calls harmless.
    if (kit != nullptr && handle != 0) kit->deleteImage(handle);
    handle = 0;
    image = RgbImage{};
    previewTexture = RgbaImage{};
    samples.clear();
}

DomainRect domainRect(const CaseParameters& cs, int kind, int viewWidth, int viewHeight) {
    // Whole pixels per cell, at least 1, even if the domain has more cells than domx has pixels.
    int cellPixels = cs.nx > 0 ? cs.domx / cs.nx : 0;
    if (cellPixels <= 0) cellPixels = 1;
    double ppm = cs.dx > 0 ? cellPixels / cs.dx : 1.0;
    const double lh = kind == kPlaneYZ ? cs.lz : cs.lx;
    const double lv = kind == kPlaneZX ? cs.lz : cs.ly;
    double w = ppm * lh, h = ppm * lv;
    const double margin = 0.9;
    if (w > 0 && h > 0) {
        // The limit of 1.0 means the domain is shrunk to fit but not enlarged. With 4 pixels per
        // 0.01 m cell, 2 m are 800 pixels wide; in a view 600 wide the factor is 540 / 800 =
        // 0.675, which gives 540 pixels and a left edge at 30, provided the height does not limit
        // it further.
        const double fit = std::min({1.0, margin * viewWidth / w, margin * viewHeight / h});
        ppm *= fit;
        w *= fit;
        h *= fit;
    }
    const float x0 = float((viewWidth - w) / 2), y0 = float((viewHeight - h) / 2);
    return {x0, y0, float(x0 + w), float(y0 + h), float(ppm)};
}

void reviewMessage(ScreenEnv& env, const std::string& fileName) {
    Kit& kit = env.kit;
    const int w = env.width(), h = env.height();
    // runBoundaryReview computes the same height to find where the view ends, so change both
    // together.
    const int barH = uiSizes(env.f()).messageBarHeight + env.g();
    kit.drawBox(0, h - barH, w, h, kBar, Fill::Solid);
    std::string text = env.text(50);
    // The name is inserted by plain replacement, so percent signs in the text or file name are not
    // read as format codes.
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, fileName);
    const FontHandle font = env.fonts[FontId::Caption];
    const int size = env.fonts.size(FontId::Caption);
    const int tw = kit.textWidth(text, font);
    // At least two font sizes stay free on the left, because the mouse icon is drawn before the
    // text.
    const int tx = std::max(2 * size, (w - tw) / 2);
    const int ty = h - barH + (barH - size) / 2;
    kit.drawText(tx, ty, text, rgb(255, 255, 255), font);
    // The drag icon: a small mouse with its left button lit.
    const float ix = tx - 1.2f * size, iy = ty;
    kit.drawRoundBox(ix, iy, ix + 0.7f * size, iy + size, 0.3f * size, rgb(255, 255, 255),
                     Fill::Outline, 1.5f);
    kit.drawBox(ix + 2, iy + 2, ix + 0.35f * size, iy + 0.45f * size, rgb(0, 180, 255),
                Fill::Solid);
}

int runBoundaryReview(ScreenEnv& env, BoundaryReview& r, const CaseParameters& cs,
                      BoundaryImages& images, std::array<int, kNumBcClasses>& colorPresent) {
    Kit& kit = env.kit;
    if (!r.made) makeWidgets(env, r);
    const LegendLayout L = legendLayout(env.f());
    // After a return of 0 the next call comes here with resume set and keeps the window, list,
    // scroll position and current bitmap.
    if (!r.resume) {
        // The window grows by the legend column, keeping its centre.
        if (cs.windowWidth > 0 && cs.windowHeight > 0) {
            int wx = 0, wy = 0;
            kit.windowPosition(wx, wy);
            const int oldW = kit.drawWidth(), oldH = kit.drawHeight();
            const int newW = cs.windowWidth + L.width, newH = cs.windowHeight;
            kit.setDrawSize(newW, newH);
            // Half the size difference goes to each side: growing from 800 to 1100 pixels moves
            // the window 150 to the left.
            kit.setWindowPosition(wx + (oldW - newW) / 2, wy + (oldH - newH) / 2);
        }
        env.screenOpened();  // ENTER from the previous screen does not accept the first bitmap
        initColorList(images, cs);
        readBmpTxt(images.colors);
        r.scroll = 0;
        r.kind = 0;
        r.slot = 0;
        r.releaseImage();
        r.skipped.clear();
        // A new review starts without user choices, so settings from bmp.txt apply again.
        for (int e = 0; e < kMaxBcColors; ++e) {
            images.colors.entries[e].stretchTouched = images.colors.entries[e].subtractTouched =
                false;
        }
    }
    const int kinds = cs.nz == 1 ? 1 : kNumPlaneKinds;
    // No start value, because the position lives in r and has to survive a return of 0. The slot
    // is reset only when moving to the next plane kind.
    for (; r.kind < kinds; ++r.kind, r.slot = 0) {
        for (; r.slot < kSlotsPerKind; ++r.slot) {
            const std::string name = bitmapFileName(r.kind, r.slot, true);
            // On resume the bitmap is already loaded and its colours counted, so this block must
            // not run a second time for it.
            if (!r.resume) {
                // Widened before multiplying, so large planes do not overflow int.
                const std::uint64_t planePoints =
                    r.kind == kPlaneXY   ? std::uint64_t(cs.nx) * cs.ny
                    : r.kind == kPlaneYZ ? std::uint64_t(cs.ny) * cs.nz
                                         : std::uint64_t(cs.nz) * cs.nx;
                BoundaryBitmap bitmap = loadBoundaryBitmap(name, boundaryBitmapLimits(planePoints));
                // An unreadable bitmap is noted in r.skipped and passed over, whereas
                // reviewAllBitmaps stops at it.
                if (bitmap.state != BoundaryBitmap::State::Loaded) {
                    if (bitmap.state == BoundaryBitmap::State::Unreadable)
                        r.skipped.push_back({name, bitmap.message});
                    continue;
                }
                r.image = std::move(bitmap.image);
                r.handle = kit.createImage(toRgba(r.image));
                r.previewTexture =
                    squarePreview(r.image, r.kind, std::min(kit.drawWidth(), kit.drawHeight()));
                r.samples = samplePlane(cs, r.image, r.kind);
                countColors(images.colors, r.samples, cs, r.kind);
            }
            // Cleared before the frames start, so that the next bitmap is loaded normally.
            r.resume = false;
            for (;;) {
                const int viewW = env.width() - L.width;
                const int barH = uiSizes(env.f()).messageBarHeight + env.g();
                const int viewH = env.height() - barH;
                const DomainRect d = domainRect(cs, r.kind, viewW, viewH);
                kit.drawImageStretched(d.x0 - 1, d.y0 - 1, d.x1 + 2, d.y1 + 2, r.handle);
                // Grid lines at the node coordinates of the two axes of the plane.
                const std::vector<double>& hAxis = r.kind == kPlaneYZ ? cs.zCoord : cs.xCoord;
                const std::vector<double>& vAxis = r.kind == kPlaneZX ? cs.zCoord : cs.yCoord;
                const Color grid = rgba(100, 100, 100, 90);
                for (double c : hAxis) {
                    const float x = d.x0 + float(c) * d.pixelsPerMetre;
                    kit.drawLine(x, d.y0, x, d.y1, grid);
                }
                for (double c : vAxis) {
                    // Screen y grows downward while the coordinate grows upward, so 0 lies on the
                    // bottom edge.
                    const float y = d.y1 - float(c) * d.pixelsPerMetre;
                    kit.drawLine(d.x0, y, d.x1, y, grid);
                }
                reviewMessage(env, name);
                // Runs before the accept test below, so the entries already hold this frame's
                // selections when the bitmap is sampled.
                legend(env, r, images.colors, viewW, viewH);
                const int button = r.buttons.update(env, viewW);
                const bool down = kit.mouseDown(MouseButton::Left);
                // Leaves out the legend, the message bar and the buttons, so clicks on those do
                // not count as clicks on the image.
                const bool inImage = kit.mouseX() < viewW && kit.mouseY() < viewH &&
                                     !r.buttons.hovered && kit.input().mouseInWindow;
                const bool pressed = r.imageArea.update(inImage, down);

                // Tested before accepting, so leaving wins if both happen in one frame.
                if (button == -1 || kit.keyDown(Key::Escape)) {
                    r.releaseImage();
                    r.resume = false;
                    return -1;
                }
                if (button == 1 || env.enterAccepted()) break;
                if (pressed) {
                    // The image, samples and position are kept, and the next call continues with
                    // this bitmap.
                    r.resume = true;
                    // Starts the click tracking afresh, so the press that left the screen is not
                    // carried into the resumed one.
                    r.imageArea = ClickArea{};
                    return 0;
                }
                if (!endFrame(kit)) {
                    // Ends the review with the same result as leaving it, after freeing the image.
                    r.releaseImage();
                    return -1;
                }
            }
            // Accepted: sample the class map and go on with the next bitmap.
            env.screenOpened();
            // Uses the samples taken at load time, so they must not be released before this call.
            sampleClassMap(images.colors, images.classMaps, r.samples, r.kind, r.slot);
            updatePresence(images.colors, colorPresent);
            r.releaseImage();
            kit.present();
            kit.clear();
        }
    }
    // Reached only when every slot has been accepted or skipped; leaving early returns without it.
    resolveClassMaps(images);
    // Back to the first bitmap, so the finished position does not linger in r.
    r.kind = r.slot = 0;
    return 1;
}

}  // namespace rv
