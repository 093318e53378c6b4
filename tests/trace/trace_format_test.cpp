// The trace file: what the recorder writes reads back the same, in the order
// of the events' places, and a file that is not a well-formed trace is
// refused with its line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <numeric>
#include <thread>

#include <QJsonDocument>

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

// Puts each possible byte through the hex text once, 0 and those above 0x7f included.
std::vector<std::uint8_t> EveryByte() {
  std::vector<std::uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

// One of every kind, with each field a kind carries set away from its default.
std::vector<TraceEvent> OneOfEach() {
  constexpr HidAttributes kIdentity{0x8865, 0x8856, 0x0200};
  // One path ends in the lone byte 0xE9, which is not valid UTF-8 and must survive the trip
  // through JSON text. Numbers that differ from the bytes given are kept too: a write that sent 1
  // of 4 bytes asked, and a read whose size is 4000 with 2 bytes. The end event is not listed,
  // because Finish adds it.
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

// The values are matched to TraceHeader's fields by position, so a field put in among the first
// six would shift those after it. The device, image and start fields are not given and stay unset.
const trace::TraceHeader kHeader{"corvane-flash", "1.1.1", "serial", "bootloader", "COM1", "57600"};

TEST(TraceFormat, EveryEventKindReadsBackAsRecorded) {
  TempFolder folder;
  const std::string path = folder.File("run.trace");
  std::string error;
  const auto recorder = trace::TraceRecorder::Create(path, kHeader, error);
  ASSERT_TRUE(recorder) << error;
  const std::vector<TraceEvent> events = OneOfEach();
  // Called without a place, Record takes the next one itself, so the events are filed in the order
  // of this loop.
  for (const TraceEvent& event : events) recorder->Record(event);
  // Finish has to come before the read: it adds the end event, which makes complete true and the
  // count below one higher than what was recorded here.
  ASSERT_TRUE(recorder->Finish(error)) << error;

  trace::Trace read;
  ASSERT_TRUE(trace::ReadTrace(path, read, error)) << error;
  EXPECT_EQ(read.header, kHeader);
  EXPECT_TRUE(read.complete);
  // The test stops here on a wrong count, since the loop indexes both lists.
  ASSERT_EQ(read.events.size(), events.size() + 1);
  for (std::size_t i = 0; i < events.size(); ++i)
    EXPECT_TRUE(read.events[i] == events[i]) << "event " << i + 1 << " (" << trace::KindName(events[i].kind) << ")";
  EXPECT_EQ(read.events.back().kind, EventKind::End);
}

// The header's later fields (device, image, start) read back as written; a
// header of the first traces, without them, still reads, with them empty; and
// keys a later program may add are passed over.
TEST(TraceFormat, HeaderFieldsReadBackAndOlderHeadersStillRead) {
  trace::TraceHeader full = kHeader;
  full.device = "/dev/ttyUSB\xE9";
  full.imageSize = 1000;
  full.imageSha256 = std::string(63, 'a') + "f";
  full.start = "2026-12-16T23:45:01.123+01:00";
  trace::TraceHeader usb{"corvane-flash", "1.1.1", "usb", "application", "", ""};
  usb.imageSize = 0;  // an empty image is still an image
  usb.imageSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const trace::TraceHeader headers[] = {kHeader, full, usb};
  // This goes through the JSON object only, with no file, so a failure here lies in encoding or
  // decoding the header.
  for (const trace::TraceHeader& header : headers) {
    SCOPED_TRACE(trace::JsonLine(trace::EncodeHeader(header)));
    trace::TraceHeader read;
    std::string error;
    ASSERT_TRUE(trace::DecodeHeader(trace::EncodeHeader(header), read, error)) << error;
    EXPECT_EQ(read, header);
  }
  // Recorded before the header had these fields: the first traces kept here.
  for (const char* name : {"serial-application", "usb-bootloader"}) {
    trace::Trace old;
    std::string error;
    ASSERT_TRUE(trace::ReadTrace(std::string(CORVANE_TRACES_DIR) + "/" + name + ".trace", old, error)) << error;
    // imageSize may have no value at all, which means the header had no such key. That differs
    // from a size of 0, which must read back as 0.
    EXPECT_FALSE(old.header.imageSize) << name;
    EXPECT_EQ(old.header.device, "") << name;
    EXPECT_EQ(old.header.start, "") << name;
    EXPECT_EQ(old.header.tool, "corvane-flash") << name;
  }
  // The size has to fit 32 bits without a sign: 4294967295 is read and one more is refused. A size
  // needs a hash with it, so a size alone is an error, and the hash must be 64 digits in lower
  // case. A key that is not known is no error.
  const struct {
    const char* fields;
    const char* error;  // nullptr: read
  } cases[] = {
      {R"("someLaterField":{"a":1})", nullptr},
      {R"("imageSize":4294967295,"imageSha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")", nullptr},
      {R"("imageSize":4294967296,"imageSha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")",
       "\"imageSize\" must be a whole number from 0 to 4294967295"},
      {R"("imageSize":10)", "\"imageSha256\" must be a text"},
      {R"("imageSize":10,"imageSha256":"E3B0")", "\"imageSha256\" must be 64 lowercase hex digits"},
      {R"("device":7)", "\"device\" must be a text"},
      {R"("start":false)", "\"start\" must be a text"},
  };
  for (const auto& c : cases) {
    // The fixed part ends in a comma and the case's fields close the object, so a case varies only
    // the later fields of a header that is otherwise good.
    const std::string line =
        R"({"format":"corvane-trace","version":1,"tool":"corvane-flash","toolVersion":"1.1.1","link":"serial","job":"application",)" +
        std::string(c.fields) + "}";
    SCOPED_TRACE(line);
    trace::TraceHeader read;
    std::string error;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    // Qt gives an empty object for text it cannot parse, so a slip in a case stops the test here
    // instead of passing as a refused header.
    ASSERT_FALSE(object.isEmpty());
    EXPECT_EQ(trace::DecodeHeader(object, read, error), c.error == nullptr) << error;
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
}

// A write takes its place before the device can answer; its answer, read on
// another thread, may be filed first, and must still come after it.
TEST(TraceRecorder, FilesEventsInTheOrderOfTheirPlaces) {
  TempFolder folder;
  const std::string path = folder.File("run.trace");
  std::string error;
  const auto recorder = trace::TraceRecorder::Create(path, kHeader, error);
  ASSERT_TRUE(recorder) << error;
  // The place is taken first and used last. This plays the awkward order of two threads in a
  // single one, so the test does not depend on timing.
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
      {{header, R"({"event":"close","t":1.5})"}, "line 2: \"t\" must be a whole number", false},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    const std::string path = folder.File("case.trace");
    {
      // The block around the stream closes it before the file is read; otherwise lines could still
      // sit in its buffer. Truncating lets the cases share one path.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      for (const std::string& line : c.lines) out << line << "\n";
    }
    trace::Trace read;
    std::string error;
    const bool ok = trace::ReadTrace(path, read, error);
    // One case has no lines, and back() on an empty vector is undefined.
    const std::string shown = c.lines.empty() ? "(empty)" : c.lines.back();
    EXPECT_EQ(ok, c.error == nullptr) << shown << ": " << error;
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(read.complete, c.complete) << shown;
    }
  }
}

// The stream closes on return, so a ReadTrace that follows sees the whole file.
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
}

