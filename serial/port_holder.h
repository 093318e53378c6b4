#pragma once

#include <optional>
#include <string>

#include "serial/port_lock.h"

// Who keeps a serial port from this program, on POSIX systems: on Windows a
// port another program holds does not open, and the system names no holder.
namespace corvane {

// The lock file that Qt SerialPort (like other serial programs) keeps for the
// port at `devicePath`: LCK..<the path after /dev/, '/' as '_'> in the first
// of the folders serial programs keep them in that holds one. The lock
// folders are writable by every account, so a file there is believed only
// when it is a plain file of root, of the device's owner or of this user, and
// names a process that runs: then that process. Any other (another account's,
// a symbolic link, one whose process is gone) is in the way only when this
// user cannot clear it, as Qt SerialPort clears a stale one: then it comes
// back as a lock file in the way. nullopt when none stops the port.
std::optional<LockOwner> SerialPortLockFileOwner(const std::string& devicePath);

// Who keeps the serial port at `devicePath`: the process holding its claim,
// else what its lock file says (SerialPortLockFileOwner).
std::optional<LockOwner> SerialPortHolder(const std::string& devicePath);

}  // namespace corvane
