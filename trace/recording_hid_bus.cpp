/*
 * Wraps a HID bus so that calls still reach the inner bus and many are also filed as timed events
 * in a shared recorder. Opening a device wraps its channel as well, under a number that ties that
 * channel's events together. A recorded call usually begins an event, runs the inner call, copies
 * the result into the event and files it. Callers get the inner results unchanged.
 */
#include "trace/recording_hid_bus.h"

#include <algorithm>
#include <atomic>

namespace corvane::trace {

namespace {

// Taken before the inner call, so that `t` is its start; channel 0 is left for events of the bus
// itself, as Open numbers from 1.
TraceEvent Begin(const TraceRecorder& recorder, EventKind kind, int channel = 0) {
  TraceEvent event;
  event.kind = kind;
  event.t = recorder.Now();
  event.channel = channel;
  return event;
}

// `place` sets where the event belongs in the trace, apart from when it is filed: a write holding
// place 5 can be filed after the read that took place 6.
void File(TraceRecorder& recorder, TraceEvent event, std::uint64_t place) {
  event.took = recorder.Now() - event.t;
  recorder.Record(place, std::move(event));
}

// Takes the place on completion, so events filed this way are ordered by when their calls ended,
// not by when they began.
void File(TraceRecorder& recorder, TraceEvent event) { File(recorder, std::move(event), recorder.TakePlace()); }

class RecordingHidChannel final : public HidChannel {
 public:
  RecordingHidChannel(std::unique_ptr<HidChannel> channel, int number, std::shared_ptr<TraceRecorder> recorder)
      : channel_(std::move(channel)), number_(number), recorder_(std::move(recorder)) {}
  ~RecordingHidChannel() override {
    // The inner channel is destroyed before the Close event begins, so whatever its destructor
    // waits for comes before Close in time, and `took` does not include it.
    channel_.reset();
    File(*recorder_, Begin(*recorder_, EventKind::Close, number_));
  }

  bool Write(std::span<const std::uint8_t> report, std::chrono::milliseconds limit) override {
    // Placed before the report goes: its answer may be read (and filed, on
    // the listener's thread) before this call returns.
    const std::uint64_t place = recorder_->TakePlace();
    TraceEvent event = Begin(*recorder_, EventKind::Write, number_);
    event.ok = channel_->Write(report, limit);
    event.bytes.assign(report.begin(), report.end());
    // Kept aside because the event is moved away on the next line.
    const bool ok = event.ok;
    File(*recorder_, std::move(event), place);
    return ok;
  }

  HidReadResult Read(std::span<std::uint8_t> buffer) override {
    TraceEvent event = Begin(*recorder_, EventKind::Read, number_);
    const HidReadResult result = channel_->Read(buffer);
    switch (result.outcome) {
      case HidReadResult::Outcome::Report:
        event.outcome = ReadOutcome::Report;
        // The count may exceed the buffer, so the copy is bounded: a count of 40 with a 32-byte
        // buffer stores 32 bytes, while `size` still records 40.
        event.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(result.count, buffer.size())));
        event.size = result.count;
        break;
      case HidReadResult::Outcome::Cancelled:
        event.outcome = ReadOutcome::Cancelled;
        break;
      case HidReadResult::Outcome::Failed:
        event.outcome = ReadOutcome::Failed;
        break;
    }
    File(*recorder_, std::move(event));
    return result;
  }

  // Not filed itself; it shows in the trace when a read returns Cancelled.
  void Cancel() override { channel_->Cancel(); }

  std::optional<HidAttributes> Attributes() override {
    TraceEvent event = Begin(*recorder_, EventKind::Attributes, number_);
    const std::optional<HidAttributes> attributes = channel_->Attributes();
    event.ok = attributes.has_value();
    event.attributes = attributes;
    File(*recorder_, std::move(event));
    return attributes;
  }

  bool Gone() const override { return channel_->Gone(); }

 private:
  std::unique_ptr<HidChannel> channel_;
  const int number_;
  // Shared with the bus, so a channel that outlives it can still file its Close.
  std::shared_ptr<TraceRecorder> recorder_;
};

class RecordingHidBus final : public HidBus {
 public:
  RecordingHidBus(std::shared_ptr<HidBus> bus, std::shared_ptr<TraceRecorder> recorder)
      : bus_(std::move(bus)), recorder_(std::move(recorder)) {}

  std::vector<std::string> Enumerate() override {
    TraceEvent event = Begin(*recorder_, EventKind::Enumerate);
    std::vector<std::string> paths = bus_->Enumerate();
    event.paths = paths;
    File(*recorder_, std::move(event));
    return paths;
  }

  std::vector<std::string> Skipped() override { return bus_->Skipped(); }

  // Asks by path without an open channel, so it is filed as Probe on channel 0, unlike the
  // channel's own Attributes.
  std::optional<HidAttributes> ReadAttributes(const std::string& path) override {
    TraceEvent event = Begin(*recorder_, EventKind::Probe);
    const std::optional<HidAttributes> attributes = bus_->ReadAttributes(path);
    event.path = path;
    event.ok = attributes.has_value();
    event.attributes = attributes;
    File(*recorder_, std::move(event));
    return attributes;
  }

  std::unique_ptr<HidChannel> Open(const std::string& path, HidAccess access) override {
    // A failed open uses up a number too: if the first open fails, its event has 1 and the next
    // channel gets 2. The counter is atomic, so opens on different threads get different numbers.
    const int number = ++channels_;
    TraceEvent event = Begin(*recorder_, EventKind::Open, number);
    std::unique_ptr<HidChannel> channel = bus_->Open(path, access);
    event.path = path;
    event.access = access;
    event.ok = channel != nullptr;
    File(*recorder_, std::move(event));
    if (!channel) return nullptr;
    return std::make_unique<RecordingHidChannel>(std::move(channel), number, recorder_);
  }

  int ChangeDescriptor() override { return bus_->ChangeDescriptor(); }

  // One event is filed per change, in the order the bus gave them. Their times are when the
  // changes were taken, not when the device came or went.
  std::vector<HidDeviceChange> TakeChanges() override {
    std::vector<HidDeviceChange> changes = bus_->TakeChanges();
    for (const HidDeviceChange& change : changes) {
      TraceEvent event =
          Begin(*recorder_, change.event == HidDeviceEvent::Arrival ? EventKind::Arrival : EventKind::Removal);
      event.path = change.path;
      File(*recorder_, std::move(event));
    }
    return changes;
  }

 private:
  std::shared_ptr<HidBus> bus_;
  std::shared_ptr<TraceRecorder> recorder_;
  std::atomic<int> channels_{0};
};

}  // namespace

std::shared_ptr<HidBus> RecordHidBus(std::shared_ptr<HidBus> bus, std::shared_ptr<TraceRecorder> recorder) {
  return std::make_shared<RecordingHidBus>(std::move(bus), std::move(recorder));
}

}  // namespace corvane::trace
