// The recording decorators: every call reaches the port or bus as it was
// made and returns what it returned, and the trace holds what crossed.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "tests/hid/hid_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_fake_bus.h"
#include "trace/recording_hid_bus.h"
#include "trace/recording_serial_port.h"
#include "trace/trace_file.h"

namespace corvane::testing {
namespace {

using trace::EventKind;
using trace::TraceEvent;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A port whose input the test sets: bytes waiting now, and bytes that come
// only while a read waits.
class ScriptedPort final : public SerialPort {
 public:
  // Taken from the front, so reads hand the bytes out in the order a test lists them.
  std::deque<std::uint8_t> waiting;
  // Moved into `waiting` as a whole by the first read that finds nothing there and has a limit
  // above zero. A read with limit 0 leaves these bytes where they are.
  std::deque<std::uint8_t> comesOnWait;
  // Applies to each write on its own, not to the total. The default is at least as large as any
  // span, so a write goes out whole unless a test lowers it.
  std::size_t writeTakes = SIZE_MAX;  // how much of a write goes out
  bool opens = true;
  Bytes wire;  // what went out
  // Opens, rate changes, discards and closes, in call order. Reads and writes are not listed here;
  // they show in their return values and in `wire`.
  std::vector<std::string> calls;

  Outcome<PortOpenFailure> Open(const std::string& path) override {
    calls.push_back("open " + path);
    if (opens) return {};
    PortOpenFailure failure;
    failure.kind = PortOpenFailure::Kind::Missing;
    failure.systemText = "No such file or directory";
    return Failed{failure};
  }
  bool SetBaudRate(std::int32_t rate) override {
    calls.push_back("rate " + std::to_string(rate));
    return true;
  }
  // Never sleeps or looks at the limit: a short write is reported at once through the returned
  // count.
  std::size_t Write(std::span<const std::uint8_t> data, std::chrono::milliseconds) override {
    const std::size_t sent = std::min(data.size(), writeTakes);
    wire.insert(wire.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(sent));
    return sent;
  }
  std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) override {
    // Both conditions matter: bytes already waiting satisfy the read without touching
    // `comesOnWait`, and a zero limit means the caller does not wait at all.
    if (waiting.empty() && limit.count() > 0) {
      waiting.insert(waiting.end(), comesOnWait.begin(), comesOnWait.end());
      comesOnWait.clear();
    }
    const std::size_t got = std::min(buffer.size(), waiting.size());
    for (std::size_t i = 0; i < got; ++i) {
      buffer[i] = waiting.front();
      waiting.pop_front();
    }
    return got;
  }
  void DiscardInput() override {
    calls.push_back("discard");
    waiting.clear();
  }
  void Close() override { calls.push_back("close"); }
};

// Fields that `fill` leaves alone keep their TraceEvent defaults, so comparing against the result
// also catches a recorder that sets a field the test did not name.
TraceEvent Expected(EventKind kind, const std::function<void(TraceEvent&)>& fill) {
  TraceEvent event;
  event.kind = kind;
  fill(event);
  return event;
}

// The times are the recorder's; the rest is compared.
std::vector<TraceEvent> WithoutTimes(std::vector<TraceEvent> events) {
  // Both values depend on how fast the run went; zeroing them lets whole events be compared with
  // ==.
  for (TraceEvent& event : events) event.t = event.took = 0;
  return events;
}

// A trace that cannot be read fails the test here without ending it, so callers check the number
// of events before they index into the result.
std::vector<TraceEvent> EventsOf(const std::string& path) {
  trace::Trace read;
  std::string error;
  EXPECT_TRUE(trace::ReadTrace(path, read, error)) << error;
  return WithoutTimes(read.events);
}

// Shared by the serial and the HID tests alike. EventsOf returns only the events, so nothing in
// these comparisons depends on the header's link or rate.
const trace::TraceHeader kHeader{"corvane-flash", "1.1.1", "serial", "application", "COM1", "115200"};

// Runs one list of steps twice, on a bare port and on a recorded one, and requires equal results,
// equal bytes out and equal calls. The steps share the port's state, so their order matters: the
// '!' set in one step is read in the next.
TEST(RecordingSerialPort, PassesEveryCallThroughAndFilesWhatCrossed) {
  // Each step sets the port's input and makes one call; its result, as text.
  using Step = std::function<std::string(SerialPort&, ScriptedPort&)>;
  // The buffer starts as 0xEE and is put into the result whole, so a difference beyond the
  // returned count shows too. Reading one waiting 0x55 with size 4 gives a count of 1 and the hex
  // of 55 EE EE EE.
  const auto read = [](std::size_t size, int limitMs) {
    return [=](SerialPort& port, ScriptedPort&) {
      Bytes buffer(size, 0xEE);
      const std::size_t got = port.Read(buffer, std::chrono::milliseconds(limitMs));
      return std::to_string(got) + ":" + trace::HexOf(buffer);
    };
  };
  const std::vector<Step> steps = {
      [](SerialPort& port, ScriptedPort&) { return std::to_string(port.Open("/dev/pts/9").ok()); },
      [](SerialPort& port, ScriptedPort&) { return std::to_string(port.SetBaudRate(115200)); },
      [](SerialPort& port, ScriptedPort& script) {
        // Two of the four bytes go out, so the trace must hold {1, 2} as the bytes and 4 as the
        // number asked for.
        script.writeTakes = 2;
        return std::to_string(port.Write(Bytes{1, 2, 3, 4}, 2400ms));
      },
      [&](SerialPort& port, ScriptedPort& script) {
        script.waiting = {'V', 'X'};
        script.comesOnWait = {'!'};  // not taken: something was waiting
        return read(30, 8000)(port, script);
      },
      read(1, 2100),  // waits, and the '!' comes
      read(1, 2100),  // waits, and nothing comes
      [](SerialPort& port, ScriptedPort& script) {
        // The count returned is 0 in both runs. The trace still has to name G, G and N, which the
        // discard itself does not return, so the recorder must get hold of them before they are
        // gone.
        script.waiting = {'G', 'G', 'N'};
        port.DiscardInput();
        return std::to_string(script.waiting.size());
      },
      [&](SerialPort& port, ScriptedPort& script) {
        script.waiting = {0x55};
        return read(4, 0)(port, script);
      },
      [](SerialPort& port, ScriptedPort&) {
        port.Close();
        return std::string();
      },
  };

  ScriptedPort bare;
  std::vector<std::string> bareResults;
  // Without a decorator the port that is called and the port that is scripted are one object.
  for (const Step& step : steps) bareResults.push_back(step(bare, bare));

  TempFolder folder;
  std::string error;
  const auto recorder = trace::TraceRecorder::Create(folder.File("run.trace"), kHeader, error);
  ASSERT_TRUE(recorder) << error;
  auto inner = std::make_unique<ScriptedPort>();
  // Taken before the move: the unique_ptr changes hands but the object stays in place, so the test
  // can go on scripting it behind the decorator.
  ScriptedPort& scripted = *inner;
  const auto port = trace::RecordSerialPort(std::move(inner), recorder);
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i](*port, scripted), bareResults[i]) << "step " << i;
  EXPECT_EQ(scripted.wire, bare.wire);
  // Also fails if the decorator makes an open, rate, discard or close of its own.
  EXPECT_EQ(scripted.calls, bare.calls);
  ASSERT_TRUE(recorder->Finish(error)) << error;

  // Nine steps give ten events, the last being the End. `waited` is false for the 8000 ms read
  // because 'V' and 'X' were there already, and true for both 2100 ms reads, whether or not a byte
  // came.
  const std::vector<TraceEvent> expected = {
      Expected(EventKind::Open, [](auto& e) { e.path = "/dev/pts/9"; }),
      Expected(EventKind::Baud, [](auto& e) { e.rate = 115200; }),
      Expected(EventKind::Write, [](auto& e) { e.bytes = {1, 2}; e.asked = 4; }),
      Expected(EventKind::Read, [](auto& e) { e.bytes = {'V', 'X'}; e.asked = 30; e.limitMs = 8000; }),
      Expected(EventKind::Read, [](auto& e) { e.bytes = {'!'}; e.asked = 1; e.limitMs = 2100; e.waited = true; }),
      Expected(EventKind::Read, [](auto& e) { e.asked = 1; e.limitMs = 2100; e.waited = true; }),
      Expected(EventKind::Discard, [](auto& e) { e.bytes = {'G', 'G', 'N'}; }),
      Expected(EventKind::Read, [](auto& e) { e.bytes = {0x55}; e.asked = 4; e.limitMs = 0; }),
      Expected(EventKind::Close, [](auto&) {}),
      Expected(EventKind::End, [](auto&) {}),
  };
  const std::vector<TraceEvent> events = EventsOf(folder.File("run.trace"));
  // Has to stop the test on a mismatch, since the loop below indexes both vectors by the same
  // position.
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(events[i] == expected[i]) << "event " << i + 1 << " (" << trace::KindName(expected[i].kind) << ")";
}

