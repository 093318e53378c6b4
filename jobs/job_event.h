#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// What kind of failure a job's reason stands for: what decides whether the
// same unit is worth another attempt (see RetryCanCure).
enum class JobFailure {
  None,          // no failure, or one stopped on request
  NoAnswer,      // the device did not answer a step (or went away and stayed away)
  AnswerLost,    // an answer lost while the device was away
  DamagedFrame,  // a block not taken past its resends, or taken twice
  Refused,       // the device refused the image: "Wrong ... file"
  ImageFile,     // the image file does not open or read
  Link,          // the port or the device would not open, or is another program's
  Protocol,      // the device's answers did not follow the protocol
  Setup,         // the request cannot be carried out (no baud rate)
};

// What a job tells its window, one event at a time, in order. The window gets
// them on its own thread (see Session); a job never waits for the window.
struct JobEvent {
  enum class Type {
    Log,            // `text` goes to the end of the log box: a counted byte string, any byte
    ProgressRange,  // the progress bar's range becomes 0 .. `value`
    ProgressPos,    // its position becomes `value`
    Diagnosis,      // words for a technician beside the log, never part of it; `note` says which kind
    Waiting,        // the job waits on the device longer than a reply takes: `text` says what it
                    // waits for and how long it will, `value` how long it has waited so far (ms);
                    // an empty `text` says the wait is over
    Updating,       // the job's phase: it begins to write the device's image (its log says
                    // "Updating, don't remove power." next), so a job stopped from here on leaves the
                    // device without a whole image
    ImageRead,      // the job has read the whole image to send it: `value` bytes, `text` their
                    // SHA-256 in lowercase hex (the bytes the device was sent, whatever the file
                    // holds by now); none when the job ended before it had read them all
    Finished,       // the job has ended (at `at`); `succeeded` when its last log line was
                    // "Update Success."
  };
  // Which kind of Diagnosis.
  enum class Note {
    Detail,   // one step's particulars: what came back, the system's words
    Warning,  // something the job goes on with, which the user should know
    Reason,   // why the job failed and, where there is something to do, what to do; one per
              // failed job (none for a job stopped on request)
  };
  Type type = Type::Log;
  std::string text;
  std::uint32_t value = 0;
  bool succeeded = false;
  Note note = Note::Detail;
  // Finished: when the job ended, taken on its own thread, whenever the event is handled.
  std::chrono::system_clock::time_point at{};
  // Reason: what kind of failure it gives.
  JobFailure failure = JobFailure::None;

  static JobEvent Log(std::string text) { return {Type::Log, std::move(text)}; }
  static JobEvent ProgressRange(std::uint32_t max) { return {Type::ProgressRange, {}, max}; }
  static JobEvent ProgressPos(std::uint32_t pos) { return {Type::ProgressPos, {}, pos}; }
  static JobEvent Diagnosis(std::string detail) { return {Type::Diagnosis, std::move(detail)}; }
  static JobEvent Warning(std::string text) { return {Type::Diagnosis, std::move(text), 0, false, Note::Warning}; }
  static JobEvent Reason(std::string text, JobFailure failure) {
    return {Type::Diagnosis, std::move(text), 0, false, Note::Reason, {}, failure};
  }
  static JobEvent Waiting(std::string what, std::uint32_t waitedMs) {
    return {Type::Waiting, std::move(what), waitedMs};
  }
  static JobEvent WaitOver() { return Waiting({}, 0); }
  static JobEvent Updating() { return {Type::Updating}; }
  static JobEvent ImageRead(std::uint32_t size, std::string sha256) {
    return {Type::ImageRead, std::move(sha256), size};
  }
  static JobEvent Finished(bool succeeded) {
    return {Type::Finished, {}, 0, succeeded, Note::Detail, std::chrono::system_clock::now()};
  }
};

// Where a job sends its events; called from the job's thread (and, for a USB
// job, from the HID listener's). Must not block.
using JobEvents = std::function<void(JobEvent)>;

// The part of a log text that a zero-terminated text box shows.
inline std::string VisibleLogText(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace corvane
