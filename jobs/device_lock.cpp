#include "jobs/device_lock.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "jobs/failure_reasons.h"

namespace corvane {

DeviceLock::DeviceLock() = default;
DeviceLock::~DeviceLock() { Release(); }

bool DeviceLock::Acquire(const std::string& devicePath, std::string& failure) {
  Release();
  // A device that is not in the file system (an in-process bus's) cannot be
  // reached by another process: there is nothing to share.
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0 && errno == ENOENT) return true;
  const int error = claim_.Take(devicePath);
  if (error == 0) return true;
  if (error == EWOULDBLOCK || error == EBUSY) {
    failure = DeviceInUseReason(devicePath, DeviceClaimHolder(devicePath).value_or(LockOwner{}));
  } else {
    failure = "cannot claim " + devicePath + " for this program alone (" + std::strerror(error) +
              "): check your access to it";
  }
  return false;
}

void DeviceLock::Release() { claim_.Release(); }

}  // namespace corvane
