// Line charts of the logs.
#include "batch_plot.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/files.h"
#include "kit/kit.h"

namespace rv::batch {

namespace {

// Sizes in pixels. The curve area is 1200 - 110 - 30 = 1060 wide, and the left margin holds the
// value labels, which end 8 pixels before the axis.
constexpr int kWidth = 1200;
constexpr int kPanelHeight = 170;
constexpr int kLeft = 110, kRight = 30, kTop = 40, kBottom = 50, kGap = 26;

// Line colours of the panels, in turn.
constexpr Color kLineColours[] = {rgb(31, 119, 180), rgb(214, 39, 40), rgb(44, 160, 44),
                                  rgb(148, 103, 189), rgb(255, 127, 14), rgb(23, 190, 207),
                                  rgb(140, 86, 75), rgb(227, 119, 194)};

// Takes the number of decimals from the tick step, not from the value, so the labels of one axis
// share a format. A step of 0.05 gives ceil(1.30) = 2 decimals, a step of 20 gives none. Steps
// below 1e-3 or from 1e5 up switch to exponent form.
std::string tickText(double v, double step) {
    char text[32];
    const double a = std::fabs(step);
    // Relies on niceTicks setting ticks that are almost zero to exactly 0.0.
    if (v == 0) return "0";
    if (a >= 1e-3 && a < 1e5) {
        const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(a) + 1e-9)));
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
    } else {
        std::snprintf(text, sizeof text, "%.2e", v);
    }
    return text;
}

// Matches whole header names, units included; a time or position column under another name would
// be plotted like a value.
bool isTimeOrPosition(const std::string& name) {
    return name == "ts" || name == "time(s)" || name == "x(m)" || name == "y(m)" || name == "z(m)";
}

// Encodes into memory first and writes the file only when that succeeded, so an empty image or a
// failed encoding leaves the file at path untouched.
bool writePng(const std::string& path, const RgbImage& img) {
    std::vector<std::uint8_t> encoded;
    // Captures nothing, because stb takes a plain function pointer; the buffer comes in through
    // context. Appending keeps the result right when the data arrives in several pieces.
    const auto sink = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    };
    return !img.empty() &&
           stbi_write_png_to_func(sink, &encoded, img.width, img.height, 3, img.pixels.data(), img.width * 3) != 0 &&
           writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

