/*
 * Wraps a serial port so that each call goes to the real port and then into the trace as one
 * event. A method stamps the start with Begin, makes the call, copies the outcome into the event
 * and hands it to File, which adds the duration and passes it to the shared recorder under a place
 * number. Writes take that number before the call; the other calls take it once the port has
 * returned.
 */
#include "trace/recording_serial_port.h"

#include <array>

namespace corvane::trace {

namespace {

// No more than a driver's input queue holds: a line that streams noise cannot
// keep the read-out going; the port drops the rest unseen.
constexpr std::size_t kMostBytesReadOut = 64 * 1024;

class RecordingSerialPort final : public SerialPort {
 public:
  RecordingSerialPort(std::unique_ptr<SerialPort> port, std::shared_ptr<TraceRecorder> recorder)
      : port_(std::move(port)), recorder_(std::move(recorder)) {}

  Outcome<PortOpenFailure> Open(const std::string& devicePath) override {
    TraceEvent event = Begin(EventKind::Open);
    Outcome<PortOpenFailure> opened = port_->Open(devicePath);
    event.ok = opened.ok();
    event.path = devicePath;
    if (!opened) event.error = opened.failure().systemText;
    File(std::move(event));
    return opened;
  }

  bool SetBaudRate(std::int32_t rate) override {
    TraceEvent event = Begin(EventKind::Baud);
    event.ok = port_->SetBaudRate(rate);
    event.rate = rate;
    const bool ok = event.ok;
    File(std::move(event));
    return ok;
  }

  std::size_t Write(std::span<const std::uint8_t> data, std::chrono::milliseconds limit) override {
    // Taken before the bytes go out: an event that takes its place while this call is still
    // running then comes after the write, as an answer to it must.
    const std::uint64_t place = recorder_->TakePlace();
    TraceEvent event = Begin(EventKind::Write);
    const std::size_t sent = port_->Write(data, limit);
    // Keeps only what the port says it sent, while asked holds the full count: 10 bytes handed
    // over and 6 sent are filed as 6 bytes with asked 10.
    event.bytes.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(sent, data.size())));
    event.asked = data.size();
    File(std::move(event), place);
    return sent;
  }

  std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override {
    TraceEvent event = Begin(EventKind::Read);
    std::size_t got = port_->Read(buffer, std::chrono::milliseconds{0});
    if (got == 0 && limit.count() > 0 && !buffer.empty()) {
      event.waited = true;
      got = port_->Read(buffer, limit);
    }
    event.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    event.asked = buffer.size();
    event.limitMs = limit.count();
    File(std::move(event));
    return got;
  }

  void DiscardInput() override {
    TraceEvent event = Begin(EventKind::Discard);
    std::array<std::uint8_t, 256> scrap;
    // The bound is tested before each read of up to 256 bytes, so the event can pass it by at most
    // 255 bytes.
    while (event.bytes.size() < kMostBytesReadOut) {
      const std::size_t got = port_->Read(scrap, std::chrono::milliseconds{0});
      if (got == 0) break;
      event.bytes.insert(event.bytes.end(), scrap.begin(), scrap.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // Still needed after the read-out: it drops what arrived since the last read and what lay
    // beyond the bound.
    port_->DiscardInput();
    File(std::move(event));
  }

  void Close() override {
    TraceEvent event = Begin(EventKind::Close);
    port_->Close();
    File(std::move(event));
  }

 private:
  TraceEvent Begin(EventKind kind) const {
    TraceEvent event;
    event.kind = kind;
    event.t = recorder_->Now();
    return event;
  }
  void File(TraceEvent event) { File(std::move(event), recorder_->TakePlace()); }
  void File(TraceEvent event, std::uint64_t place) {
    // The duration ends here, so callers file right after the port returns; for a read it spans
    // both the immediate and the waiting attempt.
    event.took = recorder_->Now() - event.t;
    recorder_->Record(place, std::move(event));
  }

  std::unique_ptr<SerialPort> port_;
  std::shared_ptr<TraceRecorder> recorder_;
};

}  // namespace

std::unique_ptr<SerialPort> RecordSerialPort(std::unique_ptr<SerialPort> port, std::shared_ptr<TraceRecorder> recorder) {
  return std::make_unique<RecordingSerialPort>(std::move(port), std::move(recorder));
}

}  // namespace corvane::trace
