#pragma once

#include <memory>
#include <string>

#include "cli/flash_options.h"
#include "session/session.h"
#include "trace/trace_recorder.h"

namespace corvane::cli {

// corvane-flash --record FILE: the run's exchange as a field trace. Without
// Start, nothing is recorded and the session gets the program's own ports
// and bus, untouched.
class FlashRecording {
 public:
  // Creates FILE with a header naming this program's version, the link and
  // the job. False, with the reason, when it cannot.
  bool Start(const std::string& path, const FlashOptions& options, std::string& error);
  // The session's options: while recording, its serial ports and its HID bus
  // pass every call through the trace.
  SessionOptions Options() const;
  // Writes out the rest of the trace once the session has stopped. False,
  // with the reason, when the file is incomplete.
  bool Finish(std::string& error);

 private:
  std::shared_ptr<trace::TraceRecorder> recorder_;
};

}  // namespace corvane::cli
