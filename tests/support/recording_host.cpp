/*
 * Plays a window towards a job: Request builds the job's input from the strings given at
 * construction, and Record files each event the job sends by its type. One mutex guards the
 * records, so a test thread can query them while the job is still reporting from another thread.
 */
#include "tests/support/recording_host.h"

#include "serial/port_names.h"
#include "serial/serial_protocol.h"

namespace corvane::testing {

RecordingHost::RecordingHost(std::string imagePath, std::string portName, std::string baudRate)
    : imagePath_(std::move(imagePath)), portName_(std::move(portName)), baudRate_(std::move(baudRate)) {}

JobRequest RecordingHost::Request(JobKind kind, LinkKind link) const {
  // As a window takes its lists' choices into a request.
  const ResolvedPort port = ResolvePort(portName_);
  // The request carries the port name as chosen as well as the device it resolved to.
  return {kind, link, imagePath_, portName_, port.device, DescribePort(port), ParseRateText(baudRate_)};
}

void RecordingHost::Record(const JobEvent& event) {
  // Called before the lock is taken: std::mutex is not recursive, so an override that used one of
  // the getters would otherwise deadlock. Those getters do not show this event yet.
  OnEvent(event);
  std::lock_guard lock(mutex_);
  switch (event.type) {
    case JobEvent::Type::Log: lines_.push_back(event.text); break;
    case JobEvent::Type::ProgressRange: rangeMax_ = event.value; break;
    case JobEvent::Type::ProgressPos: positions_.push_back(event.value); break;
    case JobEvent::Type::Diagnosis:
      // Every diagnosis goes into this list, and reasons and warnings into their own as well.
      // reasons_ and failures_ grow together, so the same index in both belongs to one event.
      diagnoses_.push_back(event.text);
      if (event.note == JobEvent::Note::Reason) {
        reasons_.push_back(event.text);
        failures_.push_back(event.failure);
      }
      if (event.note == JobEvent::Note::Warning) warnings_.push_back(event.text);
      break;
    case JobEvent::Type::Waiting: waits_.push_back(event.text); break;
    // Also the index of the first line logged afterwards: with three lines so far it is 3.
    case JobEvent::Type::Updating: updatingAtLine_ = lines_.size(); break;
    case JobEvent::Type::ImageRead: imageRead_ = {event.value, event.text}; break;
    case JobEvent::Type::Finished:
      ++finishedCount_;
      // Overwritten by each job, while the count above adds up, so Succeeded() speaks for the
      // latest one.
      succeeded_ = event.succeeded;
      break;
  }
}

JobEvents RecordingHost::Events() {
  // The sink holds a bare pointer to this host, which must outlive it.
  return [this](JobEvent event) { Record(event); };
}

std::optional<std::size_t> RecordingHost::UpdatingAtLine() const {
  std::lock_guard lock(mutex_);
  return updatingAtLine_;
}

RecordingHost::ImageRead RecordingHost::ImageReadEvent() const {
  std::lock_guard lock(mutex_);
  return imageRead_;
}

// Returned by value, here and in the other list getters, so the caller can walk the copy while the
// job adds more.
std::vector<std::string> RecordingHost::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}
std::size_t RecordingHost::LineCount() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}
std::string RecordingHost::Log() const {
  std::lock_guard lock(mutex_);
  std::string all;
  // Nothing is put between the lines; a break appears just where a line's text holds one.
  for (const auto& line : lines_) all += line;
  return all;
}
std::uint32_t RecordingHost::RangeMax() const {
  std::lock_guard lock(mutex_);
  return rangeMax_;
}
std::vector<std::uint32_t> RecordingHost::Positions() const {
  std::lock_guard lock(mutex_);
  return positions_;
}
std::vector<std::string> RecordingHost::Diagnoses() const {
  std::lock_guard lock(mutex_);
  return diagnoses_;
}
std::vector<std::string> RecordingHost::Reasons() const {
  std::lock_guard lock(mutex_);
  return reasons_;
}
std::vector<JobFailure> RecordingHost::Failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}
std::vector<std::string> RecordingHost::Warnings() const {
  std::lock_guard lock(mutex_);
  return warnings_;
}
std::vector<std::string> RecordingHost::Waits() const {
  std::lock_guard lock(mutex_);
  return waits_;
}
bool RecordingHost::Finished() const {
  std::lock_guard lock(mutex_);
  // Stays true after the first job. To wait for a later one, use FinishedCount().
  return finishedCount_ > 0;
}
int RecordingHost::FinishedCount() const {
  std::lock_guard lock(mutex_);
  return finishedCount_;
}
bool RecordingHost::Succeeded() const {
  std::lock_guard lock(mutex_);
  return succeeded_;
}

}  // namespace corvane::testing
