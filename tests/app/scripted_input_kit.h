// For tests of the desktop program in a real window: the window kit draws and presents as the
// program does, while the keyboard and mouse come from a script of frames (played one per
// message pumping, on a virtual clock) and presented frames can be read back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/menu_bar.h"
#include "kit/kit_input_script.h"
#include "kit/kit_text_input.h"

namespace rv::test {

class ScriptedInputKit : public ForwardingKit {
public:
    ScriptedInputKit(Kit& window, std::vector<InputFrame> frames)
        : ForwardingKit(window), script_(std::move(frames)) {}

    void append(const std::vector<InputFrame>& frames) { script_.append(frames); }
    int framesPlayed() const { return script_.index(); }
    // Called after every presentation; it may read the presented frame back.
    std::function<void(Kit& window)> afterPresent = [](Kit&) {};

    void present() override {
        inner_.present();
        afterPresent(inner_);
    }
    PumpResult pumpMessages() override {
        if (inner_.pumpMessages() == PumpResult::Closed) return PumpResult::Closed;
        std::vector<std::string> dropped;
        if (!script_.advance(unusedInputs_, clipboard_, dropped, clockMs_)) return PumpResult::Closed;
        return PumpResult::Running;
    }
    const InputSnapshot& input() const override { return script_.current(); }
    const InputSnapshot& previousInput() const override { return script_.previous(); }
    std::int64_t nowMs() override { return clockMs_; }
    void waitMs(int ms) override { clockMs_ += ms; }

private:
    InputScript script_;
    TextInputTable unusedInputs_;
    std::string clipboard_;
    std::int64_t clockMs_ = 0;
};

}  // namespace rv::test
