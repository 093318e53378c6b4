/*
 * Gives a socket state its display word and works out the station's hourly rate.
 */
#include "station/socket_status.h"

namespace corvane::station {

const char* StateName(SocketState state) {
  switch (state) {
    case SocketState::Waiting:
      return "waiting";
    case SocketState::Flashing:
      return "flashing";
    case SocketState::Passed:
      return "passed";
    case SocketState::Failed:
      return "failed";
  }
  return "waiting";
}

double StationTally::UnitsPerHour() const {
  const unsigned units = passed + failed;
  const double hours = std::chrono::duration<double, std::ratio<3600>>(elapsed).count();
  // Keeps the division from a zero elapsed time; 3 passed and 1 failed in half an hour give 8.
  if (units == 0 || hours <= 0) return 0;
  return units / hours;
}

}  // namespace corvane::station
