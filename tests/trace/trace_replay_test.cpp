// Recorded sessions played back against this build's corvane-flash: the
// device's side of each trace under tests/traces must draw the same log and
// the same bytes on the wire from it; a flash recorded now plays back the
// same; and a host that departs from a recording is stopped at the event
// where it departs.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QProcessEnvironment>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "jobs/log_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"
#include "tools/devsim/trace_summary.h"
#include "tools/devsim/usb_virtual_device.h"
#include "trace/trace_file.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string kTraces = CORVANE_TRACES_DIR;
constexpr int kFlashLimitMs = 120000;

// One line of tests/traces/traces.txt: NAME | IMAGE | corvane-flash options |
// corvane-devsim options (its link first) the trace was recorded with.
struct TraceCase {
  std::string name;
  std::string image;
  QStringList flashOptions;
  bool usb = false;
};

QStringList Words(const std::string& text) {
  return QString::fromStdString(text).split(' ', Qt::SkipEmptyParts);
}

std::vector<TraceCase> ReadManifest() {
  std::vector<TraceCase> cases;
  std::ifstream in(kTraces + "/traces.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
    if (fields.size() != 4) continue;
    const QStringList device = Words(fields[3]);
    cases.push_back({Words(fields[0]).value(0).toStdString(), Words(fields[1]).value(0).toStdString(),
                     Words(fields[2]), device.value(0) == "usb"});
  }
  return cases;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// What went each way, as hex: over RS232 one stream each way (the bytes the
// host wrote; the bytes it read or dropped), over USB one item per report
// without its id byte (written; read).
struct Wire {
  std::vector<std::string> fromHost, toHost;
};

Wire WireOf(const std::string& tracePath) {
  trace::Trace recording;
  std::string error;
  EXPECT_TRUE(trace::ReadTrace(tracePath, recording, error)) << error;
  const bool usb = recording.header.link == "usb";
  Wire wire;
  Bytes written, read;
  for (const trace::TraceEvent& event : recording.events) {
    const bool fromHost = event.kind == trace::EventKind::Write && event.ok;
    const bool toHost = (event.kind == trace::EventKind::Read && event.outcome == trace::ReadOutcome::Report) ||
                        event.kind == trace::EventKind::Discard;
    if (event.bytes.empty() || !(fromHost || toHost)) continue;
    if (usb) {
      (fromHost ? wire.fromHost : wire.toHost).push_back(trace::HexOf({event.bytes.begin() + 1, event.bytes.end()}));
    } else {
      Bytes& stream = fromHost ? written : read;
      stream.insert(stream.end(), event.bytes.begin(), event.bytes.end());
    }
  }
  if (!usb) {
    wire.fromHost = {trace::HexOf(written)};
    wire.toHost = {trace::HexOf(read)};
  }
  return wire;
}

QProcessEnvironment BusEnvironment(const std::string& bus) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("CORVANE_HID_BUS", Q(bus));
  return environment;
}

// corvane-flash with `arguments`, on the serial port `port` or (with an empty
// port) over USB on the virtual bus in `bus`.
FlashRun Flash(const QStringList& arguments, const std::string& port, const std::string& bus) {
  QProcess flash;
  QStringList link{"--usb"};
  if (!port.empty()) link = {"--port", Q(port)};
  if (!bus.empty()) flash.setProcessEnvironment(BusEnvironment(bus));
  flash.start(CORVANE_FLASH_BINARY, link + arguments);
  return FinishRun(flash, std::chrono::milliseconds(kFlashLimitMs));
}

struct ReplayRun {
  FlashRun flash;
  FlashRun replay;
};

// Plays `tracePath` with corvane-devsim replay and runs corvane-flash with
// `arguments` against it. With `untilDeparture`, the flash is stopped once
// the replay has ended.
ReplayRun Replay(const std::string& tracePath, bool usb, const QStringList& arguments, const TempFolder& folder,
                 bool untilDeparture = false) {
  const std::string bus = folder.File("replay-bus");
  QProcess replay;
  QStringList replayArguments{"replay", Q(tracePath)};
  if (usb) replayArguments << "--bus" << Q(bus);
  replay.start(CORVANE_DEVSIM_BINARY, replayArguments);
  ReplayRun run;
  if (!replay.waitForReadyRead(10000)) {
    run.replay = FinishRun(replay, std::chrono::milliseconds(1000));
    return run;
  }
  const std::string path = replay.readLine().trimmed().toStdString();
  QProcess flash;
  QStringList link{"--usb"};
  if (usb) {
    flash.setProcessEnvironment(BusEnvironment(bus));
  } else {
    link = {"--port", Q(path)};
  }
  flash.start(CORVANE_FLASH_BINARY, link + arguments);
  if (untilDeparture) {
    run.replay = FinishRun(replay, std::chrono::milliseconds(kFlashLimitMs));
    run.flash = FinishRun(flash, std::chrono::milliseconds(0));
  } else {
    run.flash = FinishRun(flash, std::chrono::milliseconds(kFlashLimitMs));
    run.replay = FinishRun(replay, std::chrono::milliseconds(30000));
  }
  return run;
}

