#include "serial/port_holder.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "serial/device_claim.h"

namespace corvane {

namespace {

// The folders in which serial programs (Qt SerialPort among them) keep their
// port locks, in the order Qt SerialPort looks.
constexpr const char* kSerialLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",
                                              "/var/spool/uucp", "/tmp", "/var/tmp",
                                              "/var/lock/lockdev", "/run/lock"};
constexpr char kDevicePrefix[] = "/dev/";
// Qt's lock file: the process id on the first line, the program's name on the
// second. No more is read.
constexpr std::size_t kLockFileReadLimit = 512;

bool ProcessRuns(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

std::string UserName(uid_t uid) {
  passwd entry {};
  passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

// The pid and program name a plain lock file holds; pid 0 when unreadable.
LockOwner ReadLockFile(const std::string& path) {
  LockOwner owner;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return owner;
  char text[kLockFileReadLimit + 1];
  const ssize_t got = ::read(fd, text, kLockFileReadLimit);
  ::close(fd);
  if (got <= 0) return owner;
  const std::string content(text, static_cast<std::size_t>(got));
  const std::size_t firstEnd = content.find('\n');
  owner.pid = std::strtol(content.substr(0, firstEnd).c_str(), nullptr, 10);
  if (firstEnd != std::string::npos) {
    const std::size_t secondEnd = content.find('\n', firstEnd + 1);
    owner.name = content.substr(firstEnd + 1, secondEnd == std::string::npos ? std::string::npos
                                                                              : secondEnd - firstEnd - 1);
  }
  return owner;
}

// Whether this user may delete `file` from `folder`: as root, as the file's
// owner, or from a folder without the sticky bit that the user may write.
bool MayRemove(const struct stat& file, const std::string& folder) {
  if (::geteuid() == 0 || file.st_uid == ::geteuid()) return true;
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && !(info.st_mode & S_ISVTX) && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

std::optional<LockOwner> SerialPortLockFileOwner(const std::string& devicePath) {
  std::string name = devicePath.rfind(kDevicePrefix, 0) == 0 ? devicePath.substr(sizeof kDevicePrefix - 1)
                                                             : devicePath;
  std::replace(name.begin(), name.end(), '/', '_');
  struct stat device {};
  const bool deviceKnown = ::stat(devicePath.c_str(), &device) == 0;
  for (const char* folder : kSerialLockFolders) {
    // Qt SerialPort takes the first readable folder that holds the file or
    // that it may write in.
    if (::access(folder, R_OK) != 0) continue;
    const std::string path = std::string(folder) + "/LCK.." + name;
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) {
      if (::access(folder, W_OK) == 0) return std::nullopt;
      continue;
    }
    const bool trustedOwner =
        file.st_uid == 0 || file.st_uid == ::geteuid() || (deviceKnown && file.st_uid == device.st_uid);
    const bool trusted = S_ISREG(file.st_mode) && trustedOwner;
    const LockOwner written = S_ISREG(file.st_mode) ? ReadLockFile(path) : LockOwner{};
    const bool runs = ProcessRuns(static_cast<long>(written.pid));
    if (trusted && runs) return written;
    // A stale one, Qt SerialPort deletes; one that names a process another
    // account chose, it keeps.
    if (S_ISREG(file.st_mode) && !runs && MayRemove(file, folder)) return std::nullopt;
    LockOwner inTheWay;
    inTheWay.lockFile = path;
    inTheWay.lockFileUser = UserName(file.st_uid);
    return inTheWay;
  }
  return std::nullopt;
}

std::optional<LockOwner> SerialPortHolder(const std::string& devicePath) {
  if (auto holder = DeviceClaimHolder(devicePath)) return holder;
  return SerialPortLockFileOwner(devicePath);
}

}  // namespace corvane
