#include "tests/support/recording_host.h"

namespace corvane::testing {

RecordingHost::RecordingHost(std::string imagePath, std::string portName, std::string baudRate)
    : imagePath_(std::move(imagePath)), portName_(std::move(portName)), baudRate_(std::move(baudRate)) {}

void RecordingHost::AppendLog(const std::string& text) {
  std::lock_guard lock(mutex_);
  lines_.push_back(text);
}
std::string RecordingHost::GetImagePathText() {
  std::lock_guard lock(mutex_);
  return imagePath_;
}
std::string RecordingHost::GetPortName() {
  std::lock_guard lock(mutex_);
  return portName_;
}
std::string RecordingHost::GetBaudRate() {
  std::lock_guard lock(mutex_);
  return baudRate_;
}
void RecordingHost::SetProgressRange(std::uint32_t max) {
  std::lock_guard lock(mutex_);
  rangeMax_ = max;
}
void RecordingHost::SetProgressPos(std::uint32_t pos) {
  std::lock_guard lock(mutex_);
  positions_.push_back(pos);
}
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

}  // namespace corvane::testing