int ExitCodeOfLog(const std::string& log) {
  const std::string success = log_text::kUpdateSuccess;
  return log.size() >= success.size() && log.compare(log.size() - success.size(), success.size(), success) == 0 ? 0 : 1;
}

// The header of a trace recorded now names the device the run went to, the
// image's size and SHA-256, and when the recording began, with its offset.
void ExpectHeaderNames(const std::string& tracePath, const std::string& device, const Bytes& image,
                       const QDateTime& notBefore) {
  trace::Trace recording;
  std::string error;
  ASSERT_TRUE(trace::ReadTrace(tracePath, recording, error)) << error;
  const trace::TraceHeader& header = recording.header;
  EXPECT_EQ(header.device, device);
  EXPECT_EQ(header.imageSize, image.size());
  const QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
  EXPECT_EQ(header.imageSha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString());
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)")
                  .match(Q(header.start))
                  .hasMatch())
      << header.start;
  const QDateTime start = QDateTime::fromString(Q(header.start), Qt::ISODateWithMs);
  ASSERT_TRUE(start.isValid()) << header.start;
  EXPECT_LE(notBefore, start) << header.start;
  EXPECT_LE(start, QDateTime::currentDateTime()) << header.start;
}

class RecordedTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(RecordedTrace, PlaysBackWithTheSameLogAndWireBytes) {
  const TraceCase& c = GetParam();
  TempFolder folder;
  const std::string recorded = kTraces + "/" + c.name + ".trace";
  const std::string replayed = folder.File("replayed.trace");
  const ReplayRun run =
      Replay(recorded, c.usb, c.flashOptions + QStringList{"--record", Q(replayed), Q(kTraces + "/" + c.image)}, folder);
  const std::string log = ReadText(kTraces + "/" + c.name + ".log");
  ASSERT_FALSE(log.empty()) << "no " << c.name << ".log";
  EXPECT_EQ(run.replay.exitCode, 0) << run.replay.err;
  EXPECT_EQ(run.flash.out, log);
  EXPECT_EQ(run.flash.exitCode, ExitCodeOfLog(log)) << run.flash.err;
  const Wire before = WireOf(recorded);
  const Wire after = WireOf(replayed);
  EXPECT_EQ(after.fromHost, before.fromHost);
  EXPECT_EQ(after.toHost, before.toHost);
}

