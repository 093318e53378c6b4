#include "jobs/device_lock.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "jobs/failure_reasons.h"
#include "serial/device_claim.h"

namespace corvane {

struct DeviceLock::Hold {
  DeviceClaim claim;
};

DeviceLock::DeviceLock() : hold_(std::make_unique<Hold>()) {}
DeviceLock::~DeviceLock() { Release(); }

Outcome<> DeviceLock::Acquire(const std::string& devicePath) {
  Release();
  // A device that is not in the file system (an in-process bus's) cannot be
  // reached by another process: there is nothing to share.
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0 && errno == ENOENT) return {};
  const Outcome<int> taken = hold_->claim.Take(devicePath);
  if (taken) return {};
  const int error = taken.failure();
  if (error == EWOULDBLOCK || error == EBUSY)
    return Failed{DeviceInUseReason(devicePath, DeviceClaimHolder(devicePath).value_or(LockOwner{}))};
  return Failed{"cannot claim " + devicePath + " for this program alone (" + std::strerror(error) +
                "): check your access to it"};
}

void DeviceLock::Release() { hold_->claim.Release(); }

}  // namespace corvane
