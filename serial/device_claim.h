#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "serial/port_lock.h"

namespace corvane {

// One process's exclusive claim on a device: flock(LOCK_EX) on a descriptor
// of the device's own node. No other account can forge it by planting a file
// in a shared lock folder, and the kernel drops it when the process ends, so
// it is never stale. flock locks the node's inode: every spelling of the path
// (a link, /dev/../dev/x) reaches the same claim. A node that cannot be opened
// as a file (a virtual HID bus's socket) is claimed through a lock file beside
// it, in a folder only its user may write.
class DeviceClaim {
 public:
  DeviceClaim() = default;
  ~DeviceClaim() { Release(); }
  DeviceClaim(const DeviceClaim&) = delete;
  DeviceClaim& operator=(const DeviceClaim&) = delete;

  // Done once the claim is held; else the errno that refused it: EWOULDBLOCK
  // when another process holds the claim, EBUSY when another holds the tty in
  // exclusive mode, and whatever opening the node gave (ENOENT, EACCES, ...).
  Outcome<int> Take(const std::string& devicePath);
  // The claimed node's descriptor, -1 when nothing is held: a tty's own
  // exclusive mode is set on it.
  int Descriptor() const { return fd_; }
  void Release();

 private:
  int fd_ = -1;
};

// The process that holds the claim on the device at `devicePath`, as the
// kernel's lock table names it (pid 0: one this process cannot see); nullopt
// when no process holds it. The test every report of a held device uses.
std::optional<LockOwner> DeviceClaimHolder(const std::string& devicePath);

}  // namespace corvane
