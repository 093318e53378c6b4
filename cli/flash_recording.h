#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "jobs/job_request.h"
#include "session/session.h"
#include "trace/trace_recorder.h"

namespace corvane::cli {

// corvane-flash --record FILE: the run's exchange as a field trace. Without
// Start, nothing is recorded and the session gets the program's own ports
// and bus, untouched.
class FlashRecording {
 public:
  // Creates FILE with a header naming this program's version and the job
  // `request` asks for: its link, its kind, the port and rate it uses, the
  // device path, the image's size and SHA-256 as the file is now, and the
  // wall-clock time.
  // Fails, with the reason, when it cannot.
  Outcome<> Start(const std::string& path, const JobRequest& request);
  // The session's options, `program`'s: while recording, its serial ports and
  // its HID bus pass every call through the trace.
  SessionOptions Options(SessionOptions program) const;
  // Writes out the rest of the trace once the session has stopped. Fails,
  // with the reason, when the file is incomplete.
  Outcome<> Finish();

 private:
  std::shared_ptr<trace::TraceRecorder> recorder_;
};

}  // namespace corvane::cli
