#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The process that holds a lock file (a serial port's, as Qt SerialPort and
// other serial programs make them, or a USB device's, see jobs/device_lock).
struct LockOwner {
  std::int64_t pid = 0;
  std::string name;  // the program's name as the lock file gives it; may be empty
};

// The owner written in the lock file at `lockFilePath`, when the file is
// there, readable and names a process that still runs.
std::optional<LockOwner> LockFileOwner(const std::string& lockFilePath);

// The process holding the serial port at `devicePath` through its lock file,
// LCK..<the path after /dev/, '/' as '_'> in one of the folders serial
// programs keep them in (the first present); nullopt when none runs.
std::optional<LockOwner> SerialPortLockOwner(const std::string& devicePath);

// "process 1234 (corvane-flash)", or "process 1234" without a name.
std::string DescribeLockOwner(const LockOwner& owner);

}  // namespace corvane
