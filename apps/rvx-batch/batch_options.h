// The batch's way into what a desktop user sets by pointing: `--record CLASS[,CLASS…]` records
// walls in the force and heat-loss logs as a click on them would, `--probe X,Y[,Z]` (up to ten)
// places probes as the probe editor would. Parsed from the arguments of `run`, applied to the
// loaded case. Depends on the batch case and the logs.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "batch_case.h"

namespace rv::batch {

struct ViewOptions {
    std::vector<std::string> recordNames;  // as given
    std::vector<std::array<double, 3>> probes;
};

// Takes --record and --probe (with their values) out of args. False with a message when a value
// is malformed.
bool takeViewOptions(std::vector<std::string>& args, ViewOptions& options, std::string& message);

// Class code of a name as `check` prints it (Black, Blue, Red, Green, Yellow, Cyan, Magenta,
// STL, other), letter case ignored; -1 for anything else.
int recordClass(const std::string& name);

// Records the walls and places the probes in the loaded case (probes given replace the list
// restored from earlier logs). False with a message for a class that is not a wall of this case
// or a probe outside the domain.
bool applyViewOptions(BatchCase& bc, const ViewOptions& options, std::string& message);

}  // namespace rv::batch