INSTANTIATE_TEST_SUITE_P(Traces, RecordedTrace, ::testing::ValuesIn(ReadManifest()), [](const auto& param) {
  std::string name = param.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// A recording made now against the simulator holds exactly what crossed the
// wire, recording changes none of it, and it plays back to the same log and
// the same wire.
TEST(TraceRoundTrip, AFlashOverRs232RecordedAgainstTheSimulatorPlaysBackTheSame) {
  TempFolder folder;
  const std::string image = folder.WriteFile("image.bin", PatternBytes(900, 7));
  devsim::SerialDeviceOptions options;
  options.paceAtLineRate = true;
  // Device text goes into the trace as it came: zero, escape and high bytes.
  options.bootLoaderVersion = std::string("VX\0\x1b[2J\xff\x80 2.03", 14);
  devsim::SerialDeviceSim device(options);
  ASSERT_TRUE(device.Start());
  const QStringList arguments{"--bootloader", "--baud", "57600", Q(image)};

  const std::string recorded = folder.File("recorded.trace");
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  const FlashRun first = Flash(QStringList{"--record", Q(recorded)} + arguments, device.SlavePath(), {});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out.substr(0, 16), std::string("Bios Version: VX", 16));
  ExpectHeaderNames(recorded, device.SlavePath(), PatternBytes(900, 7), before);
  const Wire wire = WireOf(recorded);
  const Bytes sentToDevice = device.WireFromHostBytes();
  EXPECT_EQ(wire.fromHost, std::vector<std::string>{trace::HexOf(sentToDevice)});
  EXPECT_EQ(wire.toHost, std::vector<std::string>{trace::HexOf(device.WireToHost())});

  ASSERT_TRUE(device.WaitForHangUp(1, 5000));
  device.ClearWire();
  const FlashRun plain = Flash(arguments, device.SlavePath(), {});
  EXPECT_EQ(plain.out, first.out);
  EXPECT_EQ(device.WireFromHostBytes(), sentToDevice) << "the host wrote otherwise without --record";

  const std::string replayed = folder.File("replayed.trace");
  const ReplayRun run = Replay(recorded, false, QStringList{"--record", Q(replayed)} + arguments, folder);
  EXPECT_EQ(run.replay.exitCode, 0) << run.replay.err;
  EXPECT_EQ(run.flash.exitCode, 0) << run.flash.err;
  EXPECT_EQ(run.flash.out, first.out);
  EXPECT_EQ(WireOf(replayed).fromHost, wire.fromHost);
  EXPECT_EQ(WireOf(replayed).toHost, wire.toHost);
}

TEST(TraceRoundTrip, AFlashOverUsbRecordedAgainstTheSimulatorPlaysBackTheSame) {
  TempFolder folder;
  const std::string image = folder.WriteFile("image.bin", PatternBytes(900, 7));
  const std::string bus = folder.File("bus");
  devsim::VirtualUsbDevice device(bus, "corvane-vx300");
  std::string error;
  ASSERT_TRUE(device.Start(error)) << error;
  const QStringList arguments{"--bootloader", Q(image)};
  const auto received = [&device](std::size_t from) {
    std::vector<std::string> reports;
    const auto all = device.Model().Received();
    for (std::size_t i = from; i < all.size(); ++i) reports.push_back(trace::HexOf(all[i]));
    return reports;
  };

  const std::string recorded = folder.File("recorded.trace");
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  const FlashRun first = Flash(QStringList{"--record", Q(recorded)} + arguments, {}, bus);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  // --usb names no device: the job takes the first that matches.
  ExpectHeaderNames(recorded, "", PatternBytes(900, 7), before);
  const Wire wire = WireOf(recorded);
  const std::vector<std::string> sentToDevice = received(0);
  EXPECT_EQ(wire.fromHost, sentToDevice);

  const FlashRun plain = Flash(arguments, {}, bus);
  EXPECT_EQ(plain.out, first.out);
  EXPECT_EQ(received(sentToDevice.size()), sentToDevice) << "the host wrote otherwise without --record";

  const std::string replayed = folder.File("replayed.trace");
  const ReplayRun run = Replay(recorded, true, QStringList{"--record", Q(replayed)} + arguments, folder);
  EXPECT_EQ(run.replay.exitCode, 0) << run.replay.err;
  EXPECT_EQ(run.flash.exitCode, 0) << run.flash.err;
  EXPECT_EQ(run.flash.out, first.out);
  EXPECT_EQ(WireOf(replayed).fromHost, wire.fromHost);
  EXPECT_EQ(WireOf(replayed).toHost, wire.toHost);
}

// A host that does otherwise than the recorded one (another rate, another
// image): the replay stops at the first event where it departs, says where in
// the protocol's words, and shows what the recording has there and what came,
// cut to the bytes around the first difference.
TEST(TraceReplay, AChangedHostIsStoppedAtTheEventWhereItDeparts) {
  const Bytes keptImage = [] {
    const std::string bytes = ReadText(kTraces + "/image-1000.bin");
    return Bytes(bytes.begin(), bytes.end());
  }();
  ASSERT_EQ(keptImage.size(), 1000u);
  const auto changedAt = [&](std::size_t at) {
    Bytes image = keptImage;
    image[at] ^= 0x5a;
    return image;
  };
  const auto slice = [](const Bytes& bytes, std::size_t from, std::size_t to) {
    return trace::HexOf(Bytes(bytes.begin() + from, bytes.begin() + to));
  };
  const Bytes otherImage = PatternBytes(1000, 99);  // the recorded image's size, other bytes
  const Bytes blockChanged = changedAt(36);          // block 1, its byte 37
  const Bytes chunkChanged = changedAt(100);         // chunk 4 (image bytes 97 to 128), its byte 5
  const Bytes longerImage = PatternBytes(1300, 5);   // 6 blocks where the recording has 4
  const auto isWrite = [](const trace::TraceEvent& e) { return e.kind == trace::EventKind::Write; };
  const auto isFrame = [=](const trace::TraceEvent& e) { return isWrite(e) && e.bytes.size() == 258; };
  // The `nth` (from 1) output report with `command`.
  const auto isReport = [=](std::uint8_t command, int nth = 1) {
    return [=, seen = std::make_shared<int>(0)](const trace::TraceEvent& e) {
      return isWrite(e) && e.bytes.size() > 1 && e.bytes[1] == command && ++*seen == nth;
    };
  };
  const struct {
    const char* name;
    const char* trace;
    QStringList flashOptions;
    std::optional<Bytes> image;  // none: the image the trace was recorded with
    std::function<bool(const trace::TraceEvent&)> departsAt;  // the first event that matches
    std::string words;     // the protocol's words for it
    std::string expected;  // part of what the replay says the recording has (with the recorded bytes: below)
    std::string received;  // part of what the replay says came
  } cases[] = {
      {"another rate: the baud code", "serial-application", {"--baud", "57600"}, std::nullopt,
       [=](const auto& e) { return isWrite(e) && e.bytes == Bytes{'f'}; }, "rate 57600 asked, 115200 recorded",
       "66 at 9600 baud", "65 at 9600 baud"},
      {"a changed block byte", "serial-application", {"--baud", "115200"}, blockChanged, isFrame,
       "block 1 differs at byte 37", "bytes 29-45 of 258: ",
       "bytes 29-45 of 258: " + slice(blockChanged, 28, 45) + " at 115200 baud"},
      {"another image over RS232: the first frame", "serial-application", {"--baud", "115200"}, otherImage, isFrame,
       "block 1 differs at byte 1", "bytes 1-9 of 258: ", "bytes 1-9 of 258: " + slice(otherImage, 0, 9)},
      {"a changed size word over RS232", "serial-application", {"--baud", "115200"}, longerImage,
       [=](const auto& e) { return isWrite(e) && e.bytes.size() == 4; }, "size word 0x600 for 0x400",
       "00040000 at 115200 baud", "00060000 at 115200 baud"},
      {"a USB chunk differing", "usb-application", {}, chunkChanged, isReport('5', 4),
       "chunk 4 differs at byte 5 of its 32", "a report, bytes 1-14 of 33: ",
       "a report, bytes 1-14 of 33: 35" + slice(chunkChanged, 96, 109)},
      {"another image over USB: the first chunk", "usb-application", {}, otherImage, isReport('5'),
       "chunk 1 differs at byte 1 of its 32", "a report, bytes 1-10 of 33: ",
       "a report, bytes 1-10 of 33: 35" + slice(otherImage, 0, 9)},
      {"a changed size word over USB", "usb-application", {}, longerImage, isReport('6'), "size word 0x600 for 0x400",
       "a report, bytes 1-11 of 33: 3600040000", "a report, bytes 1-11 of 33: 3600060000"},
  };
  const std::vector<TraceCase> manifest = ReadManifest();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = std::find_if(manifest.begin(), manifest.end(), [&](const auto& e) { return e.name == c.trace; });
    ASSERT_NE(entry, manifest.end());
    const std::string tracePath = kTraces + "/" + c.trace + ".trace";
    trace::Trace recording;
    std::string error;
    ASSERT_TRUE(trace::ReadTrace(tracePath, recording, error)) << error;
    const auto at = std::find_if(recording.events.begin(), recording.events.end(), c.departsAt);
    ASSERT_NE(at, recording.events.end());
    const std::size_t event = static_cast<std::size_t>(at - recording.events.begin()) + 1;
    const Bytes recorded = entry->usb ? Bytes(at->bytes.begin() + 1, at->bytes.end()) : at->bytes;

    TempFolder folder;
    const std::string image = c.image ? folder.WriteFile("other.bin", *c.image) : kTraces + "/" + entry->image;
    const ReplayRun run = Replay(tracePath, entry->usb, c.flashOptions + QStringList{Q(image)}, folder, true);
    EXPECT_EQ(run.replay.exitCode, 1);
    const std::string& said = run.replay.err;
    const std::size_t first = said.find("departed from the recording at event " + std::to_string(event) + " (line " +
                                        std::to_string(event + 1) + ")");
    ASSERT_NE(first, std::string::npos) << said;
    // The words on the line after the first, then the expected and received lines.
    const std::size_t wordsLine = said.find('\n', first) + 1;
    EXPECT_EQ(said.substr(wordsLine, said.find('\n', wordsLine) - wordsLine), "  " + c.words) << said;
    const std::size_t expectedLine = said.find("expected: ");
    const std::size_t receivedLine = said.find("received: ");
    ASSERT_NE(expectedLine, std::string::npos) << said;
    ASSERT_NE(receivedLine, std::string::npos) << said;
    const std::string expected = said.substr(expectedLine, receivedLine - expectedLine);
    EXPECT_NE(expected.find(c.expected), std::string::npos) << said;
    EXPECT_NE(said.substr(receivedLine).find(c.received), std::string::npos) << said;
    // The recorded bytes, cut: a frame or report shows at most 17 of them.
    const std::string hex = trace::HexOf(recorded);
    if (recorded.size() > 17) {
      EXPECT_EQ(expected.find(hex), std::string::npos) << "the whole frame or report shown: " << said;
      EXPECT_LE(expected.size(), std::string("expected: bytes 100-116 of 258: ").size() + 34 + 20) << said;
    } else {
      EXPECT_NE(expected.find(hex), std::string::npos) << said;
    }
  }
}

