/*
 * Turns a LockOwner into the phrase saying what keeps a device.
 */
#include "serial/port_lock.h"

namespace corvane {

std::string DescribeLockOwner(const LockOwner& owner) {
  // Must come before the pid test: a lock file in the way leaves pid 0, which would read as
  // another process.
  if (!owner.lockFile.empty())
    return "blocked by the lock file " + owner.lockFile + ", which user " + owner.lockFileUser +
           " made and no running program of the device's owner or root holds";
  if (owner.pid <= 0) return "in use by another process";
  std::string text = "in use by process " + std::to_string(owner.pid);
  if (!owner.name.empty()) text += " (" + owner.name + ")";
  return text;
}

}  // namespace corvane
