#include "serial/port_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <QLockFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace corvane {

namespace {

// The folders in which serial programs (Qt SerialPort among them) keep their
// port locks, in the order they look.
constexpr const char* kSerialLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",
                                              "/var/spool/uucp", "/tmp", "/var/tmp",
                                              "/var/lock/lockdev", "/run/lock"};
constexpr char kDevicePrefix[] = "/dev/";

bool ProcessRuns(std::int64_t pid) {
  if (pid <= 0) return false;
#ifdef _WIN32
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool runs = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return runs;
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace

std::optional<LockOwner> LockFileOwner(const std::string& lockFilePath) {
  std::error_code ignored;
  if (!std::filesystem::exists(lockFilePath, ignored)) return std::nullopt;
  QLockFile file(QString::fromStdString(lockFilePath));
  qint64 pid = 0;
  QString host, application;
  if (!file.getLockInfo(&pid, &host, &application) || !ProcessRuns(pid)) return std::nullopt;
  return LockOwner{pid, application.toStdString()};
}

std::optional<LockOwner> SerialPortLockOwner(const std::string& devicePath) {
  std::string name = devicePath.rfind(kDevicePrefix, 0) == 0 ? devicePath.substr(sizeof kDevicePrefix - 1)
                                                             : devicePath;
  std::replace(name.begin(), name.end(), '/', '_');
  for (const char* folder : kSerialLockFolders) {
    if (auto owner = LockFileOwner(std::string(folder) + "/LCK.." + name)) return owner;
  }
  return std::nullopt;
}

std::string DescribeLockOwner(const LockOwner& owner) {
  std::string text = "process " + std::to_string(owner.pid);
  if (!owner.name.empty()) text += " (" + owner.name + ")";
  return text;
}

}  // namespace corvane
