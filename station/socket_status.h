#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane::station {

// Where a socket is: no unit to flash, a unit's job running, or the last
// unit's result while that unit is still in the socket.
enum class SocketState { Waiting, Flashing, Passed, Failed };
// "waiting", "flashing", "passed", "failed".
const char* StateName(SocketState state);

// What one socket shows now: the one account the window's tiles and the
// terminal's rows draw.
struct SocketStatus {
  std::string name;         // "COM3", a USB device path, or a port chain "1-2.3"
  std::string description;  // the name with what it stands for (a port's DescribePort), for tooltips
  std::string unitSerial;   // the unit's USB serial number; "" when unknown / serial link
  SocketState state = SocketState::Waiting;
  int percent = 0;                               // while flashing (0-100)
  std::optional<std::chrono::seconds> timeLeft;  // while flashing, once it can be estimated
  std::string reason;                            // failed: the whole reason ("" otherwise)
  std::vector<std::string> log;                  // the current (or last) unit's log lines, as a log box shows them
  int attempt = 0;  // 1 for the first try of the current unit, 2 for its first retry, ...
};

// The foot line's numbers.
struct StationTally {
  unsigned passed = 0;
  unsigned failed = 0;                            // units, not attempts
  std::chrono::steady_clock::duration elapsed{};  // since Start
  unsigned recordsLost = 0;  // attempts whose record the report did not take
  // (passed + failed) per hour of elapsed; 0 before any unit.
  double UnitsPerHour() const;
};

}  // namespace corvane::station
