#pragma once

#include <functional>

#include "cli/flash_options.h"
#include "cli/stop_signals.h"
#include "report/report_record.h"
#include "report/report_writer.h"
#include "session/session.h"
#include "station/socket_status.h"

namespace corvane::cli {

// Where a --watch run's parts come from and go.
struct FlashWatchParts {
  report::ReportFile& report;  // open or not
  report::ReportWriter& writer;
  StopSignals& stopSignals;  // prepared, not yet watched
  std::function<SessionOptions()> sessionOptions;  // the program's bus and ports, for one session
};

// A socket's row on the terminal: "waiting", "flashing 42% (attempt 2)  0:12
// left", "passed", "failed: " and the reason's first words; the unit's USB
// serial number in brackets where known.
std::string SocketRow(const station::SocketStatus& status);
// The foot line: "2 passed, 1 failed  36.0 units/h  since 0:05:00".
std::string FootLine(const station::StationTally& tally);

// corvane-flash --watch: a station whose every socket is flashed as units
// arrive, until a stop signal or --units. Each socket's log lines go to
// standard output with "[NAME] " in front; on a terminal standard error
// shows a row per socket and the foot line. Returns the exit status: 0 when
// every unit flashed passed (and its records were written), 1 when one
// failed, 128 + the signal when one stopped the run.
int RunWatch(const FlashOptions& options, FlashWatchParts parts);

}  // namespace corvane::cli
