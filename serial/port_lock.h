#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// What keeps a device from this program: a process that holds it (its claim,
// see serial/device_claim.h, or a lock file of a trusted account), or a lock
// file that no trusted account made and that stays in the way.
struct LockOwner {
  std::int64_t pid = 0;  // 0: a process this one cannot see
  std::string name;      // the program's name; may be empty
  // Set for a lock file in the way: its path and its owner's user name.
  std::string lockFile;
  std::string lockFileUser;
};

// "in use by process 1234 (corvane-flash)", "in use by another process", or
// for a lock file in the way "blocked by the lock file F, which user U made
// and no running program of the device's owner or root holds".
std::string DescribeLockOwner(const LockOwner& owner);

#ifndef _WIN32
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
#endif

}  // namespace corvane
