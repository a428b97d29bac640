// Scripted input frames into input snapshots.
#include "kit/kit_input_script.h"

namespace rv {

// Plays a list of input frames as pairs of snapshots, so that a key press shows as a difference
// between previous and current. Construction, or the first append to an empty script, loads frame
// 0 into both, so its held keys never count as newly pressed. Each successful advance then moves
// one frame on, feeding key presses and text to the text inputs.
InputScript::InputScript(std::vector<InputFrame> frames) : frames_(std::move(frames)) {
    if (!frames_.empty()) previous_ = current_ = snapshotOf(frames_[0]);
}

void InputScript::append(const std::vector<InputFrame>& frames) {
    const bool wasEmpty = frames_.empty();
    frames_.insert(frames_.end(), frames.begin(), frames.end());
    if (wasEmpty && !frames_.empty()) previous_ = current_ = snapshotOf(frames_[0]);
}

InputSnapshot InputScript::snapshotOf(const InputFrame& f) {
    InputSnapshot s;
    for (Key k : f.keys) {
        const int i = static_cast<int>(k);
        // Key 0 and values outside the table are dropped, which keeps the index within keys.
        if (i > 0 && i < kKeyCount) s.keys[i] = true;
    }
    s.mouseX = f.mouseX;
    s.mouseY = f.mouseY;
    s.mouseButtons = f.buttons;
    s.wheel = f.wheel;
    s.mouseInWindow = f.mouseInWindow;
    return s;
}

bool InputScript::advance(TextInputTable& inputs, std::string& clipboard,
                          std::vector<std::string>& dropped, std::int64_t& clockMs) {
    if (index_ + 1 >= static_cast<int>(frames_.size())) return false;
    // The time added belongs to the frame being left, so it is read before the index moves.
    clockMs += frames_[index_].durationMs;
    ++index_;
    const InputFrame& f = frames_[index_];
    previous_ = current_;
    current_ = snapshotOf(f);
    const bool shift = current_.key(Key::LeftShift) || current_.key(Key::RightShift);
    const bool ctrl = current_.key(Key::LeftCtrl) || current_.key(Key::RightCtrl);
    auto get = [&clipboard] { return clipboard; };
    auto set = [&clipboard](const std::string& t) { clipboard = t; };
    for (int k = 1; k < kKeyCount; ++k) {
        if (current_.keys[k] && !previous_.keys[k]) {
            inputs.keyDown(static_cast<Key>(k), shift, ctrl, get, set);
        }
    }
    if (!f.text.empty()) inputs.text(f.text);
    dropped.insert(dropped.end(), f.droppedFiles.begin(), f.droppedFiles.end());
    return true;
}

}  // namespace rv
