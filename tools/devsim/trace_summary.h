#pragma once

#include <string>

#include "trace/trace_file.h"

namespace corvane::devsim {

// corvane-devsim replay --summary: a trace's story in a few lines, without
// playing it: the link and the job, the rate, what the header says of the
// device and the image, the blocks (serial) or chunks (USB) announced, sent
// and acknowledged, and where the recording ended and why (the host's last
// message and what the device did with it), or that it was cut short.
std::string TraceSummary(const trace::Trace& trace);

}  // namespace corvane::devsim
