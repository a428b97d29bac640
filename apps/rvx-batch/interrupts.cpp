#include "interrupts.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

#include "base/ranks.h"

namespace rv::batch {

namespace {

std::atomic<int> stopSignal{0};
struct sigaction previousInt, previousTerm;
// Of the ranks of a run (each gets the signal from mpirun) only rank 0 says so.
bool speaks = true;

// Only async-signal-safe calls here: an atomic exchange, write, signal, raise.
void onSignal(int sig) {
    if (stopSignal.exchange(sig) != 0) {
        constexpr char text[] = "\nrvx-batch: second interrupt, ending at once\n";
        if (speaks) {
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        }
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    constexpr char text[] =
        "\nrvx-batch: stopping after this step to write its dump (interrupt again to end at "
        "once)\n";
    if (speaks) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    }
}

}  // namespace

InterruptHandlers::InterruptHandlers() {
    stopSignal.store(0);
    speaks = processRanks().leader();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes resume, so no file operation fails with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

InterruptHandlers::~InterruptHandlers() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

const std::atomic<int>& InterruptHandlers::request() const { return stopSignal; }

int InterruptHandlers::exitCode() const { return 128 + stopSignal.load(); }

}  // namespace rv::batch
