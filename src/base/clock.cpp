/*
 * Reads the steady clock as whole milliseconds or microseconds, and blocks the calling thread for
 * a wait; a length of zero or less returns at once.
 */
#include "base/clock.h"

#include <chrono>
#include <thread>

namespace rv {

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace rv
