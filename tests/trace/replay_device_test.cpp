// The replay's device, in process: on the virtual HID bus it takes a name of
// its own whatever the recording's paths say, and touches no file it did not
// make; on either link it stops waiting to send once the host has gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "hid/virtual_hid_bus.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_replay.h"
#include "tools/devsim/usb_replay.h"

namespace corvane::testing {
namespace {

using trace::ReplayStep;
using Kind = ReplayStep::Kind;

constexpr HidAttributes kIdentity{0x8865, 0x8856, 0x0200};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

bool IsSocket(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The plan of a USB recording whose device was at `recordedPath`.
trace::ReplayPlan UsbPlanAt(const std::string& recordedPath) {
  trace::Trace recording;
  recording.header.link = "usb";
  trace::TraceEvent probe;
  probe.kind = trace::EventKind::Probe;
  probe.path = recordedPath;
  probe.attributes = kIdentity;
  recording.events = {probe};
  return trace::PlanReplay(recording);
}

// A recording names its device's path; the replay's socket is its own
// name in the bus folder, it never takes the place of a file there, and it
// removes only the socket it made.
TEST(ReplayDevice, NamesItsSocketItselfAndTouchesNoFileItDidNotMake) {
  const struct {
    const char* name;
    std::string recordedPath;
    std::string planted;  // a file of the user's in the bus folder before the replay starts
    bool starts;
    bool replacedWhilePlugged;  // the user puts a file in place of the socket while it runs
  } cases[] = {
      {"a recorded path naming another file", "/dev/notes.txt", "notes.txt", true, false},
      {"a file already under the replay's name", "/dev/hidraw3", devsim::kReplayDeviceName, false, false},
      {"a file put in the socket's place", "/dev/hidraw3", "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string bus = folder.File("bus");
    ASSERT_EQ(::mkdir(bus.c_str(), 0700), 0);
    const std::string socketPath = bus + "/" + devsim::kReplayDeviceName;
    const std::string planted = bus + "/" + c.planted;
    if (!c.planted.empty()) WriteText(planted, "the user's own words");
    {
      devsim::UsbReplay device(UsbPlanAt(c.recordedPath), bus, kIdentity, {});
      std::string error;
      ASSERT_EQ(device.Start(error), c.starts) << error;
      EXPECT_EQ(device.Path(), socketPath);
      if (c.starts) {
        EXPECT_TRUE(IsSocket(socketPath));
      } else {
        EXPECT_NE(error.find("already there"), std::string::npos) << error;
      }
      if (c.replacedWhilePlugged) {
        const std::string own = folder.File("own");
        WriteText(own, "the user's own words");
        ASSERT_EQ(::rename(own.c_str(), socketPath.c_str()), 0);
      }
      if (!c.planted.empty()) {
        EXPECT_EQ(ReadText(planted), "the user's own words") << "while it runs";
      }
    }
    if (!c.planted.empty()) {
      EXPECT_EQ(ReadText(planted), "the user's own words") << "after it ended";
    }
    if (c.replacedWhilePlugged) {
      EXPECT_EQ(ReadText(socketPath), "the user's own words") << "after it ended";
    }
    // Nothing of the replay's left behind, nothing of the user's gone.
    std::set<std::string> expected;
    if (!c.planted.empty()) expected.insert(c.planted);
    if (c.replacedWhilePlugged) expected.insert(devsim::kReplayDeviceName);
    EXPECT_EQ(Entries(bus), expected);
  }
}

ReplayStep Step(Kind kind, std::size_t event, std::vector<std::uint8_t> bytes = {}, std::chrono::microseconds due = {},
                int count = 0) {
  ReplayStep step;
  step.kind = kind;
  step.event = event;
  step.bytes = std::move(bytes);
  step.due = due;
  step.count = count;
  return step;
}

// A device step an hour after the host's last: the host takes the device's
// first bytes, then goes away. The replay must say so at once, not wait out
// the hour; it gives up on a silent host after kHostQuietLimit, and a host
// that has gone is waited for no longer than that.
struct HostGoneRun {
  devsim::ReplayOutcome outcome;
  bool endedInBound = false;
};

template <typename Replay, typename Host>
HostGoneRun RunUntilTheHostHasGone(Replay& replay, std::atomic<bool>& stop, Host host) {
  std::future<devsim::ReplayOutcome> running = std::async(std::launch::async, [&] { return replay.Run(); });
  host();
  HostGoneRun run;
  run.endedInBound = running.wait_for(devsim::kHostQuietLimit) == std::future_status::ready;
  stop = true;
  run.outcome = running.get();
  return run;
}

constexpr std::chrono::hours kAnHourLater{1};

// Whether `fd` has something to read within the replay's own bound on a wait.
bool Readable(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(devsim::kHostQuietLimit).count())) == 1;
}

TEST(ReplayDevice, StopsWaitingToSendOnceTheSerialHostHasClosedThePort) {
  trace::ReplayPlan plan;
  plan.steps = {Step(Kind::HostOpens, 1), Step(Kind::DeviceSends, 2, {'2'}),
                Step(Kind::DeviceSends, 3, {'3'}, kAnHourLater)};
  std::atomic<bool> stop{false};
  devsim::ReplayOptions options;
  options.stopRequested = [&stop] { return stop.load(); };
  devsim::SerialReplay replay(plan, options);
  ASSERT_TRUE(replay.Start());
  const HostGoneRun run = RunUntilTheHostHasGone(replay, stop, [&] {
    const int port = ::open(replay.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(port, 0);
    char got = 0;
    ASSERT_TRUE(Readable(port));
    EXPECT_EQ(::read(port, &got, 1), 1);  // the device's first bytes: the replay is in its hour's wait
    EXPECT_EQ(got, '2');
    ::close(port);
  });
  EXPECT_TRUE(run.endedInBound);
  EXPECT_FALSE(run.outcome.followed);
  EXPECT_NE(run.outcome.departure.find("at event 3 (line 4)"), std::string::npos) << run.outcome.departure;
  EXPECT_NE(run.outcome.departure.find("the host has closed the port"), std::string::npos) << run.outcome.departure;
}

// A host that closes the port in the middle of a frame: the replay names the
// block the recording has there and shows the bytes around where it stopped.
TEST(ReplayDevice, AHostThatStopsInAFrameIsToldWhichBlockTheRecordingHasThere) {
  std::vector<std::uint8_t> frame(258);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
  trace::ReplayPlan plan;
  plan.steps = {Step(Kind::HostOpens, 1), Step(Kind::HostWrites, 2, frame)};
  plan.steps[1].rate = 9600;
  std::atomic<bool> stop{false};
  devsim::ReplayOptions options;
  options.stopRequested = [&stop] { return stop.load(); };
  devsim::SerialReplay replay(plan, options);
  ASSERT_TRUE(replay.Start());
  const HostGoneRun run = RunUntilTheHostHasGone(replay, stop, [&] {
    const int port = ::open(replay.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(port, 0);
    EXPECT_EQ(::write(port, frame.data(), 10), 10);
    ::tcdrain(port);
    ::close(port);
  });
  EXPECT_TRUE(run.endedInBound);
  EXPECT_FALSE(run.outcome.followed);
  const std::string& said = run.outcome.departure;
  EXPECT_NE(said.find("at event 2 (line 3)\n  the recording has block 1 here\n"), std::string::npos) << said;
  EXPECT_NE(said.find("expected: bytes 3-19 of 258: 02030405060708090a0b0c0d0e0f101112 at 9600 baud"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("received: 00010203040506070809, then the host closed the port"),
            std::string::npos)
      << said;
}

TEST(ReplayDevice, StopsWaitingToSendOnceTheUsbHostHasClosedItsConnections) {
  TempFolder folder;
  trace::ReplayPlan plan;
  plan.steps = {Step(Kind::HostConnects, 1, {}, {}, 1), Step(Kind::DeviceSends, 2, {'2'}),
                Step(Kind::DeviceSends, 3, {'3'}, kAnHourLater)};
  std::atomic<bool> stop{false};
  devsim::ReplayOptions options;
  options.stopRequested = [&stop] { return stop.load(); };
  devsim::UsbReplay replay(plan, folder.File("bus"), kIdentity, options);
  std::string error;
  ASSERT_TRUE(replay.Start(error)) << error;
  const HostGoneRun run = RunUntilTheHostHasGone(replay, stop, [&] {
    const int connection = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    replay.Path().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::uint8_t packet[64];
    ASSERT_TRUE(Readable(connection));
    EXPECT_EQ(::recv(connection, packet, sizeof packet, 0), static_cast<ssize_t>(kVirtualIdentitySize));
    ASSERT_TRUE(Readable(connection));
    EXPECT_EQ(::recv(connection, packet, sizeof packet, 0), 1);  // the first report: the replay is in its hour's wait
    EXPECT_EQ(packet[0], '2');
    ::close(connection);
  });
  EXPECT_TRUE(run.endedInBound);
  EXPECT_FALSE(run.outcome.followed);
  EXPECT_NE(run.outcome.departure.find("at event 3 (line 4)"), std::string::npos) << run.outcome.departure;
  EXPECT_NE(run.outcome.departure.find("no connection open"), std::string::npos) << run.outcome.departure;
}

}  // namespace
}  // namespace corvane::testing
