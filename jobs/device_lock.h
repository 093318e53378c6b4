#pragma once

#include <memory>
#include <string>

#ifdef _WIN32
class QLockFile;
#else
#include "serial/device_claim.h"
#endif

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

  // False when another process holds the device, or the lock cannot be made;
  // `failure` then says which process, or why, and what to do. A path that names nothing in
  // the file system needs no lock: no other process can reach it.
  bool Acquire(const std::string& devicePath, std::string& failure);
  void Release();

 private:
#ifdef _WIN32
  std::unique_ptr<QLockFile> file_;
#else
  DeviceClaim claim_;
#endif
};

#ifdef _WIN32
// The path every spelling of `path` resolves to; the path itself when it
// cannot be resolved.
std::string ResolvedDevicePath(const std::string& path);

// The lock file that DeviceLock uses for the device at `resolvedPath`.
std::string DeviceLockFilePath(const std::string& resolvedPath);
#endif

}  // namespace corvane
