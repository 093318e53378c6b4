#pragma once

#include <string>
#ifndef _WIN32
#include <sys/types.h>
#endif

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
// Returns the descriptor (close-on-exec), or -1 with `problem` saying why
// ("not a regular file", the system's words).
int OpenOutputFile(const std::string& path, OutputMode mode, std::string& problem);
#ifndef _WIN32
// The same for the account `account` (OpenOutputFile's is the effective one):
// a link is followed when that account or root owns it.
int OpenOutputFileFor(const std::string& path, OutputMode mode, uid_t account, std::string& problem);
#endif

// True when both paths exist and name the same file (device and inode, or the
// system's file identity), whatever their spellings.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace corvane
