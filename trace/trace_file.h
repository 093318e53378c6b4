#pragma once

#include <istream>
#include <string>
#include <vector>

#include "trace/trace_event.h"

namespace corvane::trace {

// A trace as read from its file. Event k (from 1) is on line k + 1.
struct Trace {
  TraceHeader header;
  std::vector<TraceEvent> events;
  // False when the file stops before its end event (the recording program
  // did not finish): what is there can still be played.
  bool complete = false;
};

// Reads a trace file. False, with the reason ("FILE: line N: ..."), when the
// file cannot be read, is not a trace of a format version this program reads,
// or holds a line that is not a well-formed event or is beyond what a real
// recording holds (see kLongestLine and the bounds beside it). A line longer
// than kLongestLine is refused once that much of it is read; the rest is not.
bool ReadTrace(const std::string& path, Trace& trace, std::string& error);
// The same from `in`, `name` standing for the file in the reason.
bool ReadTrace(std::istream& in, const std::string& name, Trace& trace, std::string& error);

}  // namespace corvane::trace
