#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/flash_options.h"
#include "cli/flash_recording.h"
#include "report/report_record.h"
#include "cli/flash_targets.h"
#include "report/report_writer.h"
#include "cli/stop_signals.h"
#include "session/session.h"

namespace corvane::cli {

// Where a run's parts come from and go.
struct FlashRunParts {
  report::ReportFile& report;  // open or not
  report::ReportWriter& writer;
  StopSignals& stopSignals;      // prepared, not yet watched
  FlashRecording& recording;     // started or not: the first target's session goes through it
  std::function<SessionOptions()> sessionOptions;  // the program's bus and ports, for one session
};

// Runs the job on every target at once, each in a session of its own, on
// this thread's event loop until the last has ended and its record is
// written: the log of each on standard output (its lines "[NAME] "-prefixed
// when there are several), a record of each in the report, and with several
// targets a closing line for each. A stop signal stops every job at its next
// step. Returns the exit status: 0 when every target took the whole image
// (and its record), 128 + the signal when one stopped the run, else 1.
int RunTargets(const FlashOptions& options, const std::vector<FlashTarget>& targets, FlashRunParts parts);

// The run when --usb-all found no device: said as a job that opens nothing
// says it, and recorded, so that the report shows the run. `busProblem`: why
// the bus offers nothing at all, "" when it is usable. Returns the exit status.
int RunWithoutTargets(const FlashOptions& options, const std::string& busProblem, FlashRunParts parts);

}  // namespace corvane::cli
