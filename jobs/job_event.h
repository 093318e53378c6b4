#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// What a job tells its window, one event at a time, in order. The window gets
// them on its own thread (see Session); a job never waits for the window.
struct JobEvent {
  enum class Type {
    Log,            // `text` goes to the end of the log box: a counted byte string, any byte
    ProgressRange,  // the progress bar's range becomes 0 .. `value`
    ProgressPos,    // its position becomes `value`
    Diagnosis,      // why a step failed, in words for a technician; never part of the log
    Finished,       // the job has ended; `succeeded` when its last log line was "Update Success."
  };
  Type type = Type::Log;
  std::string text;
  std::uint32_t value = 0;
  bool succeeded = false;

  static JobEvent Log(std::string text) { return {Type::Log, std::move(text)}; }
  static JobEvent ProgressRange(std::uint32_t max) { return {Type::ProgressRange, {}, max}; }
  static JobEvent ProgressPos(std::uint32_t pos) { return {Type::ProgressPos, {}, pos}; }
  static JobEvent Diagnosis(std::string reason) { return {Type::Diagnosis, std::move(reason)}; }
  static JobEvent Finished(bool succeeded) { return {Type::Finished, {}, 0, succeeded}; }
};

// Where a job sends its events; called from the job's thread (and, for a USB
// job, from the HID listener's). Must not block.
using JobEvents = std::function<void(JobEvent)>;

// The part of a log text that a zero-terminated text box shows.
inline std::string VisibleLogText(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace corvane
