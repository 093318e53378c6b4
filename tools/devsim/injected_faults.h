#pragma once

#include <cstdint>

namespace corvane::devsim {

// The faults a simulated device has put into its answers, and when the last
// one went out.
struct InjectedFaults {
  std::uint64_t count = 0;
  std::int64_t lastAtNs = 0;  // steady clock; 0 before the first
};

}  // namespace corvane::devsim