// One chart: panels of the columns over time.
bool drawChart(Kit& kit, const LogTable& t, const std::vector<int>& columns, const std::string& title,
               const std::string& path) {
    // Index 1 exists because readLogTable refuses a header of fewer than three names.
    const int timeColumn = 1;
    // Each panel takes 170 + 26 pixels, so three columns give 40 + 3 * 196 + 50 = 678.
    const int height = kTop + static_cast<int>(columns.size()) * (kPanelHeight + kGap) + kBottom;
    kit.setDrawSize(kWidth, height);
    kit.setBackgroundColor(rgb(255, 255, 255));
    kit.clear();
    const FontHandle font = kit.createFont({"Consolas", 14, 4, 0});
    const FontHandle bold = kit.createFont({"Consolas Bold", 16, 6, 0});
    kit.drawText(kLeft, 10, title, rgb(0, 0, 0), bold);
    // Takes the range from the first and last rows, which assumes that time rises through the log;
    // plotLogs passes only tables of at least two rows.
    double t0 = t.rows.front()[timeColumn], t1 = t.rows.back()[timeColumn];
    // Keeps px from dividing by zero when the times are equal.
    if (t1 <= t0) t1 = t0 + 1;
    const std::vector<double> xticks = niceTicks(t0, t1, 8);
    const float plotW = static_cast<float>(kWidth - kLeft - kRight);
    auto px = [&](double time) { return kLeft + static_cast<float>((time - t0) / (t1 - t0)) * plotW; };
    for (std::size_t p = 0; p < columns.size(); ++p) {
        const int c = columns[p];
        const float top = static_cast<float>(kTop + p * (kPanelHeight + kGap));
        const float bottom = top + kPanelHeight;
        double lo = 1e300, hi = -1e300;
        for (const auto& row : t.rows) lo = std::min(lo, row[c]), hi = std::max(hi, row[c]);
        // A column that is constant gets room on both sides, or py would divide by zero: a
        // constant 5 is shown on an axis from 2.5 to 7.5.
        if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) lo -= 0.5 * std::max(1e-12, std::fabs(lo)) + 1e-12, hi += 0.5 * std::max(1e-12, std::fabs(hi)) + 1e-12;
        const std::vector<double> yticks = niceTicks(lo, hi, 5);
        // The first tick can lie below the data and a tick added by niceTicks above it, so the
        // axis grows to include both.
        lo = std::min(lo, yticks.front()), hi = std::max(hi, yticks.back());
        auto py = [&](double v) { return bottom - static_cast<float>((v - lo) / (hi - lo)) * kPanelHeight; };
        // Grid and ticks.
        for (double y : yticks) {
            const float yy = py(y);
            kit.drawLine(kLeft, yy, kLeft + plotW, yy, rgb(225, 225, 225));
            kit.drawLine(kLeft - 5, yy, kLeft, yy, rgb(0, 0, 0));
            const std::string text = tickText(y, yticks.size() > 1 ? yticks[1] - yticks[0] : 1);
            kit.drawText(kLeft - 8 - kit.textWidth(text, font), yy - 7, text, rgb(0, 0, 0), font);
        }
        for (double x : xticks) {
            const float xx = px(x);
            // The time axis is not widened to its ticks, so a first tick before t0 is dropped
            // here; half a pixel of tolerance keeps the ticks on the edges.
            if (xx < kLeft - 0.5f || xx > kLeft + plotW + 0.5f) continue;
            kit.drawLine(xx, top, xx, bottom, rgb(235, 235, 235));
            kit.drawLine(xx, bottom, xx, bottom + 5, rgb(0, 0, 0));
            if (p + 1 == columns.size()) {
                const std::string text = tickText(x, xticks.size() > 1 ? xticks[1] - xticks[0] : 1);
                kit.drawText(xx - kit.textWidth(text, font) / 2.0f, bottom + 8, text, rgb(0, 0, 0), font);
            }
        }
        kit.drawBox(kLeft, top, kLeft + plotW + 1, bottom + 1, rgb(0, 0, 0), Fill::Outline);
        // The line, at most two points a pixel column.
        const Color colour = kLineColours[p % std::size(kLineColours)];
        // The division rounds down: 10000 rows give 10000 / 2120 = 4, so every fourth row is
        // drawn, while a log of fewer than 4240 rows is drawn in full.
        const std::size_t stride = std::max<std::size_t>(1, t.rows.size() / (2 * static_cast<std::size_t>(plotW)));
        float lx = px(t.rows[0][timeColumn]), ly = py(t.rows[0][c]);
        for (std::size_t r = stride; r < t.rows.size(); r += stride) {
            const float x = px(t.rows[r][timeColumn]), y = py(t.rows[r][c]);
            kit.drawLine(lx, ly, x, y, colour, 1.5f, Aa::On);
            lx = x, ly = y;
        }
        // Legend: the column's header name.
        const std::string& name = t.names[c];
        const float w = static_cast<float>(kit.textWidth(name, font));
        // Aligned to the right edge by the width of the name, and drawn after the curve so that
        // the nearly opaque box keeps the name readable over it.
        const float lxr = kLeft + plotW - w - 12;
        kit.drawBox(lxr - 34, top + 6, lxr + w + 6, top + 26, rgba(255, 255, 255, 230), Fill::Solid);
        kit.drawLine(lxr - 28, top + 16, lxr - 6, top + 16, colour, 2.0f, Aa::On);
        kit.drawText(lxr, top + 8, name, rgb(0, 0, 0), font);
    }
    const std::string xlabel = t.names[timeColumn];
    kit.drawText(kLeft + plotW / 2 - kit.textWidth(xlabel, font) / 2.0f, static_cast<float>(height - 22), xlabel,
                 rgb(0, 0, 0), font);
    const RgbImage img = kit.readPixels(0, 0, kWidth, height);
    kit.deleteFont(font);
    kit.deleteFont(bold);
    return writePng(path, img);
}

}  // namespace

bool readLogTable(const std::string& path, LogTable& table) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream header(line);
    // Cleared only once a header line was read; an earlier failure leaves the caller's table as it
    // was.
    table.names.clear();
    table.rows.clear();
    for (std::string name; header >> name;) table.names.push_back(name);
    if (table.names.size() < 3) return false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;) row.push_back(v);
        // Drops lines whose count of numbers differs from the header's, such as a blank or
        // half-written one. Parsing stops at the first field that is not a number, which also
        // leaves the row short. Later code can therefore index every row by any header column.
        if (row.size() == table.names.size()) table.rows.push_back(std::move(row));
    }
    return true;
}

