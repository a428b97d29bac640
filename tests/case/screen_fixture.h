// A screen environment on the scripted kit: fonts and images for F = 16 at the start-screen
// size 864 × 448, a temporary folder as the start directory (the working directory during the
// test), and helpers that build input scripts.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "case/shared_screen.h"
#include "kit/kit_scripted.h"
#include "ui/dialog_box.h"

namespace rv::test {

class ScreenTest : public ::testing::Test {
protected:
    static constexpr int kF = 16;
    static constexpr int kW = 54 * kF, kH = 28 * kF;

    void SetUp() override {
        setWindowClosedAction([this] { ++closed; });
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              (std::string("rv_screen_") + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        ctx.fontSize = kF;
    }
    void TearDown() override {
        env.reset();
        if (kit) {
            deleteImageResources(*kit, images);
            deleteFonts(*kit, fonts);
        }
        std::filesystem::current_path(oldCwd);
        std::filesystem::remove_all(dir);
        setWindowClosedAction([] {});
    }

    // The kit with the script, and the environment over it.
    ScreenEnv& start(std::vector<InputFrame> frames, int w = kW, int h = kH) {
        kit = std::make_unique<ScriptedKit>(w, h, std::move(frames));
        createFonts(*kit, fonts, kF, false);
        createImageResources(*kit, images);
        env = std::make_unique<ScreenEnv>(
            ScreenEnv{*kit, ctx, settings, fonts, images, dir.string()});
        return *env;
    }

    static std::vector<InputFrame> idle(int n, int x = 1, int y = 1) {
        return std::vector<InputFrame>(n, InputFrame::mouse(x, y));
    }
    static void add(std::vector<InputFrame>& to, const std::vector<InputFrame>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }
    // Rest over (x, y), press, release.
    static std::vector<InputFrame> clickAt(int x, int y) {
        return {InputFrame::mouse(x, y), InputFrame::mouse(x, y, kLeftButton),
                InputFrame::mouse(x, y)};
    }
    static InputFrame keys(std::vector<Key> held, int x = 1, int y = 1) {
        InputFrame f = InputFrame::pressKeys(std::move(held));
        f.mouseX = x;
        f.mouseY = y;
        return f;
    }
    // Whether any presented or current frame drew a text containing `part`.
    bool drewText(const std::string& part) const {
        auto has = [&](const std::vector<DrawCall>& calls) {
            for (const DrawCall& c : calls) {
                if (c.kind == DrawKind::Text && c.text.find(part) != std::string::npos) return true;
            }
            return false;
        };
        if (has(kit->calls())) return true;
        for (const auto& frame : kit->presentedFrames()) {
            if (has(frame)) return true;
        }
        return false;
    }
    // The first recorded text call holding exactly `text` in the current frame, or null.
    const DrawCall* textCall(const std::string& text) const {
        for (const DrawCall& c : kit->calls()) {
            if (c.kind == DrawKind::Text && c.text == text) return &c;
        }
        return nullptr;
    }

    std::filesystem::path dir, oldCwd;
    AppContext ctx;
    AppSettings settings;
    AppFonts fonts;
    ImageResources images;
    std::unique_ptr<ScriptedKit> kit;
    std::unique_ptr<ScreenEnv> env;
    int closed = 0;
};

}  // namespace rv::test
