#pragma once

#include <chrono>
#include <string>
#include <vector>

class QProcess;

namespace corvane::testing {

// Reads the process's standard output into `out` until `out` holds `text`;
// false once the process has ended without it or `limit` has passed.
bool ReadOutputUntil(QProcess& process, std::string& out, const std::string& text, std::chrono::milliseconds limit);

// Before QProcess::start: the child's standard output goes to `fd` (a pipe's
// or a terminal's end) instead of QProcess's own pipe.
void SendStandardOutputTo(QProcess& process, int fd);

// Reads `fd` until a "\r\n" has come (the first log line); what came, shorter
// without one after `limit`.
std::string ReadFirstLine(int fd, std::chrono::milliseconds limit);

// The lock files present for the serial device at `devicePath`, in every
// folder where serial programs (Qt SerialPort among them) keep them:
// LCK..<the path after /dev/, '/' as '_'>.
std::vector<std::string> SerialLockFiles(const std::string& devicePath);

}  // namespace corvane::testing