// corvane-devsim replay --summary tells each kept trace's story (its words are
// checked line by line in replay_words_test.cpp) without playing it: no
// device appears, nothing is waited for; a file that is not a trace is refused.
TEST(TraceReplay, SummaryTellsATracesStoryWithoutPlayingIt) {
  for (const TraceCase& c : ReadManifest()) {
    SCOPED_TRACE(c.name);
    const std::string tracePath = kTraces + "/" + c.name + ".trace";
    trace::Trace recording;
    std::string error;
    ASSERT_TRUE(trace::ReadTrace(tracePath, recording, error)) << error;
    QProcess summary;
    summary.start(CORVANE_DEVSIM_BINARY, {"replay", "--summary", Q(tracePath)});
    const FlashRun run = FinishRun(summary, std::chrono::milliseconds(30000));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, devsim::TraceSummary(recording));
    EXPECT_EQ(run.err, "");
  }
  TempFolder folder;
  const std::string notATrace = folder.WriteFile("image.bin", PatternBytes(300));
  const struct {
    QStringList arguments;
    int exitCode;
    std::string said;
  } refusals[] = {
      {{"replay", "--summary", Q(notATrace)}, 1, "corvane-devsim: " + notATrace + ": line 1: not JSON"},
      {{"replay", "--summary", Q(kTraces + "/usb-application.trace"), "--bus", Q(folder.File("bus"))}, 2,
       "corvane-devsim: --summary plays nothing"},
  };
  for (const auto& c : refusals) {
    QProcess summary;
    summary.start(CORVANE_DEVSIM_BINARY, c.arguments);
    const FlashRun run = FinishRun(summary, std::chrono::milliseconds(30000));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
  }
}

