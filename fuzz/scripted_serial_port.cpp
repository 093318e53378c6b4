#include "fuzz/scripted_serial_port.h"

#include <algorithm>

namespace corvane::fuzzing {

namespace {

constexpr std::uint8_t kLengthMask = 0x1F;
constexpr int kArrivalShift = 5;
constexpr std::uint8_t kArrivalMask = 0x3;
enum Arrival { kAtOnce = 0, kDuringRead = 1, kSplit = 2, kLineDies = 3 };

}  // namespace

class ScriptedSerialPort final : public SerialPort {
 public:
  explicit ScriptedSerialPort(DeviceScript& script) : script_(script) {}

  Outcome<PortOpenFailure> Open(const std::string&) override {
    if (script_.openFails) return Failed{PortOpenFailure{}};
    script_.portClosed = false;
    return {};
  }

  bool SetBaudRate(std::int32_t) override { return !script_.dead_; }

  std::size_t Write(std::span<const std::uint8_t> data, std::chrono::milliseconds) override {
    if (script_.dead_) return 0;
    script_.sent.push_back({{data.begin(), data.end()}, {}});
    script_.AnswerWrite();
    return script_.dead_ ? 0 : data.size();
  }

  std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override {
    const std::size_t count = buffer.size();
    if (script_.dead_) return 0;
    auto& waiting = script_.waiting_;
    // A read without a wait takes only what has arrived.
    if (waiting.empty() && limit.count() == 0) return 0;
    if (waiting.empty()) {
      // Nothing waiting: the read waits for `count` bytes or its limit.
      waiting.swap(script_.coming_);
      script_.elapsed += waiting.size() >= count ? limit / 2 : limit;
    }
    const std::size_t taken = std::min(count, waiting.size());
    std::copy_n(waiting.begin(), taken, buffer.begin());
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(taken));
    return taken;
  }

  // Whatever the device sent for earlier writes has arrived by now: it answers
  // within the read bound of the write it answers.
  void DiscardInput() override {
    script_.waiting_.clear();
    script_.coming_.clear();
  }

  void Close() override { script_.portClosed = true; }

 private:
  DeviceScript& script_;
};

std::unique_ptr<SerialPort> DeviceScript::MakePort() { return std::make_unique<ScriptedSerialPort>(*this); }

void DeviceScript::AnswerWrite() {
  // What was to come during a read that never happened has arrived by now
  // (after a write that no read follows, such as the baud code).
  waiting_.insert(waiting_.end(), coming_.begin(), coming_.end());
  coming_.clear();
  if (next_ >= size_) return;
  const std::uint8_t header = data_[next_++];
  const std::size_t length = std::min<std::size_t>(header & kLengthMask, size_ - next_);
  const std::uint8_t* bytes = data_ + next_;
  next_ += length;
  const std::size_t atOnce = [&]() -> std::size_t {
    switch ((header >> kArrivalShift) & kArrivalMask) {
      case kAtOnce: return length;
      case kDuringRead: return 0;
      case kSplit: return length / 2;
      default: dead_ = true; return 0;
    }
  }();
  if (dead_) return;
  sent.back().answer.assign(bytes, bytes + length);
  sent.back().answerAtOnce = atOnce;
  waiting_.insert(waiting_.end(), bytes, bytes + atOnce);
  coming_.assign(bytes + atOnce, bytes + length);
}

}  // namespace corvane::fuzzing
