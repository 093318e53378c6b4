#pragma once

// <windows.h> as every Windows source of the program takes it: without the
// min and max macros, which break std::min and std::max, and without the
// rarely used parts (sockets, cryptography) that slow every compile.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
