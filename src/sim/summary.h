#pragma once

#include <string>

#include "sim/machine.h"
#include "sim/sim_link.h"

namespace kt1::sim {

// Lower-case word for what the tape is doing ("play", "fast forward" ...).
const char* motionName(Motion motion);

// The lines printed at the end of a run: what crossed the link, the faults and where the
// machine stands.
std::string summaryText(const LinkStats& stats, const Machine& machine, double seconds);

}  // namespace kt1::sim
