// Ctrl-C (SIGINT) and SIGTERM during a run: the first asks the run to stop after the step in
// progress (the run then dumps that step); a second ends the process at once by the signal's
// default action, leaving every dump written before intact. Depends on POSIX signals.
#pragma once

#include <atomic>

namespace rv::batch {

// Installs the handlers for its lifetime and restores the previous ones afterwards.
class InterruptHandlers {
public:
    InterruptHandlers();
    ~InterruptHandlers();
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

    // The number of the first signal received, 0 before any.
    const std::atomic<int>& request() const;
    // The exit code for that signal: 128 + its number (130 for SIGINT, 143 for SIGTERM).
    int exitCode() const;
};

}  // namespace rv::batch
