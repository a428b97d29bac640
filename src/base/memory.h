// The machine's memory, for refusing inputs whose arrays could never be allocated.
#pragma once

#include <cstdint>

namespace rv {

// Physical memory of the machine in bytes (0 when it cannot be found out).
std::uint64_t physicalMemoryBytes();

}  // namespace rv
