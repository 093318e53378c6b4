#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "tools/devsim/trace_replay.h"

namespace corvane::devsim {

// The device's side of a recorded serial exchange on a new pseudo-terminal:
// the host's bytes are matched as they come, at the line rate the recording
// had, and the device's bytes go out at their recorded delays after the host
// step before them.
class SerialReplay {
 public:
  SerialReplay(trace::ReplayPlan plan, ReplayOptions options);
  ~SerialReplay();
  SerialReplay(const SerialReplay&) = delete;
  SerialReplay& operator=(const SerialReplay&) = delete;

  // Opens the pseudo-terminal (raw, 9600 baud). False when it cannot.
  bool Start();
  const std::string& SlavePath() const { return slavePath_; }
  // Plays the plan to its end or to the host's first departure.
  ReplayOutcome Run();

 private:
  using Clock = std::chrono::steady_clock;
  struct HostByte {
    std::uint8_t value;
    int rate;
  };

  // Takes in what the host writes and notices its open and close, until
  // `until` or until something happens, whichever comes first.
  void Pump(Clock::time_point until);
  // Until `until`, or until the host has closed the port (no one is left to
  // read the device's bytes); false on a stop request.
  bool WaitUntil(Clock::time_point until);
  std::string Expect(const trace::ReplayStep& step);

  const trace::ReplayPlan plan_;
  const ReplayOptions options_;
  int masterFd_ = -1;
  std::string slavePath_;
  bool hostPresent_ = false;
  std::deque<HostByte> fromHost_;
  Clock::time_point anchor_;
};

}  // namespace corvane::devsim
