#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_bus.h"
#include "trace/trace_file.h"

namespace corvane::trace {

// One step of the device's side of a recorded exchange. Host steps wait for
// the host to do what the recording says it did (and are matched by their
// position in the exchange); device steps do what the device did, `due`
// after the host step before them.
struct ReplayStep {
  enum class Kind {
    HostOpens,      // serial: the host opens the port
    HostWrites,     // serial: these bytes, at `rate`; USB: one output report (without its id byte)
    HostCloses,     // serial: the host closes the port
    HostConnects,   // USB: the host's `count`th connection since the device appeared
    HostDisconnects,  // USB: the host has no more than `count` connections open
    DeviceSends,    // serial: these bytes; USB: one input report (without its id byte)
    DeviceLeaves,   // USB: the device goes away (its socket and connections)
    DeviceReturns,  // USB: it is back under the same path
  };
  Kind kind = Kind::HostWrites;
  std::size_t event = 0;  // the event it plays (from 1; line event + 1)
  std::vector<std::uint8_t> bytes;
  std::int32_t rate = 0;
  int count = 0;
  std::chrono::microseconds due{0};

  bool operator==(const ReplayStep&) const = default;
};

struct ReplayPlan {
  std::vector<ReplayStep> steps;
  // USB: the identity the device gave, and whether it was there when the
  // host started. (The recorded device paths name nothing here: the replay
  // names its device itself.)
  std::optional<HidAttributes> identity;
  bool presentAtStart = true;
};

// The device's side of `trace`. When the device's bytes went out is not
// recorded, only when the host read them; they are placed:
//  - when the read waited for them: at the read's end if it got all it asked
//    for, else (it ran to its time limit) halfway through the read;
//  - when they were waiting as the read began: with the device's previous
//    bytes if the host has not seen the line empty since, else halfway
//    between the last moment the host saw the line empty (or its own last
//    write) and the read's start.
// Bytes the host dropped unread are placed as bytes that were waiting. On
// USB each input report goes at the end of the read that took it.
ReplayPlan PlanReplay(const Trace& trace);

// "HostWrites" and so on, for messages.
const char* StepName(ReplayStep::Kind kind);

}  // namespace corvane::trace
