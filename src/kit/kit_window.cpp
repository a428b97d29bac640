// The window back end: SDL2 on the X11 video driver (chosen explicitly: SDL would otherwise fall
// back silently to a driver without a visible window) with an OpenGL 3.3 core context. The
// renderer draws into its framebuffer object, which is blitted, scaled, onto the window.
#include <SDL2/SDL.h>

// Opens one SDL window, turns its events into the kit's input snapshot and text-input calls, and
// copies each finished frame onto it. Must be defined before the GL header, which declares its
// function prototypes only then. A window is made by the factory at the end, whose init has to
// succeed before anything else is called; after that each pump gathers input and showFrame
// presents. An optional band above the drawing shares the window, so sizing, presenting and mouse
// mapping all count its height.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "kit/kit_gl.h"

namespace rv {

namespace {

// Letters, digits and function keys are mapped by offset, which relies on the Key values of each
// group being consecutive in SDL's order: SDLK_c gives Key::A + 2. The remaining keys go through
// the two tables below.
Key keyFromSdl(const SDL_Keysym& k) {
    const SDL_Keycode sym = k.sym;
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<Key>(int(Key::A) + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<Key>(int(Key::Num0) + (sym - SDLK_0));
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<Key>(int(Key::F1) + (sym - SDLK_F1));
    // The keypad is told apart by scancode, the physical key, before the keycode table is tried;
    // this keeps its Enter, plus and minus distinct from the main ones.
    switch (k.scancode) {
        case SDL_SCANCODE_KP_0:
            return Key::Keypad0;
        case SDL_SCANCODE_KP_1:
            return Key::Keypad1;
        case SDL_SCANCODE_KP_2:
            return Key::Keypad2;
        case SDL_SCANCODE_KP_3:
            return Key::Keypad3;
        case SDL_SCANCODE_KP_4:
            return Key::Keypad4;
        case SDL_SCANCODE_KP_5:
            return Key::Keypad5;
        case SDL_SCANCODE_KP_6:
            return Key::Keypad6;
        case SDL_SCANCODE_KP_7:
            return Key::Keypad7;
        case SDL_SCANCODE_KP_8:
            return Key::Keypad8;
        case SDL_SCANCODE_KP_9:
            return Key::Keypad9;
        case SDL_SCANCODE_KP_ENTER:
            return Key::KeypadEnter;
        case SDL_SCANCODE_KP_PLUS:
            return Key::KeypadPlus;
        case SDL_SCANCODE_KP_MINUS:
            return Key::KeypadMinus;
        case SDL_SCANCODE_KP_MULTIPLY:
            return Key::KeypadMultiply;
        case SDL_SCANCODE_KP_DIVIDE:
            return Key::KeypadDivide;
        case SDL_SCANCODE_KP_PERIOD:
            return Key::KeypadPeriod;
        default:
            break;
    }
    switch (sym) {
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_RETURN:
            return Key::Enter;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_INSERT:
            return Key::Insert;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_PAGEUP:
            return Key::PageUp;
        case SDLK_PAGEDOWN:
            return Key::PageDown;
        case SDLK_LSHIFT:
            return Key::LeftShift;
        case SDLK_RSHIFT:
            return Key::RightShift;
        case SDLK_LCTRL:
            return Key::LeftCtrl;
        case SDLK_RCTRL:
            return Key::RightCtrl;
        case SDLK_LALT:
            return Key::LeftAlt;
        case SDLK_RALT:
            return Key::RightAlt;
        case SDLK_MINUS:
            return Key::Minus;
        case SDLK_EQUALS:
            return Key::Equals;
        case SDLK_COMMA:
            return Key::Comma;
        case SDLK_PERIOD:
            return Key::Period;
        case SDLK_SLASH:
            return Key::Slash;
        case SDLK_SEMICOLON:
            return Key::Semicolon;
        case SDLK_QUOTE:
            return Key::Apostrophe;
        case SDLK_LEFTBRACKET:
            return Key::LeftBracket;
        case SDLK_RIGHTBRACKET:
            return Key::RightBracket;
        case SDLK_BACKSLASH:
            return Key::Backslash;
        case SDLK_BACKQUOTE:
            return Key::Grave;
        default:
            return Key::Unknown;
    }
}

SDL_SystemCursor sdlCursor(CursorShape s) {
    switch (s) {
        case CursorShape::Hand:
            return SDL_SYSTEM_CURSOR_HAND;
        case CursorShape::Text:
            return SDL_SYSTEM_CURSOR_IBEAM;
        case CursorShape::ResizeVertical:
            return SDL_SYSTEM_CURSOR_SIZENS;
        case CursorShape::ResizeHorizontal:
            return SDL_SYSTEM_CURSOR_SIZEWE;
        case CursorShape::Move:
            return SDL_SYSTEM_CURSOR_SIZEALL;
        case CursorShape::Wait:
            return SDL_SYSTEM_CURSOR_WAIT;
        // Arrow shares the final return, which also covers a value outside the enumeration.
        case CursorShape::Arrow:
            break;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

class WindowKit : public GlKit {
public:
    // Undoes init in reverse and checks each step, because init may have stopped at any point. The
    // GL objects go while their context is current, the context before its window, and the cursors
    // before the video subsystem quits. The base destructor runs after this, when there is no
    // context left.
    ~WindowKit() override {
        if (context_) {
            SDL_GL_MakeCurrent(window_, context_);
            shutdownGl();
            SDL_GL_DeleteContext(context_);
        }
        for (SDL_Cursor* c : cursors_) {
            if (c) SDL_FreeCursor(c);
        }
        if (window_) SDL_DestroyWindow(window_);
        if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Returns false with a reason at the first failure and cleans nothing up itself; the
    // destructor releases whatever had been started.
    bool init(const WindowOptions& o, std::string& error) {
        // Set before any GL library is loaded, since Mesa reads the variable when it starts up.
        if (o.softwareRendering) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // The hint counts only if it is set before the video subsystem starts.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("SDL video (x11) failed to start: ") + SDL_GetError();
            return false;
        }
        // Recorded before the driver check, so that a refused driver is still shut down by the
        // destructor.
        sdlStarted_ = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        // An SDL_VIDEODRIVER variable in the environment takes precedence over a hint of normal
        // priority, so the driver actually in use is checked.
        if (!driver || std::strcmp(driver, "x11") != 0) {
            error = std::string("SDL chose the video driver ") + (driver ? driver : "(none)") +
                    " instead of x11";
            return false;
        }
        // SDL reads these attributes when it creates the window and the context, so they have to
        // come first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // The window itself only receives a colour blit and needs no depth buffer.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
        if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
        window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   o.width, o.height, flags);
        if (!window_) {
            error = std::string("the window could not be created: ") + SDL_GetError();
            return false;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) {
            error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
            return false;
        }
        // Swapping does not wait for the display's refresh, so pacing is left to the caller.
        SDL_GL_SetSwapInterval(0);
        if (!initGl(o.width, o.height, &error)) return false;
        setBackgroundColor(o.background);
        clear();
        // Dropped files are ignored until setFileDropEnabled turns the event on.
        SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
        // Needed for the SDL_TEXTINPUT events that carry typed characters.
        SDL_StartTextInput();
        // Gives the snapshot a mouse position before the first motion event. The mapping uses the
        // drawing size, so this follows initGl.
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        mapMouse(mx, my);
        return true;
    }

    // Drains the whole SDL queue in one call. A cursor shape chosen since the last pump takes
    // effect here, and the new input frame begins before any event is recorded in it.
    PumpResult pumpMessages() override {
        applyCursor();
        beginInputFrame();
        InputSnapshot& in = mutableInput();
        // The text boxes get the clipboard as callbacks, which keeps the editing model free of
        // SDL.
        auto getClip = [this] { return clipboardText(); };
        auto setClip = [this](const std::string& t) { setClipboardText(t); };
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT:
                    closed_ = true;
                    break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
                    if (e.window.event == SDL_WINDOWEVENT_ENTER) in.mouseInWindow = true;
                    if (e.window.event == SDL_WINDOWEVENT_LEAVE) in.mouseInWindow = false;
                    // Keys released while another window has the focus never report it.
                    if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) in.keys.fill(false);
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    const Key k = keyFromSdl(e.key.keysym);
                    // Skipped before the array access, so keys without a mapping leave no trace in
                    // the snapshot.
                    if (k == Key::Unknown) break;
                    const bool down = e.type == SDL_KEYDOWN;
                    in.keys[static_cast<int>(k)] = down;
                    if (down) {
                        const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
                        const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
                        // SDL repeats the key-down event while a key is held, so a held Backspace
                        // keeps deleting. The key is also marked as down in the snapshot, whether
                        // or not a box takes it.
                        textInputs().keyDown(k, shift, ctrl, getClip, setClip);
                    }
                    break;
                }
                case SDL_TEXTINPUT:
                    textInputs().text(e.text.text);
                    break;
                case SDL_MOUSEMOTION:
                    mapMouse(e.motion.x, e.motion.y);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    // SDL numbers the middle button before the right one, so the bits are assigned
                    // by hand: left 1, right 2, middle 4. Other buttons are ignored.
                    int bit = -1;
                    if (e.button.button == SDL_BUTTON_LEFT) bit = 0;
                    if (e.button.button == SDL_BUTTON_RIGHT) bit = 1;
                    if (e.button.button == SDL_BUTTON_MIDDLE) bit = 2;
                    if (bit < 0) break;
                    if (e.type == SDL_MOUSEBUTTONDOWN)
                        in.mouseButtons |= 1u << bit;
                    else
                        in.mouseButtons &= ~(1u << bit);
                    // A click carries its own position, so the snapshot matches the place of the
                    // press even without a motion event before it.
                    mapMouse(e.button.x, e.button.y);
                    break;
                }
                case SDL_MOUSEWHEEL:
                    // Several wheel events in one pump add up. A flipped direction means the
                    // system has reversed the sign, which is undone here.
                    in.wheel +=
                        e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                    break;
                case SDL_DROPFILE:
                    if (e.drop.file) {
                        dropped_.push_back(e.drop.file);
                        // SDL hands over ownership of the name, so it is freed once the string has
                        // its copy.
                        SDL_free(e.drop.file);
                    }
                    break;
                default:
                    break;
            }
        }
        // The closed flag is never cleared, so each later pump reports Closed as well.
        return closed_ ? PumpResult::Closed : PumpResult::Running;
    }

    std::int64_t nowMs() override { return rv::nowMs(); }
    void waitMs(int ms) override { rv::sleepMs(ms); }

    void setWindowTitle(std::string_view title) override {
        SDL_SetWindowTitle(window_, std::string(title).c_str());
    }
    void setDrawSize(int width, int height) override {
        GlKit::setDrawSize(width, height);
        // Reads the size back from the base class after the change and adds the band, which lies
        // outside the drawing.
        SDL_SetWindowSize(window_, drawWidth(), drawHeight() + bandHeight_);
    }
    bool setTopBand(ImageHandle surface, int height) override {
        band_ = surface;
        // Handle 0 removes the band and gives its height back; a negative height counts as 0.
        bandHeight_ = surface != 0 ? std::max(0, height) : 0;
        SDL_SetWindowSize(window_, drawWidth(), drawHeight() + bandHeight_);
        return true;
    }
    void windowPosition(int& x, int& y) const override { SDL_GetWindowPosition(window_, &x, &y); }
    void setWindowPosition(int x, int y) override { SDL_SetWindowPosition(window_, x, y); }
    void setWindowIcon(const RgbaImage& icon) override {
        if (icon.empty()) return;
        // The surface borrows the icon's pixels without copying them, and the cast is there only
        // because SDL's parameter is not const. The row length is width * 4 bytes, so rows must be
        // tightly packed. SDL_SetWindowIcon makes its own copy, which lets the surface be freed at
        // once.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(icon.pixels.data()), icon.width, icon.height, 32,
            icon.width * 4, SDL_PIXELFORMAT_RGBA32);
        if (!s) return;
        SDL_SetWindowIcon(window_, s);
        SDL_FreeSurface(s);
    }
    void setResizable(bool resizable) override {
        SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE);
    }

    std::string clipboardText() override {
        char* t = SDL_GetClipboardText();
        std::string out = t ? t : "";
        // The text belongs to the caller and must go back through SDL's own allocator; a null
        // pointer is harmless here.
        SDL_free(t);
        return out;
    }
    void setClipboardText(std::string_view text) override {
        // Copied into a string because a string_view need not end in the zero byte SDL expects.
        SDL_SetClipboardText(std::string(text).c_str());
    }
    void setFileDropEnabled(bool enabled) override {
        SDL_EventState(SDL_DROPFILE, enabled ? SDL_ENABLE : SDL_DISABLE);
    }
    std::vector<std::string> takeDroppedFiles() override {
        std::vector<std::string> out;
        // The swap hands over the names and leaves the list empty, so each dropped file is
        // reported once.
        out.swap(dropped_);
        return out;
    }

