#pragma once

#include <memory>

#include "hid/hid_bus.h"
#include "trace/trace_recorder.h"

namespace corvane::trace {

// A HID bus that files into the trace what the host does through `bus` and
// what it learns: the interfaces enumerated and probed, each channel opened
// (numbered from 1), every report written and read on it with its time, the
// device identity a channel reads, the channel's release, and the arrivals
// and removals the bus announces. Every call is passed on unchanged.
std::shared_ptr<HidBus> RecordHidBus(std::shared_ptr<HidBus> bus, std::shared_ptr<TraceRecorder> recorder);

}  // namespace corvane::trace
