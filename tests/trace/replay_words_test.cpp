// What a replay says in the protocol's words: where a host departs from a
// recorded write ("block 1 differs at byte 37"), the hex cut around the first
// difference, and the story of a trace (corvane-devsim replay --summary),
// on the recorded traces under tests/traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tools/devsim/host_messages.h"
#include "tools/devsim/trace_summary.h"
#include "trace/replay_plan.h"

namespace corvane::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using trace::ReplayStep;

const std::string kTraces = CORVANE_TRACES_DIR;

// ASSERT macros need a function that returns nothing, so a trace that cannot be read is reported
// here and the caller still gets a recording.
trace::Trace ReadKept(const std::string& name) {
  trace::Trace recording;
  std::string error;
  EXPECT_TRUE(trace::ReadTrace(kTraces + "/" + name + ".trace", recording, error)) << error;
  return recording;
}

// The index of the `nth` (from 1) host write in the plan whose recorded bytes
// match `is`.
std::size_t NthWrite(const trace::ReplayPlan& plan, int nth, const std::function<bool(const Bytes&)>& is) {
  // --nth comes last in the condition, so only a write that passes both checks counts down. With
  // nth 3 the third match brings it to 0, and its index in the whole plan is returned.
  for (std::size_t i = 0; i < plan.steps.size(); ++i)
    if (plan.steps[i].kind == ReplayStep::Kind::HostWrites && is(plan.steps[i].bytes) && --nth == 0) return i;
  ADD_FAILURE() << "no such write";
  return 0;
}

// A serial write is known by its length or its exact bytes. These checks are put to the recorded
// bytes, not to the changed ones, so a case may alter or shorten a frame and still find it.
bool IsFrame(const Bytes& b) { return b.size() == 258; }
bool IsSizeWord(const Bytes& b) { return b.size() == 4; }
// The value is captured by copy because the lambda outlives this call. It must be the entire
// write, so a frame that begins with the same byte does not match.
auto IsByte(std::uint8_t value) {
  return [value](const Bytes& b) { return b == Bytes{value}; };
}
// Only the command in front is compared, whatever follows it. The plan has already dropped the
// report's leading 0, so the command stands at index 0.
auto IsReport(std::uint8_t command) {
  return [command](const Bytes& b) { return !b.empty() && b[0] == command; };
}

// XOR with a value other than 0 is sure to alter the byte, whatever was recorded: 0x00 becomes
// 0x5a. The position must lie inside the bytes. Working on a copy leaves the plan as it was.
Bytes Changed(Bytes bytes, std::size_t at) {
  bytes[at] ^= 0x5a;
  return bytes;
}