protected:
    void makeCurrent() override {
        // Switching contexts can be costly, so it is done only when another one is current.
        if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
    }

    // Copies the drawing, then the band, from their framebuffers into the window's back buffer,
    // scaled to the window's present size, and swaps. Works in drawable pixels, which may differ
    // from the window units that mouse events use.
    void showFrame() override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFramebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The scissor rectangle would cut both the clear and the blits.
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The band takes its share of the window's height at the top (GL rows count upwards).
        int bw = 0, bh = 0;
        const unsigned bandFbo = band_ != 0 ? surfaceFramebuffer(band_, bw, bh) : 0;
        // The 64-bit product cannot overflow for large sizes. With a drawing 500 high, a band of
        // 100 and a window of 1200 rows, the band gets 1200 * 100 / 600 = 200 rows and the drawing
        // the 1000 below.
        const int bandRows = bandFbo != 0 ? int(std::int64_t(h) * bandHeight_ /
                                                (drawHeight() + bandHeight_))
                                          : 0;
        const int contentH = h - bandRows;
        // At one to one the pixels are copied exactly; linear filtering is used only when the
        // drawing is scaled.
        const bool same = w == drawWidth() && contentH == drawHeight();
        glBlitFramebuffer(0, 0, drawWidth(), drawHeight(), 0, 0, w, contentH, GL_COLOR_BUFFER_BIT,
                          same ? GL_NEAREST : GL_LINEAR);
        if (bandRows > 0) {
            // The surface's top rows are its last GL rows.
            const int rows = std::min(bh, bandHeight_);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, bandFbo);
            // The width is scaled by the same factor as the drawing, so a surface narrower than
            // the drawing covers only its share from the left, and one that is wider is cut at the
            // drawing's width.
            glBlitFramebuffer(0, bh - rows, std::min(bw, drawWidth()), bh, 0, contentH,
                              int(std::int64_t(w) * std::min(bw, drawWidth()) / drawWidth()), h,
                              GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        }
        SDL_GL_SwapWindow(window_);
        // Drawing after the swap goes to the renderer's framebuffer again, not to the window's.
        glBindFramebuffer(GL_FRAMEBUFFER, screenFramebuffer());
    }

