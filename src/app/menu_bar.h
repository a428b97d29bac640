// The window's menu bar, drawn by the program along the top of its window: "File" (new
// project, load in simulation or analysis mode, exit) and "Help" (the help pages), with the
// command ids, texts (both languages) and mnemonics of the menu. Opened with a click or
// Alt + mnemonic; inside, the arrow keys move, ENTER or the mnemonic chooses, ESC closes.
// MenuKit puts the bar in front of any kit: it draws the bar on every presented frame and
// handles its input during message pumping, hiding what the menu used from the screens, so the
// commands reach the program whichever loop is running. Depends on kit/kit.h and app/ui_text.h.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace rv {

// Command ids of the menu.
inline constexpr int kMenuNewProject = 40006;
inline constexpr int kMenuLoadSimulation = 40009;
inline constexpr int kMenuLoadAnalysis = 40010;
inline constexpr int kMenuExit = 40012;
inline constexpr int kMenuHelpParameters = 40013;
inline constexpr int kMenuHelpInterface = 40014;
inline constexpr int kMenuHelpUpdates = 40015;
inline constexpr int kMenuHelpExamples = 40016;

struct MenuItem {
    int id = 0;        // command id; 0 for a popup or a separator
    int textId = -1;   // UiText id; -1 for a separator
    std::vector<MenuItem> children;  // a popup's items
    bool enabled = true;

    bool separator() const { return textId < 0; }
    bool popup() const { return !children.empty(); }
};

// The menu's items: File (5) with 40006, Load Existing Project (1) → 40009 / 40010,
// separator, 40012; Help (11) with 40013, 40014, 40016, separator, 40015.
std::vector<MenuItem> defaultMenu();

// The help page a command opens ("param_en.html" / "param.html" …); empty for other ids.
std::string helpPageName(int commandId, bool japanese);

// A menu text without its mnemonic marker ("File (&F)" -> "File (F)") and the marked letter
// (upper case; 0 when the text has none). underlineAt is the byte offset of that letter.
struct MenuLabel {
    std::string text;
    char mnemonic = 0;
    std::size_t underlineAt = std::string::npos;
};
MenuLabel menuLabel(const std::string& text);

// The bar: its items, which popup is open and which item is highlighted, its layout.
class MenuBar {
public:
    MenuBar();

    void setLanguage(bool japanese) { japanese_ = japanese; }
    bool japanese() const { return japanese_; }
    // Enables or disables the item with this command id (anywhere in the menu).
    void enableItem(int commandId, bool on);
    bool itemEnabled(int commandId) const;
    // Enables every item (the menu is loaded afresh at each cycle start).
    void reset();

    // Height of the bar for the font size; the bar spans the window's width.
    static int barHeight(int fontSize) { return fontSize + fontSize / 2; }

    // One frame of menu input; the command chosen this frame (0 for none). Uses the text widths
    // of the kit for the layout.
    int handleInput(Kit& kit, const InputSnapshot& now, const InputSnapshot& before);
    // Whether the menu holds the keyboard and pointer this frame (a popup is open, the pointer
    // is over the bar, or Alt is held).
    bool capturing() const { return capturing_; }
    bool open() const { return openTop_ >= 0; }
    int openTop() const { return openTop_; }
    int highlighted() const { return highlight_; }
    bool submenuOpen() const { return subOpen_; }
    int subHighlighted() const { return subHighlight_; }
    void close();

    // The bar and the open popups in the menu's coordinates (the bar from y = 0), moved down by
    // yOffset; or each part alone.
    void draw(Kit& kit, int yOffset = 0) const;
    void drawBar(Kit& kit, int yOffset = 0) const;
    void drawPopups(Kit& kit, int yOffset = 0) const;

    void setFont(FontHandle font, int fontSize) {
        font_ = font;
        fontSize_ = fontSize;
    }
    int fontSize() const { return fontSize_; }

    // Layout (pixels), after handleInput or layout().
    void layout(Kit& kit);
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    };
    Box topBox(int top) const { return topBoxes_[top]; }
    Box itemBox(int item) const { return itemBoxes_[item]; }
    Box subItemBox(int item) const { return subBoxes_[item]; }
    const std::vector<MenuItem>& items() const { return items_; }

