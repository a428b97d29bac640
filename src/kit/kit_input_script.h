// Playing a script of input frames into the kit's two input snapshots, shared by the scripted
// back end and the off-screen back end with scripted input. Depends on kit_scripted.h (frames)
// and kit_text_input.h.
#pragma once

#include <vector>

#include "kit/kit_scripted.h"
#include "kit/kit_text_input.h"

namespace rv {

class InputScript {
public:
    explicit InputScript(std::vector<InputFrame> frames = {});
    void append(const std::vector<InputFrame>& frames);
    bool empty() const { return frames_.empty(); }
    // Moves to the next frame: previous := current, current := the frame's state; keys that go
    // down and the frame's typed text reach the active text-input box; dropped files are added
    // to `dropped`. False (and the snapshots left as they are) once the script has run out.
    bool advance(TextInputTable& inputs, std::string& clipboard, std::vector<std::string>& dropped,
                 std::int64_t& clockMs);
    int index() const { return index_; }
    const InputSnapshot& current() const { return current_; }
    const InputSnapshot& previous() const { return previous_; }

private:
    static InputSnapshot snapshotOf(const InputFrame& f);
    std::vector<InputFrame> frames_;
    int index_ = 0;
    InputSnapshot current_;
    InputSnapshot previous_;
};

}  // namespace rv
