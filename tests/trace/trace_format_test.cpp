// The trace file: what the recorder writes reads back the same, in the order
// of the events' places, and a file that is not a well-formed trace is
// refused with its line.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "tests/support/temp_folder.h"
#include "trace/trace_file.h"
#include "trace/trace_recorder.h"

namespace corvane::testing {
namespace {

using trace::EventKind;
using trace::TraceEvent;

TraceEvent Event(EventKind kind, std::int64_t t, const std::function<void(TraceEvent&)>& fill = {}) {
  TraceEvent event;
  event.kind = kind;
  event.t = t;
  if (fill) fill(event);
  return event;
}

std::vector<std::uint8_t> EveryByte() {
  std::vector<std::uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

// One of every kind, with each field a kind carries set away from its default.
std::vector<TraceEvent> OneOfEach() {
  constexpr HidAttributes kIdentity{0x8865, 0x8856, 0x0200};
  return {
      Event(EventKind::Open, 1, [](auto& e) { e.path = "/dev/pts/\xE9"; e.took = 800; }),
      Event(EventKind::Open, 2,
            [](auto& e) { e.path = "/dev/ttyS9"; e.ok = false; e.error = "No such file or directory"; e.took = 5; }),
      Event(EventKind::Baud, 3, [](auto& e) { e.rate = 115200; }),
      Event(EventKind::Write, 4, [](auto& e) { e.bytes = EveryByte(); e.asked = 256; e.took = 9; }),
      Event(EventKind::Write, 5, [](auto& e) { e.bytes = {0x31}; e.asked = 4; e.took = 2100000; }),
      Event(EventKind::Read, 6,
            [](auto& e) { e.bytes = {0x00, 0x1b, 0xff}; e.asked = 60; e.limitMs = 8000; e.waited = true; e.took = 7; }),
      Event(EventKind::Read, 7, [](auto& e) { e.asked = 1; e.limitMs = 0; }),
      Event(EventKind::Discard, 8, [](auto& e) { e.bytes = {0x47, 0x47}; e.took = 3; }),
      Event(EventKind::Close, 9),
      Event(EventKind::Enumerate, 10, [](auto& e) { e.paths = {"/dev/hidraw0", "/dev/hidraw1"}; }),
      Event(EventKind::Enumerate, 11),
      Event(EventKind::Probe, 12, [&](auto& e) { e.path = "/dev/hidraw1"; e.attributes = kIdentity; e.took = 40; }),
      Event(EventKind::Probe, 13, [](auto& e) { e.path = "/dev/hidraw0"; e.ok = false; }),
      Event(EventKind::Open, 14, [](auto& e) { e.channel = 1; e.path = "/dev/hidraw1"; e.access = HidAccess::Write; }),
      Event(EventKind::Attributes, 15, [&](auto& e) { e.channel = 1; e.attributes = kIdentity; }),
      Event(EventKind::Write, 16, [](auto& e) { e.channel = 2; e.bytes = {0, '5', 1, 2}; e.ok = false; e.took = 30; }),
      Event(EventKind::Read, 17, [](auto& e) { e.channel = 1; e.bytes = {0, '5', 0}; e.size = 3; e.took = 90; }),
      Event(EventKind::Read, 18, [](auto& e) { e.channel = 1; e.bytes = {0, '5'}; e.size = 4000; }),
      Event(EventKind::Read, 19, [](auto& e) { e.channel = 1; e.outcome = trace::ReadOutcome::Cancelled; }),
      Event(EventKind::Read, 20, [](auto& e) { e.channel = 3; e.outcome = trace::ReadOutcome::Failed; }),
      Event(EventKind::Close, 21, [](auto& e) { e.channel = 1; }),
      Event(EventKind::Removal, 22, [](auto& e) { e.path = "/dev/hidraw1"; }),
      Event(EventKind::Arrival, 23, [](auto& e) { e.path = "/dev/hidraw1"; }),
  };
}

const trace::TraceHeader kHeader{"corvane-flash", "1.1.1", "serial", "bootloader", "COM1", "57600"};

TEST(TraceFormat, EveryEventKindReadsBackAsRecorded) {
  TempFolder folder;
  const std::string path = folder.File("run.trace");
  std::string error;
  const auto recorder = trace::TraceRecorder::Create(path, kHeader, error);
  ASSERT_TRUE(recorder) << error;
  const std::vector<TraceEvent> events = OneOfEach();
  for (const TraceEvent& event : events) recorder->Record(event);
  ASSERT_TRUE(recorder->Finish(error)) << error;

  trace::Trace read;
  ASSERT_TRUE(trace::ReadTrace(path, read, error)) << error;
  EXPECT_EQ(read.header, kHeader);
  EXPECT_TRUE(read.complete);
  ASSERT_EQ(read.events.size(), events.size() + 1);
  for (std::size_t i = 0; i < events.size(); ++i)
    EXPECT_TRUE(read.events[i] == events[i]) << "event " << i + 1 << " (" << trace::KindName(events[i].kind) << ")";
  EXPECT_EQ(read.events.back().kind, EventKind::End);
}

// A write takes its place before the device can answer; its answer, read on
// another thread, may be filed first, and must still come after it.
TEST(TraceRecorder, FilesEventsInTheOrderOfTheirPlaces) {
  TempFolder folder;
  const std::string path = folder.File("run.trace");
  std::string error;
  const auto recorder = trace::TraceRecorder::Create(path, kHeader, error);
  ASSERT_TRUE(recorder) << error;
  const std::uint64_t writePlace = recorder->TakePlace();
  recorder->Record(Event(EventKind::Read, 20, [](auto& e) { e.bytes = {'2'}; e.asked = 1; }));
  recorder->Record(writePlace, Event(EventKind::Write, 10, [](auto& e) { e.bytes = {'1'}; e.asked = 1; }));
  ASSERT_TRUE(recorder->Finish(error)) << error;

  trace::Trace read;
  ASSERT_TRUE(trace::ReadTrace(path, read, error)) << error;
  ASSERT_EQ(read.events.size(), 3u);
  EXPECT_EQ(read.events[0].kind, EventKind::Write);
  EXPECT_EQ(read.events[1].kind, EventKind::Read);
}

TEST(TraceFile, RefusesWhatIsNotAWellFormedTraceAndNamesTheLine) {
  const std::string header =
      R"({"format":"corvane-trace","version":1,"tool":"corvane-flash","toolVersion":"1.1.1","link":"serial","job":"application"})";
  const std::string write = R"({"event":"write","t":5,"took":1,"hex":"30"})";
  const std::string end = R"({"event":"end","t":9})";
  const struct {
    std::vector<std::string> lines;
    const char* error;  // nullptr: read, with `complete`
    bool complete;
  } cases[] = {
      {{header, write, end}, nullptr, true},
      {{header, write}, nullptr, false},  // cut short: what is there is played
      {{}, "empty, not a trace", false},
      {{"{"}, "line 1: not JSON", false},
      {{R"({"format":"other","version":1})"}, "line 1: not a trace", false},
      {{R"({"format":"corvane-trace","version":2,"link":"serial"})"}, "line 1: trace format version 2", false},
      {{header, "[1,2]"}, "line 2: not a JSON object", false},
      {{header, write, R"({"event":"write","t":6,"took":1,"hex":"3g"})"}, "line 3: \"hex\" must be pairs of hex digits", false},
      {{header, R"({"event":"write","t":6,"took":1,"hex":"303"})"}, "line 2: \"hex\" must be pairs", false},
      {{header, R"({"event":"reboot","t":6})"}, "line 2: \"event\" must be one of the known names", false},
      {{header, R"({"event":"close"})"}, "line 2: \"t\" must be a whole number", false},
      {{header, R"({"event":"baud","t":-1,"rate":9600,"ok":true})"}, "line 2: \"t\" must be", false},
      {{header, R"({"event":"read","t":1,"took":1,"hex":"","want":1,"limit":0})"}, "line 2: \"waited\" must be true or false", false},
      {{header, end, write}, "line 3: an event after the end event", false},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const std::string path = folder.File("case.trace");
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (const std::string& line : c.lines) out << line << "\n";
    }
    trace::Trace read;
    std::string error;
    const bool ok = trace::ReadTrace(path, read, error);
    const std::string shown = c.lines.empty() ? "(empty)" : c.lines.back();
    EXPECT_EQ(ok, c.error == nullptr) << shown << ": " << error;
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(read.complete, c.complete) << shown;
    }
  }
}

}  // namespace
}  // namespace corvane::testing
