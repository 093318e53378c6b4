/*
 * Lets one job at a time claim a shared atomic.
 */
#include "jobs/upgrade_mode.h"

namespace corvane {

std::atomic<int> UpgradeMode{kNoJob};

bool ClaimUpgradeMode(int mode) {
  int expected = kNoJob;
  // Failure leaves the running job's mode untouched.
  return UpgradeMode.compare_exchange_strong(expected, mode);
}

}  // namespace corvane
