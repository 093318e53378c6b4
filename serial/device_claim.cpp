#include "serial/device_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/device_identity.h"

namespace corvane {

namespace {

// The file whose inode carries the claim: the node itself, or for a socket
// (which open() refuses) a hidden lock file beside it.
struct ClaimNode {
  std::string path;
  bool lockFileBeside = false;
};

ClaimNode ClaimNodeOf(const std::string& devicePath) {
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {devicePath, false};
  const std::optional<std::string> canonical = CanonicalPath(devicePath);
  if (!canonical) return {devicePath, false};
  const std::filesystem::path socket = *canonical;
  return {(socket.parent_path() / ("." + socket.filename().string() + ".lock")).string(), true};
}

// The name a process was started under (argv[0] without its folders), which
// any user may read; the kernel's 15-character name when that is empty.
std::string ProgramName(long pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(cmdline, first, '\0');
  if (!first.empty()) return std::filesystem::path(first).filename().string();
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

Outcome<int> DeviceClaim::Take(const std::string& devicePath) {
  Release();
  const ClaimNode node = ClaimNodeOf(devicePath);
  // Read and write, as the device is used; no controlling terminal, and no
  // wait for a modem's carrier.
  int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  if (node.lockFileBeside) flags |= O_CREAT | O_NOFOLLOW;
  const int fd = ::open(node.path.c_str(), flags, 0600);
  if (fd < 0) return Failed{errno};
  if (node.lockFileBeside) {
    // Only a plain file of this user's own carries a claim.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      ::close(fd);
      return Failed{EPERM};
    }
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return Failed{error};
  }
  fd_ = fd;
  return {};
}

void DeviceClaim::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // the claim goes with the descriptor
  fd_ = -1;
}

std::optional<LockOwner> DeviceClaimHolder(const std::string& devicePath) {
  struct stat info {};
  if (::stat(ClaimNodeOf(devicePath).path.c_str(), &info) != 0) return std::nullopt;
  // /proc/locks names a lock's file as MAJOR:MINOR:INODE of the file system
  // that holds the node (hex, hex, decimal).
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%lu", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  std::ifstream table("/proc/locks");
  for (std::string line; std::getline(table, line);) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:123 0 EOF"; a waiter's line has
    // "->" after the number and holds nothing.
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, node;
    if (!(fields >> number >> kind >> mode >> access >> pid >> node)) continue;
    if (kind != "FLOCK" || node != file) continue;
    const long holder = std::strtol(pid.c_str(), nullptr, 10);
    if (holder <= 0) return LockOwner{};
    return LockOwner{holder, ProgramName(holder)};
  }
  return std::nullopt;
}

}  // namespace corvane
