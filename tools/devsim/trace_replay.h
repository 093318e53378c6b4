#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "hid/hid_bus.h"
#include "tools/devsim/virtual_bus_socket.h"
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
// event 12 (line 13)" and the expected and received lines).
struct ReplayOutcome {
  bool followed = false;
  std::string departure;
};

// How long a replay waits for the host's next step before it gives up on it:
// longer than any of the host's own bounds on a wait.
inline constexpr std::chrono::seconds kHostQuietLimit{90};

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
  int HostLineRate() const;

  const trace::ReplayPlan plan_;
  const ReplayOptions options_;
  int masterFd_ = -1;
  std::string slavePath_;
  bool hostPresent_ = false;
  std::deque<HostByte> fromHost_;
  Clock::time_point anchor_;
};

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

// The departure text for `step`: where (with `detail`, e.g. which byte),
// what the recording has, what came.
std::string DepartureText(const trace::ReplayStep& step, const std::string& expected, const std::string& received,
                          const std::string& detail = {});

}  // namespace corvane::devsim
