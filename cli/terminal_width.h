#pragma once

#include <cstdio>

namespace corvane::cli {

// How many columns the terminal behind `stream` shows; 80 when it does not
// say. terminal_width.cpp (POSIX), terminal_width_windows.cpp.
int TerminalWidth(std::FILE* stream);

}  // namespace corvane::cli
