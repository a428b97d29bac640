// The program's millisecond clock and waits.
#pragma once

#include <cstdint>

namespace rv {

// Milliseconds since an arbitrary fixed point (steady, never goes back).
std::int64_t nowMs();
// Microseconds on the same clock, for timing of solver steps.
std::int64_t nowUs();
void sleepMs(int ms);

}  // namespace rv
