#include "jobs/device_lock.h"

#include <unistd.h>

#include <QLockFile>
#include <QString>
#include <climits>
#include <cstdlib>
#include <optional>

#include "jobs/failure_reasons.h"
#include "serial/port_lock.h"

namespace corvane {

namespace {

// Where serial programs keep their port locks; the first writable one is used.
constexpr const char* kLockFolders[] = {"/run/lock", "/var/lock", "/tmp"};
constexpr char kDevicePrefix[] = "/dev/";

std::string LockFolder() {
  for (const char* folder : kLockFolders)
    if (::access(folder, W_OK | X_OK) == 0) return folder;
  return "/tmp";
}

}  // namespace

std::string ResolvedDevicePath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string DeviceLockFilePath(const std::string& resolvedPath) {
  // LCK..hidraw3 for /dev/hidraw3, as for serial ports; a path elsewhere
  // keeps its folders, '/' written as '_', so two devices never share a name.
  std::string name = resolvedPath.rfind(kDevicePrefix, 0) == 0 ? resolvedPath.substr(sizeof kDevicePrefix - 1)
                                                                : resolvedPath;
  for (char& c : name)
    if (c == '/') c = '_';
  return LockFolder() + "/LCK.." + name;
}

DeviceLock::DeviceLock() = default;
DeviceLock::~DeviceLock() { Release(); }

bool DeviceLock::Acquire(const std::string& devicePath, std::string& failure) {
  Release();
  // A device that is not in the file system (an in-process bus's) cannot be
  // reached by another process: there is nothing to share.
  char resolved[PATH_MAX];
  if (!::realpath(devicePath.c_str(), resolved)) return true;
  const std::string lockPath = DeviceLockFilePath(resolved);
  auto file = std::make_unique<QLockFile>(QString::fromStdString(lockPath));
  // A lock is only stale when its process is gone, never by its age.
  file->setStaleLockTime(0);
  if (file->tryLock(0)) {
    file_ = std::move(file);
    return true;
  }
  const std::optional<LockOwner> owner =
      file->error() == QLockFile::LockFailedError ? LockFileOwner(lockPath) : std::nullopt;
  if (owner) {
    failure = DeviceInUseReason(devicePath, *owner);
  } else {
    failure = "cannot lock " + devicePath + " (" + lockPath + "): check that you may write in " + LockFolder();
  }
  return false;
}

void DeviceLock::Release() {
  if (file_) file_->unlock();
  file_.reset();
}

}  // namespace corvane