private:
    std::string text(const MenuItem& item) const;
    const std::vector<MenuItem>& openItems() const { return items_[openTop_].children; }
    int step(const std::vector<MenuItem>& list, int from, int direction) const;
    int activate(const MenuItem& item, bool fromSub);
    void openPopup(int top, bool highlightFirst);
    MenuItem* find(int commandId);
    const MenuItem* find(int commandId) const;

    std::vector<MenuItem> items_;
    bool japanese_ = false;
    FontHandle font_ = 0;
    int fontSize_ = 16;
    int openTop_ = -1;
    int highlight_ = -1;
    bool subOpen_ = false;
    int subHighlight_ = -1;
    bool capturing_ = false;
    bool altArmed_ = false;  // Alt went down alone: its release opens the first popup
    std::vector<Box> topBoxes_, itemBoxes_, subBoxes_;
    int popupIndex_ = -1;  // the open popup's item that holds the submenu
    bool pressOutside_ = false;  // a press that closed the menu is still held
};

// A kit that passes every call to another kit; kits that put something in front of one derive
// from it and override the calls they change.
class ForwardingKit : public Kit {
public:
    explicit ForwardingKit(Kit& inner) : inner_(inner) {}
    Kit& inner() { return inner_; }

    void present() override { inner_.present(); }
    void clear() override { inner_.clear(); }
    void setBackgroundColor(Color c) override { inner_.setBackgroundColor(c); }
    PumpResult pumpMessages() override { return inner_.pumpMessages(); }
    std::int64_t nowMs() override { return inner_.nowMs(); }
    void waitMs(int ms) override { inner_.waitMs(ms); }

    void setWindowTitle(std::string_view title) override { inner_.setWindowTitle(title); }
    void setDrawSize(int width, int height) override { inner_.setDrawSize(width, height); }
    int drawWidth() const override { return inner_.drawWidth(); }
    int drawHeight() const override { return inner_.drawHeight(); }
    void windowPosition(int& x, int& y) const override { inner_.windowPosition(x, y); }
    void setWindowPosition(int x, int y) override { inner_.setWindowPosition(x, y); }
    void setWindowIcon(const RgbaImage& icon) override { inner_.setWindowIcon(icon); }
    void setResizable(bool resizable) override { inner_.setResizable(resizable); }
    bool setTopBand(ImageHandle surface, int height) override {
        return inner_.setTopBand(surface, height);
    }

    const InputSnapshot& input() const override { return inner_.input(); }
    const InputSnapshot& previousInput() const override { return inner_.previousInput(); }
    void setCursor(CursorShape shape) override { inner_.setCursor(shape); }
    CursorShape cursor() const override { return inner_.cursor(); }

    std::string clipboardText() override { return inner_.clipboardText(); }
    void setClipboardText(std::string_view text) override { inner_.setClipboardText(text); }
    void setFileDropEnabled(bool enabled) override { inner_.setFileDropEnabled(enabled); }
    std::vector<std::string> takeDroppedFiles() override { return inner_.takeDroppedFiles(); }

    TextInputHandle createTextInput(const TextInputSpec& o) override { return inner_.createTextInput(o); }
    void deleteTextInput(TextInputHandle h) override { inner_.deleteTextInput(h); }
    void setActiveTextInput(TextInputHandle h) override { inner_.setActiveTextInput(h); }
    TextInputHandle activeTextInput() const override { return inner_.activeTextInput(); }
    TextInputState textInputState(TextInputHandle h) const override { return inner_.textInputState(h); }
    std::string textInputText(TextInputHandle h) const override { return inner_.textInputText(h); }
    void setTextInputText(TextInputHandle h, std::string_view t) override { inner_.setTextInputText(h, t); }
    int textInputCaret(TextInputHandle h) const override { return inner_.textInputCaret(h); }
    void setTextInputCaret(TextInputHandle h, int i) override { inner_.setTextInputCaret(h, i); }
    void textInputSelection(TextInputHandle h, int& a, int& c) const override {
        inner_.textInputSelection(h, a, c);
    }
    void setTextInputSelection(TextInputHandle h, int a, int c) override {
        inner_.setTextInputSelection(h, a, c);
    }
    void setTextInputFont(TextInputHandle h, FontHandle f) override { inner_.setTextInputFont(h, f); }
    void setTextInputColors(const TextInputColors& c) override { inner_.setTextInputColors(c); }
    void drawTextInput(TextInputHandle b, int x, int y, int w, int h) override {
        inner_.drawTextInput(b, x, y, w, h);
    }