// A trace comes from outside: one that holds more than a recording can (a
// report of terabytes, a read days into the run) is refused with its line
// before anything is played, and the device never appears.
TEST(TraceReplay, ATraceBeyondWhatARecordingHoldsIsRefusedWithItsLine) {
  const std::string header =
      R"({"format":"corvane-trace","version":1,"tool":"corvane-flash","toolVersion":"1.1.1","link":"usb","job":"application"})";
  const struct {
    std::string event;
    std::string said;
  } cases[] = {
      {R"({"event":"read","channel":1,"hex":"0035","t":5,"took":5,"size":4000000000000})", "line 2: \"size\" must be"},
      {R"({"event":"read","channel":1,"hex":"0035","t":5,"took":5,"size":2000000000})", "line 2: \"size\" must be"},
      {R"({"event":"read","channel":1,"hex":"0035","t":1000000000000,"took":5})", "line 2: \"t\" must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    TempFolder folder;
    const std::string tracePath = folder.File("customer.trace");
    std::ofstream(tracePath, std::ios::binary) << header << "\n" << c.event << "\n";
    const std::string bus = folder.File("bus");
    QProcess replay;
    replay.start(CORVANE_DEVSIM_BINARY, {"replay", Q(tracePath), "--bus", Q(bus)});
    const FlashRun run = FinishRun(replay, std::chrono::milliseconds(30000));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("corvane-devsim: " + tracePath + ": " + c.said), std::string::npos) << run.err;
  }
}

TEST(TraceRecording, AFileThatCannotBeCreatedEndsTheRunBeforeThePortIsOpened) {
  TempFolder folder;
  devsim::SerialDeviceSim device;
  ASSERT_TRUE(device.Start());
  const std::string unwritable = folder.File("no-such-folder/run.trace");
  const FlashRun run =
      Flash({"--record", Q(unwritable), Q(folder.WriteFile("image.bin", PatternBytes(300)))}, device.SlavePath(), {});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot create " + unwritable), std::string::npos) << run.err;
  EXPECT_TRUE(device.WireFromHostBytes().empty());
}

}  // namespace
}  // namespace corvane::testing