// Positions go in counted from 0 and come out in the words counted from 1: index 36 is byte 37.
// The block number is not the frame number once a frame was refused: there frames 2 and 3 are both
// block 2, so frame 4 is block 3.
TEST(ReplayWords, ASerialHostDepartureIsSaidInTheProtocolsWords) {
  // The size word travels low byte first: 00 28 00 00 is 0x2800 and the recorded 00 04 00 00 is
  // 0x400, so the first difference is at index 1. In the rate check case the bytes are the
  // recorded ones and only the rate, 4800 for 115200, departs.
  const struct {
    const char* name;
    const char* trace;
    std::function<bool(const Bytes&)> write;
    int nth;
    // What the host wrote instead, from the recorded bytes, at which rate
    // (0: the recorded one), and the first byte that departs.
    std::function<Bytes(const Bytes&)> received;
    std::int32_t rate;
    std::size_t at;
    const char* words;
  } cases[] = {
      {"a changed block byte", "serial-application", IsFrame, 1, [](const Bytes& b) { return Changed(b, 36); }, 0, 36,
       "block 1 differs at byte 37"},
      {"a changed last block", "serial-application", IsFrame, 4, [](const Bytes& b) { return Changed(b, 0); }, 0, 0,
       "block 4 differs at byte 1"},
      {"a changed CRC", "serial-application", IsFrame, 2, [](const Bytes& b) { return Changed(b, 257); }, 0, 257,
       "block 2 differs at byte 258 (its CRC)"},
      // The second frame was refused and sent again: the same block.
      {"a refused block sent again", "serial-refused-frame", IsFrame, 3, [](const Bytes& b) { return Changed(b, 9); },
       0, 9, "block 2 differs at byte 10"},
      {"the block after it", "serial-refused-frame", IsFrame, 4, [](const Bytes& b) { return Changed(b, 9); }, 0, 9,
       "block 3 differs at byte 10"},
      {"another rate", "serial-application", IsByte('f'), 1, [](const Bytes&) { return Bytes{'e'}; }, 0, 0,
       "rate 57600 asked, 115200 recorded"},
      {"another rate, boot loader", "serial-bootloader", IsByte('e'), 1, [](const Bytes&) { return Bytes{'f'}; }, 0, 0,
       "rate 115200 asked, 57600 recorded"},
      {"a rate the device does not know: the check at another rate", "serial-application", IsByte('8'), 1,
       [](const Bytes& b) { return b; }, 4800, 0, "the rate check '8' sent at 4800 baud, 115200 recorded"},
      {"a changed size word", "serial-application", IsSizeWord, 1,
       [](const Bytes&) { return Bytes{0x00, 0x28, 0x00, 0x00}; }, 0, 1, "size word 0x2800 for 0x400"},
      {"another command", "serial-bootloader", IsByte('0'), 1, [](const Bytes&) { return Bytes{'1'}; }, 0, 0,
       "hello '1' for the version request '0'"},
      {"a frame cut short", "serial-application", IsFrame, 1,
       [](const Bytes& b) { return Changed(Bytes(b.begin(), b.begin() + 3), 2); }, 0, 2, "block 1 differs at byte 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const trace::ReplayPlan plan = trace::PlanReplay(ReadKept(c.trace));
    const std::size_t index = NthWrite(plan, c.nth, c.write);
    const ReplayStep& step = plan.steps[index];
    // Where a case gives rate 0, the recorded step's own rate is passed, so that only the bytes
    // depart.
    EXPECT_EQ(devsim::SerialDepartureWords(plan, index, c.received(step.bytes), c.rate ? c.rate : step.rate, c.at),
              c.words);
  }
}

// A chunk report is the command and 32 data bytes, 33 in all, so index 5 is data byte 5 and no 1
// is added as on the serial side. In the hello report the command counts too, and index 20 becomes
// byte 21.
TEST(ReplayWords, AUsbHostDepartureIsSaidInTheProtocolsWords) {
  const struct {
    const char* name;
    const char* trace;
    std::uint8_t command;
    int nth;
    std::function<Bytes(const Bytes&)> received;
    const char* words;
  } cases[] = {
      {"a chunk differing", "usb-application", '5', 3, [](const Bytes& b) { return Changed(b, 5); },
       "chunk 3 differs at byte 5 of its 32"},
      {"the first chunk's first byte", "usb-application", '5', 1, [](const Bytes& b) { return Changed(b, 1); },
       "chunk 1 differs at byte 1 of its 32"},
      // Chunks are counted across the device going away and coming back.
      {"a chunk after the device came back", "usb-unplug-replug", '5', 6, [](const Bytes& b) { return Changed(b, 32); },
       "chunk 6 differs at byte 32 of its 32"},
      {"a changed size word", "usb-application", '6', 1,
       [](const Bytes& b) {
         // The size follows the command, low byte first: 00 29 in place of the recorded 00 04
         // gives 0x2900 for 0x400.
         Bytes other = b;
         other[1] = 0x00;
         other[2] = 0x29;
         return other;
       },
       "size word 0x2900 for 0x400"},
      {"another image kind", "usb-application", 'B', 1,
       [](const Bytes& b) {
         Bytes other = b;
         other[0] = 'A';
         return other;
       },
       "the boot loader image command 'A' for the application image command 'B'"},
      {"a byte hello does not use", "usb-application", '1', 1, [](const Bytes& b) { return Changed(b, 20); },
       "hello '1' differs at byte 21 (left there by an earlier report)"},
      {"a short report", "usb-bootloader", '5', 2, [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 20); },
       "a report of 20 bytes for chunk 2 (33 recorded)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const trace::ReplayPlan plan = trace::PlanReplay(ReadKept(c.trace));
    // nth counts only the reports with this command, so for '5' it is also the chunk number in
    // these cases.
    const std::size_t index = NthWrite(plan, c.nth, IsReport(c.command));
    EXPECT_EQ(devsim::UsbDepartureWords(plan, index, c.received(plan.steps[index].bytes)), c.words);
  }
}

// The cut keeps up to 8 bytes on either side of the difference, and 17 bytes or fewer are shown
// whole. For index 36 that is 28 to 44, named from 1 as bytes 29-45. Index 40 of 40 bytes, one
// past the end, is allowed: it stands for bytes that stop too early, and shows the last 8.
TEST(ReplayWords, HexIsCutToTheBytesAroundTheFirstDifference) {
  Bytes frame(258);
  // Each byte holds its own index, so the expected text can be read off. The cast wraps past 255,
  // which is why the last two bytes are 00 and 01.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
  const struct {
    Bytes bytes;
    std::size_t at;
    std::string shown;
  } cases[] = {
      {{0x66}, 0, "66"},
      {{0x00, 0x04, 0x00, 0x00}, 1, "00040000"},
      {Bytes(17, 0xab), 16, trace::HexOf(Bytes(17, 0xab))},  // short enough: whole
      {frame, 36, "bytes 29-45 of 258: 1c1d1e1f202122232425262728292a2b2c"},
      {frame, 0, "bytes 1-9 of 258: 000102030405060708"},
      {frame, 257, "bytes 250-258 of 258: f9fafbfcfdfeff0001"},
      {Bytes(frame.begin(), frame.begin() + 40), 39, "bytes 32-40 of 40: 1f2021222324252627"},
      {Bytes(frame.begin(), frame.begin() + 40), 40, "bytes 33-40 of 40: 2021222324252627"},
  };
  for (const auto& c : cases) EXPECT_EQ(devsim::CutHex(c.bytes, c.at), c.shown) << c.at;
}

// Text after the last line end is not returned but makes the check below fail. For two lines of
// one letter each, from ends at 4, the size of the text. Empty text gives no lines and passes.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  EXPECT_EQ(from, text.size()) << "the last line has no line end";
  return lines;
}

