// The device's side of a recording: which steps, from which events, and when
// the device's bytes go out after the host step before them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "trace/replay_plan.h"

namespace corvane::trace {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ReplayStep's namespace.
// With it a failed comparison shows the fields of each step instead of raw memory.
void PrintTo(const ReplayStep& step, std::ostream* out) {
  *out << "{" << StepName(step.kind) << ", event " << step.event << ", " << HexOf(step.bytes) << ", rate "
       << step.rate << ", count " << step.count << ", due " << step.due.count() << " us}";
}

}  // namespace corvane::trace

namespace corvane::testing {
namespace {

using trace::EventKind;
using trace::ReplayStep;
using trace::TraceEvent;
using Kind = ReplayStep::Kind;
using Bytes = std::vector<std::uint8_t>;

// The filler runs last, so it may overwrite what was set before it. It is called before this
// returns, so lambdas that capture their caller's parameters by reference are fine here.
TraceEvent Ev(EventKind kind, std::int64_t t, std::int64_t took, const std::function<void(TraceEvent&)>& fill = {}) {
  TraceEvent event;
  event.kind = kind;
  event.t = t;
  event.took = took;
  if (fill) fill(event);
  return event;
}

// A serial write of `bytes`.
TraceEvent Write(std::int64_t t, std::int64_t took, Bytes bytes) {
  return Ev(EventKind::Write, t, took, [&](auto& e) {
    e.bytes = bytes;
    e.asked = bytes.size();
  });
}

// A serial read for `want` bytes that got `bytes`; `waited`: nothing was
// waiting when it began.
TraceEvent Read(std::int64_t t, std::int64_t took, std::size_t want, Bytes bytes, bool waited) {
  // want goes to asked apart from the bytes: 1 asked and 1 got is a full read, 30 asked and 2 got
  // is one that ran to its limit, and the plan times the two differently.
  return Ev(EventKind::Read, t, took, [&](auto& e) {
    e.bytes = bytes;
    e.asked = want;
    e.waited = waited;
  });
}

ReplayStep Step(Kind kind, std::size_t event, Bytes bytes = {}, std::int64_t due = 0, std::int32_t rate = 0,
                int count = 0) {
  ReplayStep step;
  step.kind = kind;
  step.event = event;
  step.bytes = std::move(bytes);
  step.due = std::chrono::microseconds(due);
  step.rate = rate;
  step.count = count;
  return step;
}

// Event numbers in the expected steps count from 1 over events, those that make no step included,
// so they may have gaps.
struct PlanCase {
  const char* name;
  std::vector<TraceEvent> events;
  std::vector<ReplayStep> steps;
};

// A device step's due time counts in microseconds from the end of the host step before. The write
// at 100 that took 10 ends at 110, so a full read ending at 115 + 3000 = 3115 puts its byte at
// 3005. A read that ran to its limit from 200 to 5200 uses its middle, 2700, which is 2600 after a
// write ending at 100.
TEST(ReplayPlan, SerialBytesGoOutWhereTheHostSawThem) {
  const TraceEvent open = Ev(EventKind::Open, 0, 10, [](auto& e) { e.path = "/dev/pts/1"; });
  // The arrival of bytes that were already waiting is unknown, so the middle of the possible time
  // is taken: from 110 to 200110 that is 100000 after the write. An empty read moves the early
  // end: after one ending at 2100110, a 'G' read at 2100120 is put at 2100115, due 2100005. In the
  // burst case the middle, (1130 - 110) / 2 = 510, would come before the first byte's 1010, so the
  // later bytes are held at 1010 and the order is kept.
  const PlanCase cases[] = {
      {"a read that waited and got all it asked for: at its end",
       {open, Write(100, 10, {'1'}), Read(115, 3000, 1, {'2'}, true)},
       {Step(Kind::HostOpens, 1), Step(Kind::HostWrites, 2, {'1'}, 0, 9600), Step(Kind::DeviceSends, 3, {'2'}, 3005)}},
      {"a read that waited and ran to its limit: halfway through it",
       {open, Write(100, 0, {'0'}), Read(200, 5000, 30, {'V', 'X'}, true)},
       {Step(Kind::HostOpens, 1), Step(Kind::HostWrites, 2, {'0'}, 0, 9600), Step(Kind::DeviceSends, 3, {'V', 'X'}, 2600)}},
      {"bytes waiting as the read began: halfway between the host's write and the read",
       {open, Write(100, 10, {'0'}), Read(200110, 50, 30, {'V', 'X'}, false)},
       {Step(Kind::HostOpens, 1), Step(Kind::HostWrites, 2, {'0'}, 0, 9600),
        Step(Kind::DeviceSends, 3, {'V', 'X'}, 100000)}},
      {"noise and the 'G' behind it: one burst with the first byte",
       {open, Write(100, 10, {'F'}), Read(120, 1000, 1, {0x00}, true), Read(1130, 5, 1, {0xFF}, false),
        Read(1140, 5, 1, {'G'}, false)},
       {Step(Kind::HostOpens, 1), Step(Kind::HostWrites, 2, {'F'}, 0, 9600), Step(Kind::DeviceSends, 3, {0x00}, 1010),
        Step(Kind::DeviceSends, 4, {0xFF}, 1010), Step(Kind::DeviceSends, 5, {'G'}, 1010)}},
      {"a late 'G' after a read that found nothing: after that read",
       {open, Write(100, 10, {'F'}), Read(110, 2100000, 1, {}, true), Read(2100120, 10, 1, {'G'}, false)},
       {Step(Kind::HostOpens, 1), Step(Kind::HostWrites, 2, {'F'}, 0, 9600),
        Step(Kind::DeviceSends, 4, {'G'}, 2100005)}},
      {"bytes dropped unread: as bytes that were waiting",
       {open, Write(100, 10, {'F'}), Ev(EventKind::Discard, 2110, 5, [](auto& e) { e.bytes = {'G'}; })},
       {Step(Kind::HostOpens, 1), Step(Kind::HostWrites, 2, {'F'}, 0, 9600), Step(Kind::DeviceSends, 3, {'G'}, 1000)}},
      {"the line rate in force for each write; an open starts at 9600 again",
       {open, Write(100, 10, {'f'}), Ev(EventKind::Baud, 1000, 0, [](auto& e) { e.rate = 115200; }),
        Ev(EventKind::Baud, 1100, 0, [](auto& e) { e.rate = 230400; e.ok = false; }), Write(2000, 10, {'8'}),
        Ev(EventKind::Close, 3000, 0), open, Write(4000, 10, {'1'})},
       {Step(Kind::HostOpens, 1), Step(Kind::HostWrites, 2, {'f'}, 0, 9600),
        Step(Kind::HostWrites, 5, {'8'}, 0, 115200), Step(Kind::HostCloses, 6), Step(Kind::HostOpens, 7),
        Step(Kind::HostWrites, 8, {'1'}, 0, 9600)}},
      {"an open that failed and a write that sent nothing are no steps",
       {Ev(EventKind::Open, 0, 10, [](auto& e) { e.ok = false; }), Write(100, 10, {})},
       {}},
  };
  for (const PlanCase& c : cases) {
    trace::Trace recording;
    recording.header.link = "serial";
    recording.events = c.events;
    EXPECT_EQ(trace::PlanReplay(recording).steps, c.steps) << c.name;
  }
}

// A connection's count numbers it since the device came: the probe is 1, the opens 2 and 3, then 1
// and 2 again after the return. A disconnection's count is the channels still open, so closing
// channel 2 leaves 1; the probe holds no channel and is not in that number.
TEST(ReplayPlan, UsbReportsConnectionsAndTheDevicesComingsAndGoings) {
  const std::string path = "/tmp/bus/corvane-vx300";
  const HidAttributes identity{0x8865, 0x8856, 0x0200};
  const auto connection = [&](EventKind kind, std::int64_t t, int channel) {
    return Ev(kind, t, 10, [&](auto& e) {
      e.path = path;
      e.channel = channel;
      e.attributes = identity;
    });
  };
  const auto report = [](EventKind kind, std::int64_t t, std::int64_t took, int channel, Bytes bytes) {
    return Ev(kind, t, took, [&](auto& e) {
      e.channel = channel;
      // Taken before the move in the next statement, which would leave nothing to count.
      e.size = bytes.size();
      e.bytes = std::move(bytes);
    });
  };
  const auto change = [](EventKind kind, std::int64_t t, std::string where) {
    return Ev(kind, t, 0, [&](auto& e) { e.path = std::move(where); });
  };
  trace::Trace recording;
  recording.header.link = "usb";
  // The leading 0 of each report is left out of the planned bytes: {0, '1', 7} becomes {'1', 7}.
  recording.events = {
      connection(EventKind::Probe, 0, 0),                      // 1
      connection(EventKind::Open, 100, 1),                     // 2
      connection(EventKind::Open, 200, 2),                     // 3
      report(EventKind::Write, 1000, 40, 2, {0, '1', 7}),      // 4
      report(EventKind::Read, 900, 1140, 1, {0, '2', 0}),      // 5: at 2040, 1000 after the write
      report(EventKind::Write, 3000, 40, 2, {0, '5', 8}),      // 6
      report(EventKind::Read, 2000, 1000, 1, {0, '5'}),        // 7: before the write ended: at once
      Ev(EventKind::Read, 3100, 400, [](auto& e) {             // 8: the device gone, 460 after the write
        // The failed read tells the plan that the device went: 3100 + 400 = 3500 is 460 after the
        // write that ended at 3040. The removal that follows for the same path then adds no step.
        e.channel = 1;
        e.outcome = trace::ReadOutcome::Failed;
      }),
      change(EventKind::Removal, 3600, path),                  // 9: already gone
      change(EventKind::Removal, 3700, "/tmp/bus/.staging"),  // 10: not the device
      Ev(EventKind::Close, 3800, 0, [](auto& e) { e.channel = 2; }),  // 11
      Ev(EventKind::Close, 3900, 0, [](auto& e) { e.channel = 1; }),  // 12
      change(EventKind::Arrival, 203040, path),                // 13: 200 ms after the write
      connection(EventKind::Open, 203100, 3),                  // 14
      connection(EventKind::Open, 203200, 4),                  // 15
      report(EventKind::Read, 203300, 10, 3, {0, '5', 0, 0}),  // 16
      Ev(EventKind::Close, 204000, 0, [](auto& e) { e.channel = 4; }),  // 17
  };
  // A disconnection is a host step too, so the return at 203040 is due 199140 after the close at
  // 3900, not counted from the last write. The read ending at 203310 is 100 after the open that
  // ended at 203210. For event 7 the sum is 3000 - 3040 = -40, which is held at 0.
  const std::vector<ReplayStep> expected = {
      Step(Kind::HostConnects, 1, {}, 0, 0, 1),
      Step(Kind::HostConnects, 2, {}, 0, 0, 2),
      Step(Kind::HostConnects, 3, {}, 0, 0, 3),
      Step(Kind::HostWrites, 4, {'1', 7}),
      Step(Kind::DeviceSends, 5, {'2', 0}, 1000),
      Step(Kind::HostWrites, 6, {'5', 8}),
      Step(Kind::DeviceSends, 7, {'5'}, 0),
      Step(Kind::DeviceLeaves, 8, {}, 460),
      Step(Kind::HostDisconnects, 11, {}, 0, 0, 1),
      Step(Kind::HostDisconnects, 12, {}, 0, 0, 0),
      Step(Kind::DeviceReturns, 13, {}, 199140),
      Step(Kind::HostConnects, 14, {}, 0, 0, 1),
      Step(Kind::HostConnects, 15, {}, 0, 0, 2),
      Step(Kind::DeviceSends, 16, {'5', 0, 0}, 100),
      Step(Kind::HostDisconnects, 17, {}, 0, 0, 1),
  };
  const trace::ReplayPlan plan = trace::PlanReplay(recording);
  EXPECT_EQ(plan.steps, expected);
  EXPECT_EQ(plan.identity, identity);
  // The first event reaches the device with no arrival before it, so it must have been there from
  // the start.
  EXPECT_TRUE(plan.presentAtStart);
}

}  // namespace
}  // namespace corvane::testing
