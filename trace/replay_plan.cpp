/*
 * Turns a recorded trace into the ordered steps by which a replay plays the device. PlanReplay
 * picks the serial or the USB walk by the header's link; each goes through the events once and
 * hands its steps to a Planner, which appends them and turns recorded times into delays. A host
 * step sets the anchor that the device steps after it are timed from, so steps have to be added in
 * event order. Failed opens and empty writes give no step.
 */
#include "trace/replay_plan.h"

#include <algorithm>
#include <set>

namespace corvane::trace {

namespace {

using std::chrono::microseconds;

// The port opens at this rate (SerialPort::Open).
constexpr std::int32_t kOpeningRate = 9600;

// Builds the steps in order, keeping the recorded time of the host step each
// device step is timed from.
class Planner {
 public:
  explicit Planner(ReplayPlan& plan) : plan_(plan) {}

  void Host(ReplayStep step, std::int64_t doneAt) {
    plan_.steps.push_back(std::move(step));
    anchorAt_ = doneAt;
  }
  // Moves the time forward where needed, so that a device step is never due before its host step
  // or before an earlier device step. The delay counts from the host step, not from the previous
  // device step: with the anchor at 1000, the last device step at 1500 and at = 1200, the step
  // lands on 1500 and is due after 500.
  void Device(ReplayStep step, std::int64_t at) {
    at = std::max({at, anchorAt_, lastDeviceAt_});
    lastDeviceAt_ = at;
    step.due = microseconds(at - anchorAt_);
    plan_.steps.push_back(std::move(step));
  }
  std::int64_t AnchorAt() const { return anchorAt_; }
  std::int64_t LastDeviceAt() const { return lastDeviceAt_; }

