#pragma once

#include <string>

#include "base/version.h"

namespace corvane::ui {

// The program's title: the main window's title line and the about box's first line.
inline const std::string ProgramTitle = std::string("VX300 Corvane V") + kProgramVersion;

}  // namespace corvane::ui
