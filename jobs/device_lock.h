#pragma once

#include <memory>
#include <string>

class QLockFile;

namespace corvane {

// Exclusive use of one device by one process, as serial programs lock a port:
// a lock file in the system's lock folder named after the device's resolved
// path (so every spelling of a path locks the same device) and holding the
// owner's process id. A lock whose owner has died is taken over.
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
  std::unique_ptr<QLockFile> file_;
};

// The path every spelling of `path` resolves to (symbolic links followed);
// the path itself when it cannot be resolved.
std::string ResolvedDevicePath(const std::string& path);

// The lock file that DeviceLock uses for the device at `resolvedPath`.
std::string DeviceLockFilePath(const std::string& resolvedPath);

}  // namespace corvane
