#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hid/hid_bus.h"
#include "tools/devsim/trace_replay.h"
#include "tools/devsim/virtual_bus_socket.h"

namespace corvane::devsim {

// The name a replay's device takes on the virtual HID bus. Its own, never one
// from the recording: a trace comes from outside, and its paths could name
// any file in the bus folder.
inline constexpr char kReplayDeviceName[] = "corvane-replay";

// The device's side of a recorded USB exchange as a device on the virtual
// HID bus in `busFolder`, named kReplayDeviceName: it gives the
// recorded identity on every connection, matches each report the host
// writes, sends the recorded input reports at their delays to every open
// connection, and goes away and comes back where the recording says.
class UsbReplay {
 public:
  UsbReplay(trace::ReplayPlan plan, std::string busFolder, HidAttributes identity, ReplayOptions options);
  ~UsbReplay();
  UsbReplay(const UsbReplay&) = delete;
  UsbReplay& operator=(const UsbReplay&) = delete;

  // Makes the device appear (when the recording had it there from the
  // start). False, with the reason, when it cannot.
  bool Start(std::string& error);
  const std::string& Path() const { return path_; }
  ReplayOutcome Run();

 private:
  using Clock = std::chrono::steady_clock;
  struct HostReport {
    std::vector<std::uint8_t> bytes;
    Clock::time_point at;
  };

  void Pump(Clock::time_point until);
  // Until `until`, or (`whileConnected`) until the host has no connection
  // left; false on a stop request.
  bool WaitUntil(Clock::time_point until, bool whileConnected);
  void Accept();
  void Unplug();
  std::string Play(const trace::ReplayStep& step);

  const trace::ReplayPlan plan_;
  const std::string folder_;
  const std::string path_;
  const HidAttributes identity_;
  const ReplayOptions options_;
  BusSocket socket_;
  std::vector<int> connections_;
  std::vector<Clock::time_point> acceptedAt_;  // since the device last appeared
  std::deque<HostReport> fromHost_;
  Clock::time_point anchor_;
};

}  // namespace corvane::devsim
