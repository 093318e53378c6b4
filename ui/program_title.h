#pragma once

#include <string>

namespace corvane::ui {

// The program's title: the main window's title line and the about box's first line.
inline const std::string ProgramTitle = "VX300 Corvane V1.1.1";

}  // namespace corvane::ui