// Serial events, which have no channel, are put under this usb header too, and those within bounds
// must still be read.
const std::string kUsbHeader =
    R"({"format":"corvane-trace","version":1,"tool":"corvane-flash","toolVersion":"1.1.1","link":"usb","job":"application"})";

// A trace comes from outside: every size, time and count is bounded by what a
// real recording holds, and one beyond is refused with its line (before any of
// it is trusted with memory, a wait or arithmetic). The bound itself is read.
TEST(TraceFile, RefusesNumbersBeyondWhatARecordingHolds) {
  // The limit is 24 hours in microseconds, 86400000000. With the value one higher it tests the
  // last time that is read and the first that is refused.
  const std::string day = std::to_string(trace::kLongestTimeUs);
  const std::string dayAndOne = std::to_string(trace::kLongestTimeUs + 1);
  const std::string report = std::to_string(trace::kLargestReport);
  // The hex is 2 bytes whatever the size says: the size is a number of its own in the line, so it
  // needs its own bound.
  const auto usbRead = [](const std::string& fields) {
    return R"({"event":"read","channel":1,"hex":"0035","took":5,)" + fields + "}";
  };
  const auto serialRead = [](const std::string& fields) {
    return R"({"event":"read","hex":"47","waited":true,)" + fields + "}";
  };
  // Two digits make a byte, so this is 65535 bytes in 131070 digits. The refused case adds 00 to
  // make 65536.
  const std::string reportHex(2 * trace::kLargestReport, '0');
  // Some values are far out: 1e300 fits no 64-bit integer, and a t and a took of
  // 9000000000000000000 each fit a signed one while their sum does not, so t has to be refused
  // before the two are added. The limit field counts milliseconds, where 86400000 is the same 24
  // hours that t and took give in microseconds.
  const struct {
    std::string line;
    const char* error;  // nullptr: read
  } cases[] = {
      {usbRead(R"("t":1,"size":)" + report), nullptr},
      {usbRead(R"("t":1,"size":)" + std::to_string(trace::kLargestReport + 1)), "\"size\" must be a whole number from 0 to 65535"},
      {usbRead(R"("t":1,"size":4000000000000)"), "\"size\" must be a whole number from 0 to 65535"},
      {usbRead(R"("t":1,"size":2000000000)"), "\"size\" must be a whole number from 0 to 65535"},
      {usbRead(R"("t":)" + day), nullptr},
      {usbRead(R"("t":)" + dayAndOne), "\"t\" must be a whole number from 0 to 86400000000"},
      {usbRead(R"("t":1000000000000)"), "\"t\" must be a whole number from 0 to 86400000000"},
      {usbRead(R"("t":1e300)"), "\"t\" must be a whole number from 0"},
      {R"({"event":"write","t":9000000000000000000,"took":9000000000000000000,"hex":"30"})", "\"t\" must be"},
      {R"({"event":"write","t":1,"took":)" + dayAndOne + R"(,"hex":"30"})", "\"took\" must be a whole number from 0"},
      {R"({"event":"close","t":1,"channel":10000000000})", "\"channel\" must be a whole number from 0 to 2147483647"},
      {R"({"event":"baud","t":1,"rate":4000000,"ok":true})", nullptr},
      {R"({"event":"baud","t":1,"rate":4000001,"ok":true})", "\"rate\" must be a whole number from 0 to 4000000"},
      {R"({"event":"baud","t":1,"rate":1e10,"ok":true})", "\"rate\" must be"},
      {serialRead(R"("t":1,"took":1,"want":1,"limit":86400000)"), nullptr},
      {serialRead(R"("t":1,"took":1,"want":1,"limit":86400001)"), "\"limit\" must be a whole number from 0 to 86400000"},
      {serialRead(R"("t":1,"took":1,"want":1e12,"limit":1)"), "\"want\" must be a whole number from 0 to 1048576"},
      {R"({"event":"write","t":1,"took":1,"hex":"30","asked":1e12})", "\"asked\" must be a whole number from 0"},
      {R"({"event":"write","channel":2,"t":1,"took":1,"ok":true,"hex":")" + reportHex + R"("})", nullptr},
      {R"({"event":"write","channel":2,"t":1,"took":1,"ok":true,"hex":")" + reportHex + R"(00"})",
       "\"hex\" must be at most 65535 bytes"},
  };
  TempFolder folder;
  const std::string path = folder.File("case.trace");
  for (const auto& c : cases) {
    WriteLines(path, {kUsbHeader, c.line});
    trace::Trace read;
    std::string error;
    const bool ok = trace::ReadTrace(path, read, error);
    // The largest cases have over 131000 digits, so a failure shows only the beginning of the
    // line.
    const std::string shown = c.line.substr(0, 120);
    EXPECT_EQ(ok, c.error == nullptr) << shown << ": " << error;
    if (c.error) {
      EXPECT_NE(error.find(path + ": line 2: " + c.error), std::string::npos) << shown << ": " << error;
    }
  }
}