TEST(RecordingSerialPort, AnOpenThatFailsIsFiledWithTheSystemsWords) {
  TempFolder folder;
  std::string error;
  const auto recorder = trace::TraceRecorder::Create(folder.File("run.trace"), kHeader, error);
  ASSERT_TRUE(recorder) << error;
  auto inner = std::make_unique<ScriptedPort>();
  // Set while the test still owns the port; after the move below `inner` is null.
  inner->opens = false;
  const auto port = trace::RecordSerialPort(std::move(inner), recorder);
  const Outcome<PortOpenFailure> opened = port->Open("/dev/ttyS7");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.failure().kind, PortOpenFailure::Kind::Missing);
  EXPECT_EQ(opened.failure().systemText, "No such file or directory");
  ASSERT_TRUE(recorder->Finish(error)) << error;
  const std::vector<TraceEvent> events = EventsOf(folder.File("run.trace"));
  // The failed open is filed like any other call, and no close follows it because the test makes
  // none.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0] == Expected(EventKind::Open, [](auto& e) {
                e.path = "/dev/ttyS7";
                e.ok = false;
                e.error = "No such file or directory";
              }));
}

TEST(RecordingHidBus, PassesEveryCallThroughAndFilesWhatCrossed) {
  const std::string path = "/dev/hidraw3";
  // Shared, so the test can send reports and unplug on the same bus that the recording wrapper
  // calls.
  auto fake = std::make_shared<testing::FakeHidBus>();
  // Added rather than plugged, so no arrival is announced and the removal further down is the only
  // change to take.
  fake->AddInterface({path, kTarget, {}});
  TempFolder folder;
  std::string error;
  const auto recorder = trace::TraceRecorder::Create(folder.File("run.trace"), kHeader, error);
  ASSERT_TRUE(recorder) << error;
  const auto bus = trace::RecordHidBus(fake, recorder);

  EXPECT_EQ(bus->Enumerate(), std::vector<std::string>{path});
  EXPECT_EQ(bus->ReadAttributes(path), kTarget);
  // The trace numbers channels in the order they are opened: the reader becomes 1 and the writer
  // 2, which the expected events rely on.
  auto reader = bus->Open(path, HidAccess::Read);
  auto writer = bus->Open(path, HidAccess::Write);
  ASSERT_TRUE(reader && writer);
  Bytes report(34, 0);
  report[1] = '1';
  EXPECT_TRUE(writer->Write(report, 1s));
  EXPECT_EQ(fake->Written(), std::vector<Bytes>{report});
  const Bytes reply = InputReport('2');
  // Must come after the reader is open, because the fake delivers a report only to channels open
  // for reading at that time.
  fake->SendInputReport(path, reply);
  Bytes buffer(64);
  const HidReadResult got = reader->Read(buffer);
  EXPECT_EQ(got.outcome, HidReadResult::Outcome::Report);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.count)), reply);
  EXPECT_EQ(reader->Attributes(), kTarget);
  // Done on the fake directly, so the recorder does not see the call. It breaks the reader, making
  // the next read fail instead of waiting, and the Removal is filed only when TakeChanges collects
  // it, after that failed read.
  fake->Unplug(path);
  EXPECT_EQ(reader->Read(buffer).outcome, HidReadResult::Outcome::Failed);
  const std::vector<HidDeviceChange> changes = bus->TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].event, HidDeviceEvent::Removal);
  // Releasing a channel is what files its Close. Both go before Finish, reader first, so the trace
  // ends with Close 1, Close 2 and End.
  reader.reset();
  writer.reset();
  ASSERT_TRUE(recorder->Finish(error)) << error;

  const std::vector<TraceEvent> expected = {
      Expected(EventKind::Enumerate, [&](auto& e) { e.paths = {path}; }),
      Expected(EventKind::Probe, [&](auto& e) { e.path = path; e.attributes = kTarget; }),
      Expected(EventKind::Open, [&](auto& e) { e.channel = 1; e.path = path; }),
      Expected(EventKind::Open, [&](auto& e) { e.channel = 2; e.path = path; e.access = HidAccess::Write; }),
      Expected(EventKind::Write, [&](auto& e) { e.channel = 2; e.bytes = report; }),
      Expected(EventKind::Read, [&](auto& e) { e.channel = 1; e.bytes = reply; e.size = reply.size(); }),
      Expected(EventKind::Attributes, [&](auto& e) { e.channel = 1; e.attributes = kTarget; }),
      Expected(EventKind::Read, [&](auto& e) { e.channel = 1; e.outcome = trace::ReadOutcome::Failed; }),
      Expected(EventKind::Removal, [&](auto& e) { e.path = path; }),
      Expected(EventKind::Close, [&](auto& e) { e.channel = 1; }),
      Expected(EventKind::Close, [&](auto& e) { e.channel = 2; }),
      Expected(EventKind::End, [](auto&) {}),
  };
  const std::vector<TraceEvent> events = EventsOf(folder.File("run.trace"));
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(events[i] == expected[i]) << "event " << i + 1 << " (" << trace::KindName(expected[i].kind) << ")";
}

}  // namespace
}  // namespace corvane::testing
