#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "trace/replay_plan.h"

namespace corvane::devsim {

// How a replay plays its recording.
struct ReplayOptions {
  // Every device step at once, instead of at its recorded delay.
  bool fast = false;
  // Looked at several times a second: true ends the replay (a stop signal).
  std::function<bool()> stopRequested = [] { return false; };
};

// How a replay ended: the host followed the recording to its end, or where
// it departed from it, in words ("the host departed from the recording at
// event 12 (line 13)", the protocol's words for it, and the expected and
// received lines).
struct ReplayOutcome {
  bool followed = false;
  std::string departure;
};

// How long a replay waits for the host's next step before it gives up on it:
// longer than any of the host's own bounds on a wait.
inline constexpr std::chrono::seconds kHostQuietLimit{90};

// The departure text for `step`: where (with `detail`, e.g. which byte), in
// the protocol's words when there are any ("block 1 differs at byte 37"),
// what the recording has, what came.
std::string DepartureText(const trace::ReplayStep& step, const std::string& expected, const std::string& received,
                          const std::string& detail = {}, const std::string& words = {});

// What a departure names when the host did nothing for kHostQuietLimit.
std::string QuietText();

}  // namespace corvane::devsim
