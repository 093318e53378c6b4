#pragma once

#include <QObject>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_event.h"
#include "jobs/job_request.h"

namespace corvane::testing {

// A job's window for tests: the values it would take from its controls when
// Upgrade is pressed, and a record of every event the job sends it, from
// whatever thread. A session delivers to it on its own thread (it is the
// receiver); a job run directly reports through Events(), on the job's thread.
class RecordingHost : public QObject {
 public:
  RecordingHost(std::string imagePath, std::string portName, std::string baudRate);

  // The request the window would make for a job of this kind and link.
  JobRequest Request(JobKind kind, LinkKind link = LinkKind::Serial) const;
  // Records the event (and calls OnEvent with it first).
  void Record(const JobEvent& event);
  // A sink that records each event at once, on the calling thread.
  JobEvents Events();

  std::vector<std::string> Lines() const;
  std::size_t LineCount() const;  // without copying the lines
  std::string Log() const;        // all lines joined
  std::uint32_t RangeMax() const;
  std::vector<std::uint32_t> Positions() const;
  std::vector<std::string> Diagnoses() const;  // every kind, in order
  std::vector<std::string> Reasons() const;
  // The kind of failure each reason gave.
  std::vector<JobFailure> Failures() const;
  std::vector<std::string> Warnings() const;
  // The Waiting events' texts, "" for each end of a wait.
  std::vector<std::string> Waits() const;
  // What the ImageRead event said: the bytes the job read to send and their
  // SHA-256; {0, ""} when none came.
  struct ImageRead {
    std::uint32_t size = 0;
    std::string sha256;
  };
  ImageRead ImageReadEvent() const;
  // How many log lines had come when the Updating event came; none when it
  // did not come.
  std::optional<std::size_t> UpdatingAtLine() const;
  // Whether the Finished event has come, and what it said.
  bool Finished() const;
  bool Succeeded() const;
  // How many jobs have finished with this window (a window runs several).
  int FinishedCount() const;

 protected:
  // Called with each event before it is recorded, on the thread that brings
  // it: a test's window may act on one (a job run directly waits for it).
  virtual void OnEvent(const JobEvent&) {}

 private:
  const std::string imagePath_, portName_, baudRate_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::uint32_t rangeMax_ = 0xFFFFFFFF;
  std::vector<std::uint32_t> positions_;
  std::vector<std::string> diagnoses_;
  std::vector<std::string> reasons_;
  std::vector<JobFailure> failures_;
  std::vector<std::string> warnings_;
  std::vector<std::string> waits_;
  ImageRead imageRead_;
  std::optional<std::size_t> updatingAtLine_;
  int finishedCount_ = 0;
  bool succeeded_ = false;
};

}  // namespace corvane::testing