// A line may be as long as kLongestLine and no longer; a longer one is
// refused once that much of it is read, never read whole.
TEST(TraceFile, RefusesALineLongerThanARecordingWritesWithoutReadingItAll) {
  TempFolder folder;
  const std::string path = folder.File("long.trace");
  const std::string end = R"({"event":"end","t":9})";
  // JSON allows spaces after the object, so the padding brings the line to exactly kLongestLine
  // characters, its line end not counted, and it is still a valid end event. One more space makes
  // it too long.
  const std::string longest = end + std::string(trace::kLongestLine - end.size(), ' ');
  trace::Trace read;
  std::string error;
  WriteLines(path, {kUsbHeader, longest});
  EXPECT_TRUE(trace::ReadTrace(path, read, error)) << error;
  WriteLines(path, {kUsbHeader, longest + " "});
  EXPECT_FALSE(trace::ReadTrace(path, read, error));
  EXPECT_NE(error.find(path + ": line 2: longer than 1048576 bytes"), std::string::npos) << error;

  // A line of 16 MiB from a pipe: the writer is held up as soon as the reader
  // stops, so what it got rid of shows how much was read.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // By default SIGPIPE would end the whole test program. The setting holds for the process from
  // here on, not just for the writer.
  std::signal(SIGPIPE, SIG_IGN);  // the writer learns of the reader's end by EPIPE
  std::atomic<std::size_t> written{0};
  std::thread writer([&] {
    const std::string head = kUsbHeader + "\n" + R"({"event":"write","t":1,"took":1,"hex":")";
    const std::string digits(64 * 1024, '3');
    (void)!::write(fds[1], head.data(), head.size());
    // The bound ends the writer even if a reader took everything: 16 times the longest line is the
    // 16 MiB, and closing the pipe then gives the reader its end of file.
    while (written < 16 * trace::kLongestLine) {
      const ssize_t sent = ::write(fds[1], digits.data(), digits.size());
      // Once no read end is open the write returns -1, and that ends the loop.
      if (sent <= 0) break;
      // A write may take fewer bytes than it was offered, so the number it returns is what counts.
      written += static_cast<std::size_t>(sent);
    }
    ::close(fds[1]);
  });
  // ReadTrace takes a path, so the pipe is named through /dev/fd. The descriptor in fds[0] stays
  // open beside whatever ReadTrace opens, and has to be closed here as well.
  const std::string pipePath = "/dev/fd/" + std::to_string(fds[0]);
  const bool ok = trace::ReadTrace(pipePath, read, error);
  ::close(fds[0]);  // the writer's next write fails
  // The join must follow the close: a writer held up by a full pipe would otherwise wait for ever,
  // and this thread with it. After the join written no longer changes, so it can be checked.
  writer.join();
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find(": line 2: longer than 1048576 bytes"), std::string::npos) << error;
  // What the reader took in, its stream's buffer and the pipe's own.
  EXPECT_LT(written.load(), 2 * trace::kLongestLine);
}

}  // namespace
}  // namespace corvane::testing
