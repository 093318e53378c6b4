#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_event.h"
#include "jobs/job_request.h"
#include "session/session.h"
#include "station/socket_status.h"

namespace corvane::report {
class ReportWriter;
}

namespace corvane::station {

// What the operator chose.
struct StationSetup {
  JobKind kind = JobKind::Application;
  std::int32_t baudRate = 9600;
  std::string imagePath;
  std::vector<std::string> ports;       // serial sockets (names as the port list / --port give them)
  std::vector<std::string> usbDevices;  // named USB sockets (paths)
  bool everyUsbUnit = false;            // every matching USB unit, each where it is plugged, is a socket
  int retries = 0;                      // further attempts for a failure a retry can cure
  std::optional<unsigned> unitLimit;    // stop once this many units were flashed (passed or failed)
  std::string stationName;              // the records' "station" ("": none)
};

// How often a serial socket greets its port while it waits for a unit, or
// for the last one to go.
inline constexpr std::chrono::milliseconds kGreetInterval{1000};

// What the station is made of: the program's devices and where its records go.
struct StationParts {
  // A session's bus and ports (each socket's session gets its own bus, and
  // the station one more to follow arrivals and removals).
  std::function<SessionOptions()> sessionOptions;
  // The records, one per attempt; none: nothing is recorded.
  report::ReportWriter* writer = nullptr;
  // The run's id in every record; "" gives a new one.
  std::string runId;
  std::chrono::milliseconds greetInterval = kGreetInterval;
};

// A production line's station: every socket flashed when a unit arrives and
// armed again once that unit has gone. Made, driven and destroyed on one
// thread, on its Qt event loop; each socket's jobs run in a Session of the
// socket's own.
class Station {
 public:
  Station(StationSetup setup, StationParts parts);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Arms every socket; the units present now are flashed at once.
  void Start();
  // Cancels running jobs at their next step; onStopped once all have ended
  // and their records are written.
  void Stop();
  bool Running() const;
  // Index = tile / row; sockets may be ADDED (everyUsbUnit), never removed.
  const std::vector<SocketStatus>& Sockets() const;
  StationTally Tally() const;

  // Observers, called on the station's thread.
  std::function<void(std::size_t socket)> onSocketChanged;                // added or changed (index may be new)
  std::function<void(std::size_t socket, const JobEvent&)> onJobEvent;    // every job event of a socket's job
  std::function<void()> onStopped;  // Stop() finished, or the unit limit reached and jobs ended
  // Words for the operator that are no job's log: a retry, a record the
  // report did not take.
  std::function<void(std::size_t socket, const std::string& text)> onNotice;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::station
