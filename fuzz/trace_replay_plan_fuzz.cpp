// Fuzz target: a trace file as a customer might send it, read and planned for
// replay. Input: the file's bytes. A file that is refused says which line; one
// that is read holds nothing beyond what a recording can, writes back to a file
// that reads the same, and plans steps that each play an event of the file, in
// order, at a delay within the file's times. The sanitizers catch what the
// arithmetic on its numbers could break. Every broken promise aborts.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "trace/replay_plan.h"
#include "trace/trace_event.h"
#include "trace/trace_file.h"

namespace {

using namespace corvane::trace;

void Require(bool promise, const char* what) {
  if (!promise) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

void CheckBounds(const Trace& trace) {
  const bool usb = trace.header.link == "usb";
  for (const TraceEvent& event : trace.events) {
    Require(event.t >= 0 && event.t <= kLongestTimeUs, "a time within a day");
    Require(event.took >= 0 && event.took <= kLongestTimeUs, "a duration within a day");
    Require(event.limitMs >= 0 && event.limitMs <= kLongestLimitMs, "a time limit within a day");
    Require(event.size <= kLargestReport, "a report's size within a report's length");
    Require(event.asked <= kLargestTransfer, "a serial call within what its line holds");
    Require(event.rate >= 0 && event.rate <= kFastestRate, "a line rate the port interface names");
    Require(event.channel >= 0, "a channel from 0");
    if (usb && event.channel != 0 && (event.kind == EventKind::Write || event.kind == EventKind::Read))
      Require(event.bytes.size() <= kLargestReport, "a USB report's bytes within a report's length");
  }
}

// The trace written back as a file, the way the recorder writes it.
std::string FileOf(const Trace& trace) {
  std::string file = JsonLine(EncodeHeader(trace.header)) + "\n";
  for (const TraceEvent& event : trace.events) file += JsonLine(EncodeEvent(event)) + "\n";
  return file;
}

void CheckPlan(const Trace& trace) {
  const ReplayPlan plan = PlanReplay(trace);
  std::size_t previous = 0;
  const bool usb = trace.header.link == "usb";
  for (const ReplayStep& step : plan.steps) {
    Require(step.event >= 1 && step.event <= trace.events.size(), "a step plays an event of the file");
    Require(step.event >= previous, "steps in the order of their events");
    previous = step.event;
    // A time and a duration, each within a day, reach two days at most.
    Require(step.due.count() >= 0 && step.due.count() <= 2 * kLongestTimeUs, "a delay within the file's times");
    Require(step.count >= 0, "a connection count from 0");
    if (usb && step.kind == ReplayStep::Kind::DeviceSends)
      Require(step.bytes.size() < kLargestReport, "an input report within a report's length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  Trace trace;
  std::string error;
  if (!ReadTrace(file, "fuzz", trace, error)) {
    Require(error.rfind("fuzz: line ", 0) == 0 || error == "fuzz: empty, not a trace", "a refusal names its line");
    return 0;
  }
  CheckBounds(trace);

  std::istringstream written(FileOf(trace));
  Trace again;
  Require(ReadTrace(written, "again", again, error), "a trace read writes back to a file that reads");
  Require(again.header == trace.header, "the header reads back the same");
  Require(again.events == trace.events, "the events read back the same");
  Require(again.complete == trace.complete, "complete or cut short, as it was");

  CheckPlan(trace);
  return 0;
}
