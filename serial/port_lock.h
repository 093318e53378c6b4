#pragma once

#include <cstdint>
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

}  // namespace corvane