// The story of each kept trace: every line but the last as it must read; the
// last names the end event and why it came.
TEST(TraceSummary, TellsEachRecordedTracesStory) {
  const std::string usbDevice = "device: none named in the header, opened bus/corvane-vx300 (0x8865:0x8856 release 0x0200)";
  // Pieces sent include the refused ones: 5 sent are 4 acknowledged and 1 refused. The size word
  // is in bytes and fixes the number announced: 0x400 is 4 blocks of 256 or 32 chunks of 32.
  const struct {
    const char* trace;
    std::vector<std::string> lines;
    std::string why;
  } cases[] = {
      {"serial-application",
       {"serial link, application job, recorded by corvane-flash 1.1.1",
        "port /dev/pts/0, rate 115200, the line set to 115200",
        "blocks: 4 announced (size word 0x400), 4 sent, 4 acknowledged"},
       "the device took the whole image (block 4 answered); then the host closed the port"},
      {"serial-bootloader",
       {"serial link, bootloader job, recorded by corvane-flash 1.1.1",
        "port /dev/pts/0, rate 57600, the line set to 57600",
        "blocks: 3 announced (size word 0x300), 3 sent, 3 acknowledged"},
       "the device took the whole image (block 3 answered); then the host closed the port"},
      {"serial-refused-frame",
       {"serial link, application job, recorded by corvane-flash 1.1.1",
        "port /dev/pts/0, rate 115200, the line set to 115200",
        "blocks: 4 announced (size word 0x400), 5 sent, 4 acknowledged, 1 refused"},
       "the device took the whole image (block 4 answered); then the host closed the port"},
      {"serial-silent-device",
       {"serial link, application job, recorded by corvane-flash 1.1.1",
        "port /dev/pts/0, rate 9600, the line left at 9600", "blocks: none announced, 0 sent, 0 acknowledged"},
       "no answer to hello '1'; then the host closed the port"},
      {"usb-application",
       {"usb link, application job, recorded by corvane-flash 1.1.1", usbDevice,
        "chunks: 32 announced (size word 0x400), 32 sent, 32 acknowledged"},
       "the device took the whole image (chunk 32 answered); then the host let the device go"},
      {"usb-bootloader",
       {"usb link, bootloader job, recorded by corvane-flash 1.1.1", usbDevice,
        "chunks: 24 announced (size word 0x300), 24 sent, 24 acknowledged"},
       "the device took the whole image (chunk 24 answered); then the host let the device go"},
      {"usb-refused-chunk",
       {"usb link, application job, recorded by corvane-flash 1.1.1", usbDevice,
        "chunks: 32 announced (size word 0x400), 3 sent, 2 acknowledged, 1 refused"},
       "the device refused chunk 3 ('8'); then the host let the device go"},
      {"usb-unplug-replug",
       {"usb link, application job, recorded by corvane-flash 1.1.1", usbDevice,
        "chunks: 32 announced (size word 0x400), 32 sent, 32 acknowledged",
        "the device went away 1 time(s) and came back 1 time(s)"},
       "the device took the whole image (chunk 32 answered); then the host let the device go"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    trace::Trace recording = ReadKept(c.trace);
    ASSERT_TRUE(recording.complete);
    const std::string count = std::to_string(recording.events.size());
    const std::string line = std::to_string(recording.events.size() + 1);
    std::vector<std::string> lines = LinesOf(devsim::TraceSummary(recording));
    // This has to stop the test on a wrong count, because the last line is taken off the back
    // next.
    ASSERT_EQ(lines.size(), c.lines.size() + 1);
    const std::string end = lines.back();
    lines.pop_back();
    EXPECT_EQ(lines, c.lines);
    // rfind from position 0 can match only at the start, so this asks for a prefix. The time that
    // comes after it is not compared.
    EXPECT_EQ(end.rfind("ended at event " + count + " (line " + line + "), ", 0), 0u) << end;
    // The reason begins behind the marker, whose 7 characters are skipped.
    EXPECT_EQ(end.substr(end.find(" s in: ") + 7), c.why) << end;

    // Without its end event: cut short, at the event before.
    recording.events.pop_back();
    // The flag is stored apart from the events, so dropping the end event does not clear it.
    recording.complete = false;
    const std::string cut = LinesOf(devsim::TraceSummary(recording)).back();
    EXPECT_EQ(cut.rfind("cut short (no end event) at event " + std::to_string(recording.events.size()) + " (line " +
                            count + "), ",
                        0),
              0u)
        << cut;
  }
}

// A recording that stops early says what came of the host's last message:
// a wrong answer, or the device gone.
TEST(TraceSummary, SaysWhatCameOfTheLastMessage) {
  // The recording comes by value, so the cut is made in a copy. The matching event stays as the
  // last one, and the summary has to explain the story up to that point.
  const auto cutAfter = [](trace::Trace recording, const std::function<bool(const trace::TraceEvent&)>& last) {
    const auto at = std::find_if(recording.events.begin(), recording.events.end(), last);
    EXPECT_NE(at, recording.events.end());
    recording.events.erase(at + 1, recording.events.end());
    recording.complete = false;
    return recording;
  };
  // The size word's answer, made wrong.
  trace::Trace refused = cutAfter(ReadKept("serial-application"), [](const auto& e) {
    return e.kind == trace::EventKind::Read && e.bytes == Bytes{'7'};
  });
  // The read keeps its place and times and only its answer is replaced, so nothing but the wrong
  // byte can change the reason.
  refused.events.back().bytes = {'x'};
  trace::Trace gone = cutAfter(ReadKept("usb-unplug-replug"),
                               [](const auto& e) { return e.kind == trace::EventKind::Removal; });
  const struct {
    const char* name;
    trace::Trace recording;
    std::string why;
  } cases[] = {
      {"a wrong answer", refused, "the size word 0x400 answered 'x'"},
      {"the device gone", gone, "the device went away after chunk 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string end = LinesOf(devsim::TraceSummary(c.recording)).back();
    EXPECT_EQ(end.rfind("cut short (no end event) at event ", 0), 0u) << end;
    EXPECT_EQ(end.substr(end.find(" s in: ") + 7), c.why) << end;
  }
}

// A header with the later fields: the story names the device, the image and
// the start.
TEST(TraceSummary, SaysTheHeadersDeviceImageAndStart) {
  // The image and start lines come straight after the port line. 700 bytes need three blocks of
  // 256, which is 768 or 0x300, the size word this trace announces.
  trace::Trace recording = ReadKept("serial-bootloader");
  recording.header.port = "COM1";
  recording.header.device = "/dev/ttyUSB0";
  recording.header.imageSize = 700;
  recording.header.imageSha256 = std::string(64, 'c');
  recording.header.start = "2026-12-16T23:45:01.123+01:00";
  const std::vector<std::string> lines = LinesOf(devsim::TraceSummary(recording));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "port COM1 (/dev/ttyUSB0), rate 57600, the line set to 57600");
  EXPECT_EQ(lines[2], "image 700 bytes, SHA-256 " + std::string(64, 'c'));
  EXPECT_EQ(lines[3], "recording started 2026-12-16T23:45:01.123+01:00");

  // On USB the header's device takes the place of "none named in the header", and the path and
  // identity of what was opened stay as they were.
  trace::Trace usb = ReadKept("usb-application");
  usb.header.device = "/dev/hidraw3";
  EXPECT_EQ(LinesOf(devsim::TraceSummary(usb))[1],
            "device /dev/hidraw3, opened bus/corvane-vx300 (0x8865:0x8856 release 0x0200)");
}

}  // namespace
}  // namespace corvane::testing
