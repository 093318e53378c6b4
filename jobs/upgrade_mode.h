#pragma once

#include <atomic>

namespace corvane {

// Which upgrade job runs, program-wide: at most one at a time, on either link.
enum UpgradeModeValue : int {
  kNoJob = 0,
  kBootLoaderJob = 1,
  kApplicationJob = 2,
};

extern std::atomic<int> UpgradeMode;

// Test and claim in one step, on the starting thread, before the job's thread
// exists: two quick Upgrade presses can never both see 0.
bool ClaimUpgradeMode(int mode);

}  // namespace corvane
