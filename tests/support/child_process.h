#pragma once

#include <chrono>
#include <string>
#include <vector>

class QProcess;

namespace corvane::testing {

// How a program's run ended: its exit code (-1 when it crashed or was ended
// for taking too long) and what it wrote.
struct FlashRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Waits for the started `process` to end, at most `limit`; one still running
// then is killed. `out` is what was read of its standard output before.
FlashRun FinishRun(QProcess& process, std::chrono::milliseconds limit, std::string out = {});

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