std::vector<int> plottedColumns(const LogTable& t) {
    std::vector<int> columns;
    const int n = static_cast<int>(t.names.size());
    for (int c = 0; c < n; ++c) {
        const std::string& name = t.names[c];
        if (isTimeOrPosition(name)) continue;
        // The length test requires at least one character before the suffix.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, "_flag") == 0) continue;
        // Columns of a body ("Black_Fx(N)"): only when its flag column was ever 1.
        const std::size_t us = name.find('_');
        if (us != std::string::npos) {
            // The body is the text before the first underscore. Without a matching flag column the
            // name counts as an ordinary column and only the test for nonzero values applies.
            const auto flag = std::find(t.names.begin(), t.names.end(), name.substr(0, us) + "_flag");
            if (flag != t.names.end()) {
                const int fc = static_cast<int>(flag - t.names.begin());
                const bool recorded = std::any_of(t.rows.begin(), t.rows.end(), [&](const auto& r) { return r[fc] != 0; });
                if (!recorded) continue;
            }
        }
        const bool held = std::any_of(t.rows.begin(), t.rows.end(), [&](const auto& r) { return r[c] != 0; });
        if (held) columns.push_back(c);
    }
    return columns;
}

// The count wanted is a guide: the step is the first of 1, 2, 5 or 10 times a power of ten that
// reaches (hi - lo) / wanted. For 0 to 7 with 5 wanted, 1.4 becomes 2 and the ticks are 0, 2, 4,
// 6.
std::vector<double> niceTicks(double lo, double hi, int wanted) {
    std::vector<double> ticks;
    // The negated test also catches NaN. The single tick returned here is why drawChart checks the
    // size before taking a step from two ticks.
    if (!(hi > lo) || wanted < 1) return {lo};
    const double raw = (hi - lo) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    // Starts at the multiple of step at or below lo. The small tolerance keeps a last tick that
    // summing has pushed just past hi.
    for (double v = std::floor(lo / step) * step; v <= hi + step * 1e-9; v += step)
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    // A range of 0 to 3 with one tick wanted has step 5 and only the tick 0; adding 5 gives
    // callers a spacing.
    if (ticks.size() < 2) ticks.push_back(ticks.back() + step);
    return ticks;
}

bool plotLogs(std::vector<std::string>& written, std::string& message) {
    std::vector<std::string> logs;
    for (const std::string& name : listDirectory("./dump")) {
        const bool probe = name.rfind("probe_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0;
        if (probe || name == "force.txt" || name == "heatLoss.txt") logs.push_back(name);
    }
    // Gives the charts, and the names in written, an order that does not depend on the directory
    // listing.
    std::sort(logs.begin(), logs.end());
    if (logs.empty()) {
        message = "no probe, force or heat-loss log in ./dump (run the case with probes or recorded walls first)";
        return false;
    }
    std::string why;
    // The height of 400 is only a start, as drawChart sets the size for each log; one kit serves
    // all charts.
    std::unique_ptr<Kit> kit = createOffscreenKit(kWidth, 400, &why);
    if (!kit) {
        message = "cannot draw the charts: " + why;
        return false;
    }
    if (!makeDirectories("./figs")) {
        message = "cannot create the folder ./figs";
        return false;
    }
    for (const std::string& name : logs) {
        LogTable table;
        // An unreadable or too short log is passed over, so it does not cost the other logs their
        // charts.
        if (!readLogTable("./dump/" + name, table) || table.rows.size() < 2) continue;
        const std::vector<int> columns = plottedColumns(table);
        if (columns.empty()) continue;
        const std::string out = "./figs/" + name.substr(0, name.rfind('.')) + ".png";
        if (!drawChart(*kit, table, columns, name, out)) {
            // Ends at the first chart that fails; those already drawn stay on disk and in written.
            message = "cannot write " + out;
            return false;
        }
        written.push_back(out);
    }
    if (written.empty()) {
        message = "the logs in ./dump hold fewer than two lines of values";
        return false;
    }
    return true;
}

}  // namespace rv::batch
