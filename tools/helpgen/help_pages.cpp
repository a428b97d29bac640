// The help pages' HTML.
#include "help_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/images.h"
#include "app/fonts.h"
#include "app/run_driver.h"
#include "view/scene.h"
#include "boundary/boundary_data.h"
#include "app/menu_bar.h"
#include "app/ui_text.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/image_file.h"
#include "case/case_setup.h"
#include "case/param_file.h"
#include "case/param_table.h"
#include "view/side_panel.h"

namespace rv::help {

namespace {

// Writes the offline help in English and Japanese, with the pictures it links to. writeHelp drives
// the work: it builds the pages as strings, writes them, cuts the side-panel icons from the
// painted sheet and makes figures of the examples. The page functions assemble a body and leave
// the frame to page; parameter rows, menu titles and panel labels come from the program's own
// tables. writeFlowFigure runs a case and pictures it through sceneFigure, or with its own
// colouring if that returns nothing. It changes the process's current directory meanwhile, so
// other work with relative paths must not run beside it.
std::string escape(std::string_view text) {
    std::string out;
    // One pass over the bytes, so the ampersand of an entity just added is not escaped again.
    // Bytes of multi-byte UTF-8 characters never equal these ASCII ones, so Japanese text passes
    // unchanged.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string number(double v) {
    char text[64];
    // Six significant digits without trailing zeros: 0.5 stays 0.5, 0.00001 gives 1e-05 and
    // 1000000 gives 1e+06.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

const char* const kStyle =
    "body{font-family:sans-serif;margin:0;color:#222}"
    "header{background:#29395a;color:#fff;padding:12px 24px;display:flex;align-items:center;gap:16px}"
    "header img{width:48px;height:48px}header h1{font-size:22px;margin:0}"
    "nav{background:#00b0f0;padding:6px 24px}nav a{color:#fff;margin-right:18px;text-decoration:none}"
    "main{padding:12px 24px;max-width:1100px}table{border-collapse:collapse;width:100%}"
    "th,td{border:1px solid #ccc;padding:4px 8px;vertical-align:top;text-align:left}"
    "th{background:#eef3fb}code{background:#f3f3f3;padding:0 3px}"
    "td.icon img{width:40px;height:40px}figure{display:inline-block;margin:8px 16px 8px 0}"
    "figure img{border:1px solid #999;max-width:480px;height:auto}";

// The frame every page shares: title, the four pages, the other language.
std::string page(bool japanese, const std::string& stem, const std::string& title,
                 const std::string& body) {
    // Stem param gives param.html in Japanese and param_en.html in English; the file names in
    // writeHelp have to follow this pattern or the links break.
    const char* suffix = japanese ? ".html" : "_en.html";
    // The title is escaped here, but body goes in as finished HTML, so escaping the texts in it is
    // left to the callers.
    std::ostringstream o;
    o << "<!DOCTYPE html>\n<html lang=\"" << (japanese ? "ja" : "en") << "\">\n<head>\n"
      << "<meta charset=\"utf-8\">\n<title>Rheovantic+ - " << escape(title) << "</title>\n"
      << "<style>" << kStyle << "</style>\n</head>\n<body>\n<header><img src=\"images/rvx.png\" "
      << "alt=\"\"><h1>Rheovantic+ 2025R1.0 &mdash; " << escape(title) << "</h1></header>\n<nav>";
    // The numbers are uiText rows with the menu titles; each page function names its own row again
    // for its title.
    const std::pair<const char*, int> links[] = {
        {"param", 6}, {"display", 7}, {"examples_top", 8}, {"updates", 10}};
    for (const auto& [s, textId] : links)
        o << "<a href=\"" << s << suffix << "\">"
          << escape(menuLabel(uiText(textId, japanese ? 1 : 0)).text) << "</a>";
    o << "<a href=\"" << stem << (japanese ? "_en.html" : ".html") << "\">"
      << (japanese ? "English" : "日本語") << "</a></nav>\n<main>\n"
      << body << "</main>\n</body>\n</html>\n";
    return o.str();
}

const char* kindText(ParamKind kind, bool japanese) {
    // No default branch, so compilers that check enum switches can report a kind added later.
    switch (kind) {
        case ParamKind::Choice2: return japanese ? "選択 0–1" : "choice 0–1";
        case ParamKind::Choice5: return japanese ? "選択 0–4" : "choice 0–4";
        case ParamKind::Integer: return japanese ? "整数" : "integer";
        case ParamKind::Real: return japanese ? "実数" : "real";
    }
    return "";
}

// The conditions under which the catalogue switches parameters off: a row and its wording.
struct Condition {
    // name and value form a sample row that brings the condition about; one value stands for a
    // range, as nfil 0 does for below 1 and npx 2 for npx, npy or npz given.
    const char* name;
    const char* value;
    const char* english;
    const char* japanese;
};
constexpr Condition kConditions[] = {
    {"nz", "1", "nz is 1 (two-dimensional case)", "nz が 1（2次元）"},
    {"cmode", "0", "cmode is 0 (fluid mode)", "cmode が 0（流体モード）"},
    {"cmode", "1", "cmode is 1 (thermo-fluid mode)", "cmode が 1（熱流体モード）"},
    {"nfil", "0", "nfil is below 1", "nfil が 1 未満"},
    {"npfil", "0", "npfil is below 1", "npfil が 1 未満"},
    {"npx", "2", "npx, npy or npz is given", "npx、npy、npz のいずれかを指定"},
    {"nprocs", "4", "nprocs is given", "nprocs を指定"},
    {"deltat", "1e-4", "deltat is given (fixed time step)", "deltat を指定（固定時間刻み）"},
};

}  // namespace

// Finds the wording by experiment: each condition's row is put beside the parameter's row,
// updateApplicability judges the pair, and the condition is noted if the parameter comes out as
// not applying. Changed rules for these conditions thus reach the help without an edit here, but a
// new condition needs a row in kConditions. number has to be a valid index of ParameterTable.
std::string applicabilityText(int number, bool japanese) {
    std::string text;
    for (const Condition& c : kConditions) {
        // The catalogue's own rules decide: the condition's row and the parameter's row.
        std::vector<ParameterEntry> rows;
        // rows is new on each pass, so conditions are tried one at a time and combinations are not
        // covered.
        rows.push_back(makeParameterRow(c.name, c.value, false));
        // The choice is set by hand from the digit: '1' - '0' is 1.
        if (std::string_view(c.name) == "cmode") rows.back().currentChoice = c.value[0] - '0';
        rows.push_back(makeParameterRow(ParameterTable::info(number).name, "5", false));
        updateApplicability(rows);
        if (rows[1].applies) continue;
        if (!text.empty()) text += japanese ? "、" : "; ";
        text += japanese ? c.japanese : c.english;
    }
    // A parameter that only nz 1 switches off reads: not used when nz is 1 (two-dimensional case).
    // Several conditions are joined by semicolons.
    if (text.empty()) return japanese ? "常に有効" : "always";
    return japanese ? text + " の場合は無効" : "not used when " + text;
}

std::string parameterPage(bool japanese) {
    std::ostringstream b;
    if (japanese)
        b << "<p>ケースは <code>input/param.txt</code> の " << kNumParameters
          << " 個のパラメータで記述されます。"
             "行は番号と名前、値、<code>//</code> の後の説明からなり、名前の大文字小文字は区別しません。"
             "記述のないパラメータは「未指定時の値」になります。</p>\n";
    else
        b << "<p>A case is described by the " << kNumParameters
          << " parameters of <code>input/param.txt</code>. A line "
             "holds the number and name, the value and, after <code>//</code>, a description; "
             "names are matched without regard to letter case. A parameter without a line takes "
             "its value when absent.</p>\n";
    b << "<table>\n<tr><th>" << (japanese ? "番号" : "No.") << "</th><th>"
      << (japanese ? "名前" : "Name") << "</th><th>" << (japanese ? "種類" : "Kind") << "</th><th>"
      << (japanese ? "未指定時の値" : "Value when absent") << "</th><th>"
      << (japanese ? "適用" : "Applies") << "</th><th>" << (japanese ? "説明" : "Description")
      << "</th></tr>\n";
    // The name doubles as the row's id, so a link can point at a single parameter.
    for (int n = 0; n < kNumParameters; ++n) {
        const ParameterInfo& p = ParameterTable::info(n);
        b << "<tr id=\"" << p.name << "\"><td>" << n << "</td><td><code>" << p.name
          << "</code></td><td>" << kindText(p.kind, japanese) << "</td><td>"
          << number(p.valueWhenAbsent) << "</td><td>" << escape(applicabilityText(n, japanese))
          << "</td><td>" << escape(ParameterTable::description(n, japanese)) << "</td></tr>\n";
    }
    b << "</table>\n";
    return page(japanese, "param", menuLabel(uiText(6, japanese ? 1 : 0)).text, b.str());
}

std::string displayPage(bool japanese) {
    struct Row {
        const char* key;
        const char* english;
        const char* japanese;
    };
    // Written by hand in both languages and not taken from the key handling, so a changed key has
    // to be changed here as well.
    static const Row keys[] = {
        {"1", "density (thermo-fluid mode; nothing in the fluid mode)", "密度（熱流体モードのみ）"},
        {"2 / 3 / 4", "velocity u / v / w (w only in 3D)", "速度 u / v / w（w は3次元のみ）"},
        {"5", "speed |u|", "速さ |u|"},
        {"6", "temperature (thermo-fluid mode)", "温度（熱流体モード）"},
        {"7", "mass fraction", "質量分率"},
        {"8", "pressure p - p0", "圧力 p - p0"},
        {"9 / Shift+9", "Q criterion / divergence x dt", "Q 値 / 発散 x dt"},
        {"0", "no quantity", "表示なし"},
        {"A", "orientation axes", "座標軸"},
        {"B / Shift+B", "Blue boundary / immersed boundary cells", "青の境界 / 埋め込み境界"},
        {"C / Shift+C", "Q colour on boundaries / colour of other objects", "境界のQ色 / 物体の色"},
        {"G, K, R, S, W", "Green, Black, Red, STL and non-preset boundaries",
         "緑・黒・赤・STL・その他の色の境界"},
        {"I", "iso-surfaces", "等値面"},
        {"L / Shift+L", "streamlines (two kinds)", "流線（2種類）"},
        {"O", "outline", "外枠"},
        {"P / Shift+P", "tracer particles / particle contour", "トレーサ粒子 / 粒子コンター"},
        {"T", "camera target", "カメラ注視点"},
        {"V / Shift+V / Ctrl+V", "vectors / cross-section vectors / uncorrelated vectors",
         "ベクトル / 断面ベクトル / 非相関ベクトル"},
        {"X+Y, Y+Z, X+Z", "XY, YZ, XZ cross-sections", "XY・YZ・XZ 断面"},
        {"Space", "reset the camera", "カメラのリセット"},
        {"ESC", "ask to end the run (OK ends it, Cancel or ENTER goes on, Q ends it)",
         "終了の確認（OK で終了、Cancel か ENTER で継続、Q で終了）"},
        {"Left / Right", "previous / next dump (analysis mode)", "前 / 次のダンプ（分析モード）"},
    };
    static const Row mouse[] = {
        {"Left drag", "turn the 3D view (the run is held while a button is down)",
         "3次元表示の回転（ボタンを押している間は計算を保留）"},
        {"Right drag", "move the view", "表示の移動"},
        {"Wheel", "zoom (not while Shift or Ctrl is held)", "拡大縮小（Shift、Ctrl 押下中を除く）"},
        {"Shift / Ctrl held", "holds the run", "計算を保留"},
    };
    std::ostringstream b;
    b << "<h2>" << (japanese ? "画面の流れ" : "Screens") << "</h2>\n<p>"
      << (japanese ? "スタート画面でプロジェクトを選ぶと、パラメータ編集、境界条件画像リスト、領域プレビュー"
                     "（ENTER で計算開始、ESC で取消）、計算の順に進みます。メニューの「ファイル」から新規作成と"
                     "既存プロジェクトのロード、「ヘルプ」からこのページを開けます（Alt と下線の文字でも開けます）。"
                   : "The start screen leads to the parameter editor, the list of boundary bitmaps, the "
                     "domain preview (ENTER starts the run, ESC cancels) and the run. The menu bar's "
                     "File menu creates and loads projects, its Help menu opens these pages (Alt and "
                     "the underlined letter open a menu too).")
      << "</p>\n<h2>" << (japanese ? "キー" : "Keys") << "</h2>\n<table>\n<tr><th>"
      << (japanese ? "キー" : "Key") << "</th><th>" << (japanese ? "動作" : "Action")
      << "</th></tr>\n";
    for (const Row& r : keys)
        b << "<tr><td><code>" << escape(r.key) << "</code></td><td>"
          << escape(japanese ? r.japanese : r.english) << "</td></tr>\n";
    b << "</table>\n<h2>" << (japanese ? "マウス" : "Mouse") << "</h2>\n<table>\n";
    for (const Row& r : mouse)
        b << "<tr><td>" << escape(r.key) << "</td><td>" << escape(japanese ? r.japanese : r.english)
          << "</td></tr>\n";
    b << "</table>\n<h2>" << (japanese ? "サイドパネル" : "Side panel") << "</h2>\n<p>"
      << (japanese ? "左上のパネルアイコンにマウスを置くとパネルが開き、離れると閉じて viz.txt に保存されます。"
                   : "Rest the pointer on the panel icon at the top left to open the panel; it "
                     "folds up, saving viz.txt, when the pointer leaves it.")
      << "</p>\n<table>\n<tr><th></th><th>" << (japanese ? "ボタン" : "Button") << "</th></tr>\n";
    // Lists the first kSpToggleCount entries, while writeHelp makes icon files for the whole
    // table; both build the file name from the icon number and have to agree.
    for (int i = 0; i < kSpToggleCount; ++i)
        b << "<tr><td class=\"icon\"><img src=\"images/icon_" << kSidePanelEntries[i].icon
          << ".png\" alt=\"\"></td><td>" << escape(kSidePanelEntries[i].label) << "</td></tr>\n";
    b << "</table>\n";
    return page(japanese, "display", menuLabel(uiText(7, japanese ? 1 : 0)).text, b.str());
}

std::string examplesPage(const std::vector<Example>& examples, bool japanese) {
    std::ostringstream b;
    b << "<p>"
      << (japanese ? "インストールされた例題フォルダをコピーし、rvx のスタート画面から開くか、"
                     "<code>rvx-batch run フォルダ</code> で実行します。図は計算開始後数百ステップの流れの速さと、境界条件画像です。"
                   : "Copy an installed example folder and open it from the start screen of rvx, or "
                     "run it with <code>rvx-batch run FOLDER</code>. The figures show the speed of "
                     "the flow a few hundred steps into the run (drawn by the program's scene off-screen when the pages were built) "
                     "and the painted boundary bitmap.")
      << "</p>\n";
    for (const Example& e : examples) {
        // If param.txt cannot be read, rows stays empty and the section is written with the
        // fallback texts passed to value.
        std::vector<ParameterEntry> rows;
        const std::optional<std::string> text = readFile(e.folder + "/input/param.txt");
        if (text) rows = parseParamText(*text, false);
        // Searches by parameter number, skips headings and takes the first match; without one it
        // returns absent.
        auto value = [&](const char* name, const char* absent) {
            for (const ParameterEntry& r : rows)
                if (!r.isHeading && r.number == ParameterTable::find(name)) return r.value;
            return std::string(absent);
        };
        const bool thermo = value("cmode", "0") == "1";
        // Compared as text below: at 1 the grid is given as nx x ny, otherwise nz is added as a
        // third size.
        const std::string nz = value("nz", "1");
        // writeHelp saves the figures under the same example_ and bitmap_ names, so e.name has to
        // work in file names too.
        b << "<h2 id=\"" << escape(e.name) << "\">" << escape(e.name)
          << "</h2>\n<figure><img src=\"images/example_" << escape(e.name) << ".png\" alt=\""
          << escape(e.name) << "\"><figcaption>"
          << (japanese ? "流れの速さ（計算開始直後）" : "speed of the flow, early in the run")
          << "</figcaption></figure>\n<figure><img src=\"images/bitmap_" << escape(e.name)
          << ".png\" alt=\"\"><figcaption>"
          << (japanese ? "境界条件画像 bcXY0.bmp" : "boundary bitmap bcXY0.bmp")
          << "</figcaption></figure>\n<ul>\n<li>"
          << (japanese ? "モード: " : "Mode: ")
          << (thermo ? (japanese ? "熱流体（cmode 1）" : "thermo-fluid (cmode 1)")
                     : (japanese ? "流体（cmode 0）" : "fluid (cmode 0)"))
          << "</li>\n<li>" << (japanese ? "格子: " : "Grid: ") << escape(value("nx", "?")) << " x "
          << escape(value("ny", "?")) << (nz != "1" ? " x " + escape(nz) : std::string()) << "</li>\n<li>"
          << (japanese ? "時間ステップ: " : "Steps: ") << escape(value("sts", "0")) << " – "
          << escape(value("latts", "?")) << "</li>\n";
        if (fileExists(e.folder + "/input/bc.stl"))
            b << "<li>" << (japanese ? "STL モデル（bc.stl）を含む" : "with an STL model (bc.stl)")
              << "</li>\n";
        b << "</ul>\n";
    }
    return page(japanese, "examples_top", menuLabel(uiText(8, japanese ? 1 : 0)).text, b.str());
}

std::string updatesPage(bool japanese) {
    std::ostringstream b;
    b << "<h2>2025R1.0</h2>\n<ul>\n";
    if (japanese)
        b << "<li>Linux 版の最初のリリース。ウィンドウ、メニュー、キーとマウス、サイドパネル、"
             "オフラインのヘルプ。</li>\n<li>グラフィックスの選択: DX11 はハードウェア OpenGL、"
             "DX9 は Mesa のソフトウェア描画（再起動して反映）。</li>\n<li>画面なしの "
             "<code>rvx-batch</code> で同じ計算を実行できます。</li>\n";
    else
        b << "<li>First Linux release: the window with its menu bar, keys and mouse, the side "
             "panel and these offline help pages.</li>\n<li>Graphics choice: DX11 is hardware "
             "OpenGL, DX9 Mesa's software rasterizer (takes effect in a fresh copy of the "
             "program, started at once).</li>\n<li><code>rvx-batch</code> runs the same cases "
             "without a window.</li>\n";
    b << "</ul>\n";
    return page(japanese, "updates", menuLabel(uiText(10, japanese ? 1 : 0)).text, b.str());
}

namespace {

bool writeRgba(const std::string& path, const RgbaImage& img) {
    return writePngFile(path, img.width, img.height, 4, img.pixels.data());
}

// The bitmap scaled by a whole factor (nearest pixel) to about 320 pixels across.
bool writeExampleFigure(const std::string& path, const RgbImage& bmp) {
    // A bitmap 100 wide gets factor 3 and comes out at 300; one 400 wide gets 0, raised to 1, and
    // keeps its size. The inner max avoids dividing by zero.
    const int factor = std::max(1, 320 / std::max(1, bmp.width));
    const int w = bmp.width * factor, h = bmp.height * factor;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    // Dividing the target position by the factor repeats source pixels: at factor 3, columns 6 to
    // 8 read column 2. No colours are blended, so the painted ones stay exact.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                px[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                    bmp.pixels[(static_cast<std::size_t>(y / factor) * bmp.width + x / factor) * 3 + c];
    return writePngFile(path, w, h, 3, px.data());
}

// The frame the program shows for the case now, drawn by the scene on the off-screen renderer;
// empty when there is no off-screen renderer.
RgbImage sceneFigure(AppContext& ctx, BoundaryData& bd, solverCommon& solver) {
    const CaseParameters& cs = ctx.caseParams;
    const int w = std::max(1, cs.windowWidth), h = std::max(1, cs.windowHeight);
    std::string error;
    std::unique_ptr<Kit> kit = createOffscreenKit(w, h, &error);
    // The reason is dropped, as an empty picture is enough for writeFlowFigure to draw the figure
    // itself.
    if (!kit) return {};
    kit->setBackgroundColor(rgb(255, 255, 255));
    kit->clear();
    AppFonts fonts;
    createFonts(*kit, fonts, ctx.fontSize, false);
    SceneFonts sf;
    sf.status = fonts[FontId::Status];
    sf.title = fonts[FontId::Title];
    sf.message = fonts[FontId::Medium];
    sf.axes = fonts[FontId::Axes];
    const FieldViews fields = takeFieldViews(solver, ctx.caseParams);
    // Outlives the scene, which ends with the block below, before the fonts it was given are
    // deleted. At font size 16 the picture is 16 + 16 / 3 = 21 rows shorter than the window.
    RgbImage picture;
    {
        Scene scene(*kit, ctx, bd, sf);
        scene.setUpForCase(ctx, sf);
        controlTimeStep(ctx, solver);
        scene.computeFrameQuantity(ctx, fields);
        scene.drawFrame(ctx, fields, kDrawRun);
        // The view without the strip under the status texts, as the figures of a run.
        picture = kit->readPixels(0, 0, w, std::max(1, h - ctx.fontSize - ctx.fontSize / 3));
    }
    deleteFonts(*kit, fonts);
    return picture;
}

// A figure of the example's flow: the case run for a few hundred steps (one thread, nothing
// written), then the frame the program shows (the scene drawn off-screen); without an
// off-screen renderer, the speed on the middle XY plane in colours from blue to red, walls grey,
// y up, scaled by a whole factor to about 320 pixels across. Runs in a copy of the project
// folder.
bool writeFlowFigure(const std::string& path, const Example& e, const std::string& workDir,
                     std::string& message) {
    namespace fs = std::filesystem;
    // Each call overwrites ec, so the test sees the copy's result alone; a work folder that could
    // not be made shows there too, as the copy into it fails.
    std::error_code ec;
    const fs::path work = fs::path(workDir) / e.name;
    // Files left by an earlier run would otherwise mix with the copied ones.
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    fs::copy(fs::path(e.folder) / "input", work / "input", fs::copy_options::recursive, ec);
    if (ec) {
        message = "cannot copy " + e.folder + " to " + work.string();
        return false;
    }
    // readParamFile is given no folder, so the case is reached through the current directory. path
    // and work may be relative to the old one, which is why it is restored before the folder is
    // removed and the picture written.
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    AppContext ctx;
    std::vector<ParameterEntry> rows;
    CaseSetupOptions options;
    options.maxThreads = 1;
    // Without rows deriveCase is not called. A failure is reported only after the directory has
    // been restored and the copy removed.
    bool ok = readParamFile(rows, false) > 0 &&
              deriveCase(rows, ctx.caseParams, ctx.viz, options) == 1;
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    if (ok) {
        // cs refers into ctx, so changes made through ctx are seen here too.
        CaseParameters& cs = ctx.caseParams;
        BoundaryImages images;
        // Declared before solver, which is built on it, and so destroyed after it.
        std::unique_ptr<BoundaryData> bd = buildProjectBoundary(cs, images);
        std::unique_ptr<solverCommon> solver = constructSolver(cs, *bd);
        classifyCells(*bd, cs, ctx.viz);
        // Multiplied as long, not int. The three sizes must be at least 1, since nodes is a
        // divisor below.
        const long nodes = static_cast<long>(cs.nx) * cs.ny * cs.nz;
        // Aims at 6 million node updates: 20000 nodes get 300 steps. Below 10000 nodes it stays at
        // 600 steps, above 200000 at 30.
        const int steps = static_cast<int>(std::clamp(6000000L / nodes, 30L, 600L));
        const std::int64_t startMs = nowMs();
        int done = 0;
        // Ends after steps passes or after step latts, whichever comes first: latts 100 allows
        // 101, as s starts at 0. done rises after a finished pass, so it is the number of steps
        // taken.
        for (int s = 0; s < steps && s <= cs.latts; ++s, ++done) {
            ctx.currentStep = s;
            controlTimeStep(ctx, *solver);
            ctx.stepStartMs = nowMs();
            solver->step();
            ctx.stepEndMs = ctx.drawEndMs = nowMs();
            // cs.deltat is read after controlTimeStep, so simTime advances by the step just used.
            ctx.simTime += cs.deltat;
        }
        // The status texts of the figure: the step it shows and the time per step it took.
        ctx.currentStep = done;
        // The test covers a run that took no step, as with a negative latts.
        ctx.avgStepMs = done > 0 ? double(nowMs() - startMs) / done : 0;
        const RgbImage scenePicture = sceneFigure(ctx, *bd, *solver);
        if (!scenePicture.empty()) {
            // This early return skips the clean-up at the end, so it does its own, in the same
            // order.
            fs::current_path(previous);
            fs::remove_all(work, ec);
            if (!writePngFile(path, scenePicture.width, scenePicture.height, 3,
                              scenePicture.pixels.data())) {
                message = "cannot write " + path;
                return false;
            }
            return true;
        }
        Field3D& u = *solver->getField(kFieldU);
        Field3D& v = *solver->getField(kFieldV);
        Field3D& wf = *solver->getField(kFieldW);
        const int k = cs.nz / 2;
        std::vector<double> speed(static_cast<std::size_t>(cs.nx) * cs.ny);
        // Starts above zero so that sp / top is defined in a flow at rest, which then comes out
        // blue.
        double top = 1e-12;
        for (int j = 0; j < cs.ny; ++j)
            for (int i = 0; i < cs.nx; ++i) {
                // x runs fastest, then y, then z: with nx 100, ny 50 and k 0, i 3 and j 2 give
                // node 203.
                const std::size_t n = i + static_cast<std::size_t>(cs.nx) * (j + static_cast<std::size_t>(cs.ny) * k);
                const double sp = std::sqrt(u.data[n] * u.data[n] + v.data[n] * v.data[n] +
                                            wf.data[n] * wf.data[n]);
                // A speed is not negative, so -1 can mark the nodes to be left grey.
                speed[i + static_cast<std::size_t>(cs.nx) * j] = bd->cells[n] == 0 ? sp : -1;
                // An infinite or undefined speed is kept out of the maximum, or it would spoil the
                // scale for the other nodes.
                if (bd->cells[n] == 0 && std::isfinite(sp)) top = std::max(top, sp);
            }
        const int factor = std::max(1, 320 / cs.nx);
        w = cs.nx * factor;
        h = cs.ny * factor;
        px.resize(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Image rows run downwards and j upwards, so row 0 reads j = ny - 1.
                const double sp = speed[x / factor + static_cast<std::size_t>(cs.nx) * (cs.ny - 1 - y / factor)];
                std::uint8_t rgbValue[3] = {128, 128, 128};
                // Walls keep the grey, and so does an undefined speed, since comparing NaN gives
                // false.
                if (sp >= 0) {
                    // Blue, cyan, green, yellow, red.
                    const double t = std::clamp(sp / top, 0.0, 1.0) * 4.0;
                    // Capped at 3 so that seg + 1 stays in the tables at t = 4, where f is 1 and
                    // the colour pure red. At 0.625 of the top speed t is 2.5, seg 2 and f 0.5,
                    // which gives 127, 255, 0, halfway from green to yellow.
                    const int seg = std::min(3, static_cast<int>(t));
                    const double f = t - seg;
                    const double r[5] = {0, 0, 0, 1, 1}, g[5] = {0, 1, 1, 1, 0}, b[5] = {1, 1, 0, 0, 0};
                    rgbValue[0] = static_cast<std::uint8_t>(255 * (r[seg] + f * (r[seg + 1] - r[seg])));
                    rgbValue[1] = static_cast<std::uint8_t>(255 * (g[seg] + f * (g[seg + 1] - g[seg])));
                    rgbValue[2] = static_cast<std::uint8_t>(255 * (b[seg] + f * (b[seg + 1] - b[seg])));
                }
                std::copy(rgbValue, rgbValue + 3, &px[(static_cast<std::size_t>(y) * w + x) * 3]);
            }
    }
    // Reached after a failed setup too, when px is still empty; hence the test of ok before the
    // write.
    fs::current_path(previous);
    fs::remove_all(work, ec);
    if (!ok) {
        message = "cannot set up the example " + e.name;
        return false;
    }
    if (!writePngFile(path, w, h, 3, px.data())) {
        message = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

bool writeHelp(const std::string& outDir, const std::vector<Example>& examples,
               std::string& message) {
    const std::string images = outDir + "/images";
    if (!makeDirectories(images)) {
        message = "cannot create " + images;
        return false;
    }
    // The initialiser builds the pages before the first is written. The figures they link to are
    // made further down.
    const std::pair<const char*, std::string> pages[] = {
        {"param_en.html", parameterPage(false)},
        {"param.html", parameterPage(true)},
        {"display_en.html", displayPage(false)},
        {"display.html", displayPage(true)},
        {"examples_top_en.html", examplesPage(examples, false)},
        {"examples_top.html", examplesPage(examples, true)},
        {"updates_en.html", updatesPage(false)},
        {"updates.html", updatesPage(true)},
    };
    for (const auto& [name, html] : pages) {
        if (!writeFileAtomic(outDir + "/" + name, html)) {
            message = "cannot write " + outDir + "/" + name;
            return false;
        }
    }
    // The side panel's icons, cut from the sheet the program paints.
    const RgbaImage sheet = paintIconSheet();
    // Cells are 64 pixels, ten to a row: icon 31 is cut from x 64, y 192. Entries that share an
    // icon write the same picture again.
    for (const SidePanelEntry& e : kSidePanelEntries) {
        RgbaImage tile(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                tile.set(x, y, sheet.at((e.icon % 10) * 64 + x, (e.icon / 10) * 64 + y));
        if (!writeRgba(images + "/icon_" + std::to_string(e.icon) + ".png", tile)) {
            message = "cannot write the icon images in " + images;
            return false;
        }
    }
    for (const Example& e : examples) {
        const RgbImage bmp = loadRgbImage(e.folder + "/input/bcXY0.bmp");
        // A bitmap that cannot be loaded is passed over and is no error, so writeExampleFigure
        // gets no empty image.
        if (!bmp.empty() && !writeExampleFigure(images + "/bitmap_" + e.name + ".png", bmp)) {
            message = "cannot write the bitmap figure of " + e.name;
            return false;
        }
        if (!writeFlowFigure(images + "/example_" + e.name + ".png", e, outDir + "/work", message))
            return false;
    }
    std::error_code ec;
    // ec is ignored, so a leftover work folder does not make the help fail.
    std::filesystem::remove_all(outDir + "/work", ec);
    // The program icon, as the window shows it, for the pages and the desktop's menu.
    if (!writeRgba(images + "/rvx.png", paintWindowIcon(64)) ||
        !writeRgba(images + "/rvx-128.png", paintWindowIcon(128))) {
        message = "cannot write the program icon in " + images;
        return false;
    }
    return true;
}

}  // namespace rv::help