    void setBlendMode(BlendMode mode) override { inner_.setBlendMode(mode); }
    void setClip(int x0, int y0, int x1, int y1) override { inner_.setClip(x0, y0, x1, y1); }
    void resetClip() override { inner_.resetClip(); }
    void drawLine(float x0, float y0, float x1, float y1, Color c, float t = 1.0f,
                  Aa aa = Aa::Off) override {
        inner_.drawLine(x0, y0, x1, y1, c, t, aa);
    }
    void drawBox(float x0, float y0, float x1, float y1, Color c, Fill f, float t = 1.0f,
                 Aa aa = Aa::Off) override {
        inner_.drawBox(x0, y0, x1, y1, c, f, t, aa);
    }
    void drawRoundBox(float x0, float y0, float x1, float y1, float r, Color c, Fill f,
                      float t = 1.0f) override {
        inner_.drawRoundBox(x0, y0, x1, y1, r, c, f, t);
    }
    void drawCircle(float cx, float cy, float r, Color c, Fill f, float t = 1.0f, int segments = 0,
                    Aa aa = Aa::Off) override {
        inner_.drawCircle(cx, cy, r, c, f, t, segments, aa);
    }
    void drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color c, Fill f,
                      Aa aa = Aa::Off) override {
        inner_.drawTriangle(x0, y0, x1, y1, x2, y2, c, f, aa);
    }

    FontHandle createFont(const FontSpec& r) override { return inner_.createFont(r); }
    void deleteFont(FontHandle f) override { inner_.deleteFont(f); }
    void setDefaultFont(const FontSpec& r) override { inner_.setDefaultFont(r); }
    int fontSize(FontHandle f) const override { return inner_.fontSize(f); }
    bool fontFaceInstalled(std::string_view face) const override {
        return inner_.fontFaceInstalled(face);
    }
    int textWidth(std::string_view text, FontHandle f = 0) override { return inner_.textWidth(text, f); }
    void drawText(float x, float y, std::string_view text, Color c, FontHandle f = 0,
                  Color edge = rgba(0, 0, 0, 0)) override {
        inner_.drawText(x, y, text, c, f, edge);
    }

    ImageHandle loadImage(const std::string& path) override { return inner_.loadImage(path); }
    ImageHandle createImage(const RgbaImage& p) override { return inner_.createImage(p); }
    ImageHandle createSubImage(ImageHandle s, int x, int y, int w, int h) override {
        return inner_.createSubImage(s, x, y, w, h);
    }
    ImageHandle createSurface(int w, int h) override { return inner_.createSurface(w, h); }
    void deleteImage(ImageHandle image) override { inner_.deleteImage(image); }
    void imageSize(ImageHandle image, int& w, int& h) const override { inner_.imageSize(image, w, h); }
    void setDrawTarget(ImageHandle s) override { inner_.setDrawTarget(s); }
    ImageHandle drawTarget() const override { return inner_.drawTarget(); }
    void updateImage(ImageHandle image, const RgbaImage& p) override { inner_.updateImage(image, p); }
    void drawImage(float x, float y, ImageHandle image, int alpha = 255) override {
        inner_.drawImage(x, y, image, alpha);
    }
    void drawImageStretched(float x0, float y0, float x1, float y1, ImageHandle image,
                            int alpha = 255) override {
        inner_.drawImageStretched(x0, y0, x1, y1, image, alpha);
    }
    void drawImageRotated(float cx, float cy, float scale, float angle, ImageHandle image,
                          int alpha = 255) override {
        inner_.drawImageRotated(cx, cy, scale, angle, image, alpha);
    }
    void drawImageRegion(float x, float y, int sx, int sy, int w, int h, ImageHandle image,
                         int alpha = 255) override {
        inner_.drawImageRegion(x, y, sx, sy, w, h, image, alpha);
    }
    void copyToImage(int x0, int y0, int x1, int y1, ImageHandle image) override {
        inner_.copyToImage(x0, y0, x1, y1, image);
    }
    void drawCellGrid(float x0, float y0, float cw, float ch, int nx, int ny,
                      const Color* colors) override {
        inner_.drawCellGrid(x0, y0, cw, ch, nx, ny, colors);
    }

    RgbImage readPixels(int x, int y, int w, int h) override { return inner_.readPixels(x, y, w, h); }
    bool saveJpeg(const std::string& path, int x0, int y0, int x1, int y1, int quality) override {
        return inner_.saveJpeg(path, x0, y0, x1, y1, quality);
    }

    void setDepthTest(bool on) override { inner_.setDepthTest(on); }
    void setDepthWrite(bool on) override { inner_.setDepthWrite(on); }
    void setLighting(bool on) override { inner_.setLighting(on); }
    void setCamera(Vec3f p, Vec3f t, Vec3f u) override { inner_.setCamera(p, t, u); }
    void setPerspective(float fov) override { inner_.setPerspective(fov); }
    void setClipRange(float n, float f) override { inner_.setClipRange(n, f); }
    Camera3D camera() const override { return inner_.camera(); }
    void setPointLight(const PointLight& light) override { inner_.setPointLight(light); }
    void setLightPosition(Vec3f p) override { inner_.setLightPosition(p); }
    void drawLine3D(Vec3f a, Vec3f b, Color c) override { inner_.drawLine3D(a, b, c); }
    void drawTriangles3D(const Vertex3D* v, int count, ImageHandle tex = 0) override {
        inner_.drawTriangles3D(v, count, tex);
    }
    void drawIndexedTriangles3D(const Vertex3D* v, int vc, const std::uint32_t* i, int ic,
                                ImageHandle tex = 0) override {
        inner_.drawIndexedTriangles3D(v, vc, i, ic, tex);
    }
    MeshHandle createMesh(const Vertex3D* v, int vc, const std::uint32_t* i, int ic) override {
        return inner_.createMesh(v, vc, i, ic);
    }
    void deleteMesh(MeshHandle m) override { inner_.deleteMesh(m); }
    void drawMesh(MeshHandle m, ImageHandle tex = 0) override { inner_.drawMesh(m, tex); }
    void drawSphere3D(Vec3f c, float r, int d, Color dif, Color specular, Fill f) override {
        inner_.drawSphere3D(c, r, d, dif, specular, f);
    }
    void drawCone3D(Vec3f t, Vec3f b, float r, int d, Color dif, Color specular, Fill f) override {
        inner_.drawCone3D(t, b, r, d, dif, specular, f);
    }
    void drawCapsule3D(Vec3f a, Vec3f b, float r, int d, Color dif, Color specular, Fill f) override {
        inner_.drawCapsule3D(a, b, r, d, dif, specular, f);
    }
    void drawCube3D(Vec3f a, Vec3f b, Color dif, Color specular, Fill f) override {
        inner_.drawCube3D(a, b, dif, specular, f);
    }

