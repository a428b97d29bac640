// The off-screen back end: the OpenGL renderer on an EGL context without any surface or display
// server (Mesa's surfaceless platform; the device platform when that is missing). Frames are
// only seen through read-back and JPEG saving. Input is empty, or played from a script.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>

#include "base/clock.h"
#include "kit/kit_gl.h"
#include "kit/kit_input_script.h"
#include "kit/kit_scripted.h"

namespace rv {

namespace {

// Runs the OpenGL renderer with no window by making an EGL context current without a surface. One
// display is opened on first use and shared by the kits through a static record, while each kit
// owns its context. Creation goes display, API, context, make current, then GL setup, and a
// failure undoes what was built and returns a reason. Each message pump then plays one step of the
// script, if there is one, into the kit's input.
struct EglSetup {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string error;
    int users = 0;
};

EglSetup& eglSetup() {
    static EglSetup setup;
    return setup;
}

// Reading eglGetError also resets it, so this has to run straight after the failing call, before
// another EGL call replaces the code.
std::string eglErrorText(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, unsigned(eglGetError()));
    return buf;
}

// The display of the surfaceless platform, or of the first device that initialises.
EGLDisplay openDisplay(std::string& error) {
    EglSetup& s = eglSetup();
    // Later kits reuse the display already initialised; a failed attempt stores nothing, so the
    // next call tries again.
    if (s.display != EGL_NO_DISPLAY) return s.display;
    // Asking without a display returns the client extensions, or null where EGL does not support
    // that query, which is treated as an empty list.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    const std::string ext = extensions ? extensions : "";
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "EGL has no eglGetPlatformDisplayEXT";
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0, minor = 0;
    if (ext.find("EGL_MESA_platform_surfaceless") != std::string::npos) {
        EGLDisplay d =
            getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return s.display = d;
        // Kept rather than returned, because the device platform is still to be tried; its failure
        // is appended after a semicolon.
        error = eglErrorText("surfaceless platform");
    }
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (queryDevices && ext.find("EGL_EXT_platform_device") != std::string::npos) {
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (queryDevices(16, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                // Devices that fail to initialise are passed over, and the first that works
                // becomes the shared display.
                if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return s.display = d;
            }
        }
        error += (error.empty() ? "" : "; ") + std::string("no EGL device initialises");
    }
    if (error.empty()) error = "EGL offers neither the surfaceless nor the device platform";
    return EGL_NO_DISPLAY;
}

class OffscreenKit : public GlKit {
public:
    ~OffscreenKit() override {
        if (context_ != EGL_NO_CONTEXT) {
            // GL objects are deleted in whichever context is current, so this kit's own must be
            // current before shutdownGl; another kit may have been used last.
            makeCurrent();
            shutdownGl();
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            // Cleared so that the static pointer does not outlive the kit and mislead a later
            // makeCurrent.
            if (current() == this) current() = nullptr;
            eglDestroyContext(display_, context_);
        }
    }

    bool init(int width, int height, std::vector<InputFrame> frames, std::string& error) {
        script_ = InputScript(std::move(frames));
        if (!script_.empty()) {
            // Shows frame 0 before the first pump, which already moves on to frame 1.
            mutableInput() = script_.current();
        }
        display_ = openDisplay(error);
        if (display_ == EGL_NO_DISPLAY) return false;
        if (!eglBindAPI(EGL_OPENGL_API)) {
            error = eglErrorText("eglBindAPI(OpenGL)");
            return false;
        }
        const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint n = 0;
        // Finding no config is not fatal: the context is then requested without one, and if the
        // display cannot do that, its creation below reports the failure.
        if (!eglChooseConfig(display_, configAttribs, &config, 1, &n) || n == 0) {
            config = nullptr;  // EGL_KHR_no_config_context
        }
        const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         3,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
        if (context_ == EGL_NO_CONTEXT) {
            error = eglErrorText("creating an OpenGL 3.3 core context");
            return false;
        }
        if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
            error = eglErrorText("eglMakeCurrent without a surface");
            eglDestroyContext(display_, context_);
            // Reset so that the destructor, which runs when creation fails, does not destroy the
            // context a second time.
            context_ = EGL_NO_CONTEXT;
            return false;
        }
        current() = this;
        if (!initGl(width, height, &error)) {
            // Whatever initGl had made is released while the context is still current, then the
            // context is let go and destroyed.
            shutdownGl();
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            current() = nullptr;
            eglDestroyContext(display_, context_);
            context_ = EGL_NO_CONTEXT;
            return false;
        }
        return true;
    }

    PumpResult pumpMessages() override {
        if (script_.empty()) {
            beginInputFrame();
            return PumpResult::Running;
        }
        // The script's durations are added here and then discarded, since nowMs reads the real
        // clock.
        std::int64_t clock = 0;
        std::vector<std::string> dropped;
        // The kit's clipboard is passed by reference, so copying and pasting by scripted keys
        // shares the text that clipboardText returns.
        const bool more = script_.advance(textInputs(), clipboard_, dropped, clock);
        beginInputFrame();
        mutableInput() = script_.current();
        // Files dropped while dropping is disabled are discarded, not kept until it is enabled.
        if (dropEnabled_) dropped_.insert(dropped_.end(), dropped.begin(), dropped.end());
        // A script of two frames gives Running on the first pump and Closed on the second, with
        // the last frame's input still in place.
        return more ? PumpResult::Running : PumpResult::Closed;
    }
    std::int64_t nowMs() override { return rv::nowMs(); }
    void waitMs(int ms) override { rv::sleepMs(ms); }

    void setWindowTitle(std::string_view) override {}
    void windowPosition(int& x, int& y) const override {
        x = windowX_;
        y = windowY_;
    }
    void setWindowPosition(int x, int y) override {
        windowX_ = x;
        windowY_ = y;
    }
    void setWindowIcon(const RgbaImage&) override {}
    void setResizable(bool) override {}

    std::string clipboardText() override { return clipboard_; }
    void setClipboardText(std::string_view text) override { clipboard_ = std::string(text); }
    void setFileDropEnabled(bool enabled) override { dropEnabled_ = enabled; }
    std::vector<std::string> takeDroppedFiles() override {
        std::vector<std::string> out;
        // Swapping empties the kit's list, so each dropped file is handed out once.
        out.swap(dropped_);
        return out;
    }

protected:
    void makeCurrent() override {
        // Skips the EGL call when this kit is already current. The record is one for the whole
        // process while EGL's current context is per thread, so it holds only if the kits are used
        // from one thread.
        if (current() != this && context_ != EGL_NO_CONTEXT) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
            current() = this;
        }
    }
    bool presentsToScreen() const override { return false; }

private:
    static OffscreenKit*& current() {
        static OffscreenKit* kit = nullptr;
        return kit;
    }
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    InputScript script_;
    std::string clipboard_;
    bool dropEnabled_ = false;
    std::vector<std::string> dropped_;
    int windowX_ = 0, windowY_ = 0;
};

}  // namespace

std::unique_ptr<Kit> createOffscreenKit(int width, int height, std::vector<InputFrame> frames,
                                        std::string* error) {
    auto kit = std::make_unique<OffscreenKit>();
    std::string why;
    if (!kit->init(width, height, std::move(frames), why)) {
        // The reason is passed on only if the caller gave a string; the half-built kit is
        // destroyed on return.
        if (error) *error = "off-screen rendering is not available: " + why;
        return nullptr;
    }
    return kit;
}

std::unique_ptr<Kit> createOffscreenKit(int width, int height, std::string* error) {
    return createOffscreenKit(width, height, {}, error);
}

}  // namespace rv
