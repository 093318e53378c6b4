#pragma once

#include <string>

#include "base/result.h"

namespace corvane {

// How OpenOutputFile leaves what the file held.
enum class OutputMode { Append, Replace };

// Opens a file the program writes for the user (a report, a trace) for
// writing, creating it (0644, less the umask) when it does not exist. Never
// waits: a FIFO or a device is refused without blocking on it, and only a
// regular file is kept. A symbolic link is followed only when it is this
// account's or root's: one planted by another account would send the
// program's output (and with Replace, a truncation) wherever it points.
// Replace empties the file only once it is known to be a regular file.
// The descriptor (close-on-exec), or why not ("not a regular file", the
// system's words). output_file.cpp (POSIX), output_file_windows.cpp.
Result<int> OpenOutputFile(const std::string& path, OutputMode mode);

// What OpenOutputFile says of a FIFO, a device or a folder it opened.
inline constexpr char kNotRegularFile[] = "not a regular file";

}  // namespace corvane