 private:
  ReplayPlan& plan_;
  std::int64_t anchorAt_ = 0;
  std::int64_t lastDeviceAt_ = 0;
};

ReplayStep Step(ReplayStep::Kind kind, std::size_t index) {
  ReplayStep step;
  step.kind = kind;
  step.event = index + 1;
  return step;
}

void PlanSerial(const Trace& trace, ReplayPlan& plan) {
  Planner planner(plan);
  std::int32_t rate = kOpeningRate;
  // The last time the host found no more bytes waiting.
  std::int64_t sawEmptyAt = 0;
  for (std::size_t i = 0; i < trace.events.size(); ++i) {
    const TraceEvent& event = trace.events[i];
    const std::int64_t end = event.t + event.took;
    switch (event.kind) {
      case EventKind::Open:
        if (!event.ok) break;
        rate = kOpeningRate;
        planner.Host(Step(ReplayStep::Kind::HostOpens, i), end);
        break;
      case EventKind::Baud:
        // A rate change is no step of its own; it shows in the rate of the writes that follow. A
        // refused change leaves the old rate in force.
        if (event.ok) rate = event.rate;
        break;
      case EventKind::Write: {
        if (event.bytes.empty()) break;
        ReplayStep step = Step(ReplayStep::Kind::HostWrites, i);
        step.bytes = event.bytes;
        step.rate = rate;
        planner.Host(std::move(step), end);
        break;
      }
      case EventKind::Read:
      case EventKind::Discard: {
        if (!event.bytes.empty()) {
          std::int64_t at;
          if (event.kind == EventKind::Read && event.waited) {
            // A read for 64 bytes from 2000 to 3000 that brought 10 puts them at 2500; had it
            // brought all 64, they would go at 3000, when the last one completed it.
            at = event.bytes.size() == event.asked ? end : event.t + event.took / 2;
          } else {
            const std::int64_t since = std::max(sawEmptyAt, planner.AnchorAt());
            // With the line last seen empty at 4000, no later host step and a read beginning at
            // 6000, the bytes go at 5000. If the device already sent something at or after 4000,
            // they join it at that time instead.
            at = planner.LastDeviceAt() >= since ? planner.LastDeviceAt() : (since + event.t) / 2;
          }
          ReplayStep step = Step(ReplayStep::Kind::DeviceSends, i);
          step.bytes = event.bytes;
          planner.Device(std::move(step), at);
        }
        // Fewer bytes than asked for means the line ran dry by the end of the call. A full buffer
        // proves nothing, as more may be waiting.
        if (event.kind == EventKind::Discard || event.bytes.size() < event.asked) sawEmptyAt = end;
        break;
      }
      case EventKind::Close:
        planner.Host(Step(ReplayStep::Kind::HostCloses, i), end);
        break;
      default:
        break;
    }
  }
}

void PlanUsb(const Trace& trace, ReplayPlan& plan) {
  Planner planner(plan);
  bool present = true;
  bool presenceKnown = false;
  int connections = 0;
  std::set<int> openChannels;
  // The device's path as the host knew it: arrivals and removals of other
  // paths are not the device's.
  std::string devicePath;
  // A successful probe counts as a connection just as an opened channel does, and the first of
  // either fixes which path is the device's.
  const auto connect = [&](std::size_t i, const TraceEvent& event) {
    if (devicePath.empty()) devicePath = event.path;
    presenceKnown = true;
    ReplayStep step = Step(ReplayStep::Kind::HostConnects, i);
    step.count = ++connections;
    planner.Host(std::move(step), event.t + event.took);
  };
  // A failed read and a removal can both report the same departure; only the first makes a step,
  // until an arrival sets present again.
  const auto leave = [&](std::size_t i, std::int64_t at) {
    if (!present) return;
    present = false;
    planner.Device(Step(ReplayStep::Kind::DeviceLeaves, i), at);
  };
  for (std::size_t i = 0; i < trace.events.size(); ++i) {
    const TraceEvent& event = trace.events[i];
    switch (event.kind) {
      case EventKind::Probe:
      case EventKind::Attributes:
        // The first identity found is kept; later ones do not replace it.
        if (!plan.identity && event.attributes) plan.identity = event.attributes;
        if (event.kind == EventKind::Probe && event.ok) connect(i, event);
        break;
      case EventKind::Open:
        if (!event.ok) break;
        openChannels.insert(event.channel);
        connect(i, event);
        break;
      case EventKind::Close: {
        // A close of a channel with no recorded successful open, or a second close, is passed
        // over, so the count of open channels stays right.
        if (openChannels.erase(event.channel) == 0) break;
        ReplayStep step = Step(ReplayStep::Kind::HostDisconnects, i);
        step.count = static_cast<int>(openChannels.size());
        planner.Host(std::move(step), event.t);
        break;
      }
      case EventKind::Write: {
        if (!event.ok || event.bytes.empty()) break;
        ReplayStep step = Step(ReplayStep::Kind::HostWrites, i);
        step.bytes.assign(event.bytes.begin() + 1, event.bytes.end());
        planner.Host(std::move(step), event.t + event.took);
        break;
      }
      case EventKind::Read:
        if (event.outcome == ReadOutcome::Failed) {
          leave(i, event.t + event.took);
        } else if (event.outcome == ReadOutcome::Report && event.size > 0) {
          // The report as the device sent it: without the id byte, and as
          // long as it was, though only what fitted the buffer is known.
          ReplayStep step = Step(ReplayStep::Kind::DeviceSends, i);
          step.bytes.assign(event.bytes.begin() + (event.bytes.empty() ? 0 : 1), event.bytes.end());
          // With size 33 and only 9 bytes kept, this gives 8 known data bytes followed by 24
          // zeros, 32 in all.
          step.bytes.resize(event.size - 1);
          planner.Device(std::move(step), event.t + event.took);
        }
        break;
      case EventKind::Removal:
        if (event.path == devicePath) leave(i, event.t);
        break;
      case EventKind::Arrival:
        if (devicePath.empty()) devicePath = event.path;
        if (event.path != devicePath) break;
        // Nothing has connected yet, so this arrival is the first sign of the device. Clearing
        // present lets the code below add the step that brings it in.
        if (!presenceKnown) {
          // It was not there when the host started.
          plan.presentAtStart = false;
          presenceKnown = true;
          present = false;
        }
        if (present) break;
        present = true;
        // The connection count starts over with each appearance, so the next connect is number 1
        // again.
        connections = 0;
        planner.Device(Step(ReplayStep::Kind::DeviceReturns, i), event.t);
        break;
      default:
        break;
    }
  }
}

}  // namespace

ReplayPlan PlanReplay(const Trace& trace) {
  ReplayPlan plan;
  if (trace.header.link == "usb") {
    PlanUsb(trace, plan);
  } else {
    PlanSerial(trace, plan);
  }
  return plan;
}

// Gives a phrase to build a message from. The switch has no default, and the final return covers a
// value outside the enum.
const char* StepName(ReplayStep::Kind kind) {
  switch (kind) {
    case ReplayStep::Kind::HostOpens: return "the host opens the port";
    case ReplayStep::Kind::HostWrites: return "the host writes";
    case ReplayStep::Kind::HostCloses: return "the host closes the port";
    case ReplayStep::Kind::HostConnects: return "the host connects";
    case ReplayStep::Kind::HostDisconnects: return "the host disconnects";
    case ReplayStep::Kind::DeviceSends: return "the device sends";
    case ReplayStep::Kind::DeviceLeaves: return "the device goes away";
    case ReplayStep::Kind::DeviceReturns: return "the device comes back";
  }
  return "?";
}

}  // namespace corvane::trace
