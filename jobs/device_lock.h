#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace corvane {

// Exclusive use of one device by one process, for the whole job. On Linux
// the device's claim (serial/device_claim.h): flock on the opened node, which
// no other account can forge and the kernel releases when the process ends;
// every spelling of a path reaches the same node. On Windows a lock file
// named after the device's path (device_lock_windows.cpp).
class DeviceLock {
 public:
  DeviceLock();
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // Fails when another process holds the device, or the lock cannot be made,
  // saying which process, or why, and what to do. A path that names nothing
  // in the file system needs no lock: no other process can reach it.
  Outcome<> Acquire(const std::string& devicePath);
  void Release();

 private:
  // What holds the device, the platform's own.
  struct Hold;
  std::unique_ptr<Hold> hold_;
};

}  // namespace corvane