private:
    // Window pixels to drawing pixels (the drawing is scaled into the window; the band above
    // it gives negative y).
    void mapMouse(int x, int y) {
        int w = 1, h = 1;
        SDL_GetWindowSize(window_, &w, &h);
        InputSnapshot& in = mutableInput();
        in.mouseX = w > 0 ? int(std::int64_t(x) * drawWidth() / w) : x;
        const int total = drawHeight() + bandHeight_;
        in.mouseY = h > 0 ? int(std::int64_t(y) * total / h) - bandHeight_ : y;
    }

    void applyCursor() {
        const CursorShape shape = cursor();
        if (shape == shown_) return;
        const int i = static_cast<int>(shape);
        // Each system cursor is created on first use and kept for reuse until the destructor frees
        // it.
        if (!cursors_[i]) cursors_[i] = SDL_CreateSystemCursor(sdlCursor(shape));
        if (cursors_[i]) SDL_SetCursor(cursors_[i]);
        // Stored even when the cursor could not be created, so a failure is not retried on every
        // pump while the shape stays the same.
        shown_ = shape;
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    // Only the handle is kept; the surface is looked up again for each frame and is not released
    // here.
    ImageHandle band_ = 0;
    int bandHeight_ = 0;
    bool sdlStarted_ = false;
    bool closed_ = false;
    std::vector<std::string> dropped_;
    // One slot for each CursorShape value, indexed by it. A new shape needs a larger array as well
    // as a case in sdlCursor.
    SDL_Cursor* cursors_[7] = {};
    // Matches the cursor a new window shows, so nothing is set until another shape is asked for.
    CursorShape shown_ = CursorShape::Arrow;
};

}  // namespace

// Returns null on failure and writes the reason if the caller passed a place for it. The
// half-built kit is destroyed on that path, which releases whatever init had started.
std::unique_ptr<Kit> createWindowKit(const WindowOptions& options, std::string* error) {
    auto kit = std::make_unique<WindowKit>();
    std::string why;
    if (!kit->init(options, why)) {
        if (error) *error = why;
        return nullptr;
    }
    return kit;
}

}  // namespace rv