protected:
    Kit& inner_;
};

// A kit with the menu bar in front: everything is passed to the inner kit, except that present
// draws the bar first, and pumpMessages runs the menu on the new input, calls the command
// handler for a chosen command (Exit closes: that pumping reports Closed) and hides from the
// screens the keys and pointer the menu used. In a window the bar has a band of its own above
// the drawing (the screens keep all of their pixels; the popups open over them); elsewhere
// (off-screen, scripted) it is drawn over the top rows of the drawing.
class MenuKit : public ForwardingKit {
public:
    using CommandHandler = std::function<void(int commandId)>;
    explicit MenuKit(Kit& inner);
    ~MenuKit() override;

    MenuBar& menu() { return menu_; }
    const MenuBar& menu() const { return menu_; }
    void setCommandHandler(CommandHandler handler) { onCommand_ = std::move(handler); }
    // Hides the bar (and its input) while false.
    void setMenuShown(bool shown) { shown_ = shown; }
    // Rows at the top of the drawing the bar covers: 0 when it has its own band.
    int coveredTop() const { return band_ != 0 ? 0 : MenuBar::barHeight(menu_.fontSize()); }
    // The surface the bar is drawn into for the window's band (0 when it is drawn over).
    ImageHandle bandSurface() const { return band_; }

    void present() override;
    PumpResult pumpMessages() override;
    const InputSnapshot& input() const override { return filtered_ ? now_ : inner_.input(); }
    const InputSnapshot& previousInput() const override {
        return filtered_ ? before_ : inner_.previousInput();
    }

private:
    MenuBar menu_;
    CommandHandler onCommand_;
    bool shown_ = true;
    bool filtered_ = false;
    bool inCommand_ = false;
    bool closed_ = false;
    InputSnapshot now_, before_;
    std::array<bool, kKeyCount> swallowed_{};
    FontHandle font_ = 0;
    int fontForSize_ = 0;
    bool bandTried_ = false;
    ImageHandle band_ = 0;
    int bandWidth_ = 0;
};

}  // namespace rv
