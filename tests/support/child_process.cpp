/*
 * Runs a program as a child process and observes it from outside: its output while it runs, its
 * exit, and the lock files present for a serial device. Output that ReadOutputUntil has taken is
 * no longer in the QProcess, so pass the same string on to FinishRun to get the whole output.
 */
#include "tests/support/child_process.h"

#include <poll.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>
#include <filesystem>

namespace corvane::testing {

FlashRun FinishRun(QProcess& process, std::chrono::milliseconds limit, std::string out) {
  if (!process.waitForFinished(static_cast<int>(limit.count()))) {
    process.kill();
    // kill only sends the signal. This wait lets QProcess note the end, which then counts as a
    // crash and gives -1.
    process.waitForFinished();
  }
  out += process.readAllStandardOutput().toStdString();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, out,
          process.readAllStandardError().toStdString()};
}

bool ReadOutputUntil(QProcess& process, std::string& out, const std::string& text, std::chrono::milliseconds limit) {
  const QDeadlineTimer deadline(limit);
  for (;;) {
    out += process.readAllStandardOutput().toStdString();
    if (out.find(text) != std::string::npos) return true;
    if (deadline.hasExpired()) return false;
    // The wait returns false both on a time-out and when the process has ended, so the state tells
    // them apart. After an end, one last read picks up the remaining output.
    if (!process.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))) &&
        process.state() == QProcess::NotRunning) {
      out += process.readAllStandardOutput().toStdString();
      return out.find(text) != std::string::npos;
    }
  }
}

void SendStandardOutputTo(QProcess& process, int fd) {
  // Runs in the child between fork and exec: dup2 only.
  process.setChildProcessModifier([fd] { ::dup2(fd, STDOUT_FILENO); });
}

std::string ReadFirstLine(int fd, std::chrono::milliseconds limit) {
  const QDeadlineTimer deadline(limit);
  std::string line;
  while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
    pollfd wait{fd, POLLIN, 0};
    if (deadline.hasExpired() || ::poll(&wait, 1, static_cast<int>(deadline.remainingTime())) <= 0) break;
    char byte;
    // One byte at a time, so that nothing after the first line end is taken from `fd`.
    if (::read(fd, &byte, 1) != 1) break;
    line += byte;
  }
  return line;
}

std::vector<std::string> SerialLockFiles(const std::string& devicePath) {
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  // "/dev/pts/3" becomes "pts_3", looked for as "LCK..pts_3".
  std::replace(name.begin(), name.end(), '/', '_');
  std::vector<std::string> present;
  for (const char* folder : {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp"}) {
    const std::string path = std::string(folder) + "/LCK.." + name;
    // With an error code, a folder that cannot be examined counts as holding no lock instead of
    // throwing.
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) present.push_back(path);
  }
  return present;
}

}  // namespace corvane::testing
