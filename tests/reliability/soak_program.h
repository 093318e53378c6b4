#pragma once

#include <cstdint>
#include <functional>

#include "tests/reliability/soak_figures.h"

namespace corvane::testing {

// The main of a long-soak program: reads [COUNT [SEED]], runs `soak` with a
// QCoreApplication in place, prints the figures. Exit code 0 when no flash
// broke a promise, 1 when one did, 2 on a usage error.
int RunSoakProgram(int argc, char** argv, const char* name,
                   const std::function<SoakFigures(int flashes, std::uint32_t seed)>& soak);

}  // namespace corvane::testing
