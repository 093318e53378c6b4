#pragma once

#include <memory>

#include "serial/serial_port.h"
#include "trace/trace_recorder.h"

namespace corvane::trace {

// A serial port that files every call it passes on to `port` into the trace:
// opens, rates, the bytes written and read with their times, input dropped,
// closes. What the caller sees, and what goes on the line, is what `port`
// does. Two things are done differently, each to the same effect:
//  - a read with a time limit first takes only what is waiting (limit 0) and
//    waits only when nothing is, so the trace knows whether the bytes were
//    there before the read began or came during it;
//  - dropping the input reads out what is waiting first, so the trace holds
//    the bytes dropped.
std::unique_ptr<SerialPort> RecordSerialPort(std::unique_ptr<SerialPort> port, std::shared_ptr<TraceRecorder> recorder);

}  // namespace corvane::trace
