// corvane-flash --watch: sockets flashed as units come and go, on the virtual
// HID bus and on a simulated serial unit, and --retries.
#include <signal.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <fstream>
#include <thread>

#include "cli/flash_watch.h"
#include "serial/serial_link.h"
#include "station/station.h"
#include "tests/support/flash_run.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"
#include "tools/devsim/usb_virtual_device.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::vector<QJsonObject> Records(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<QJsonObject> records;
  for (std::string line; std::getline(file, line);)
    records.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
  return records;
}

struct WatchScene {
  TempFolder folder;
  std::string image = folder.WriteFile("app.bin", PatternBytes(3000, 4));
  std::string report = folder.File("line.jsonl");
  QProcess flash;

  void Start(QStringList arguments, const std::string& bus = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (bus.empty())
      environment.remove("CORVANE_HID_BUS");
    else
      environment.insert("CORVANE_HID_BUS", QString::fromStdString(bus));
    flash.setProcessEnvironment(environment);
    arguments << "--watch" << "--report" << QString::fromStdString(report) << QString::fromStdString(image);
    flash.start(CORVANE_FLASH_BINARY, arguments);
  }
};

// Two units plugged at once are flashed at once; one pulled and plugged
// again is flashed again, the other, left in its socket, is not flashed
// twice; --units 3 ends the run with every unit passed.
TEST(Watch, UsbUnitsPluggedAndPulledOnTheVirtualBus) {
  WatchScene scene;
  const std::string bus = scene.folder.File("bus");
  devsim::VirtualUsbDevice first(bus, "unit-a"), second(bus, "unit-b");
  std::string error;
  ASSERT_TRUE(first.Start(error)) << error;
  ASSERT_TRUE(second.Start(error)) << error;
  scene.Start({"--usb-all", "--units", "3"}, bus);
  std::string out;
  const std::string firstDone = "[" + first.Path() + "] Update Success.";
  const std::string secondDone = "[" + second.Path() + "] Update Success.";
  ASSERT_TRUE(ReadOutputUntil(scene.flash, out, firstDone, 30s)) << out;
  ASSERT_TRUE(ReadOutputUntil(scene.flash, out, secondDone, 30s)) << out;
  // Both stay in their sockets a while: neither is flashed again.
  EXPECT_FALSE(ReadOutputUntil(scene.flash, out, "no such line", 600ms));
  EXPECT_EQ(Count(out, "Updating, don't remove power."), 2u) << out;

  first.Stop();
  ASSERT_TRUE(first.Start(error)) << error;
  const FlashRun run = FinishRun(scene.flash, 30s, out);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Count(run.out, firstDone), 2u) << run.out;
  EXPECT_EQ(Count(run.out, secondDone), 1u) << run.out;
  EXPECT_NE(run.err.find("3 passed, 0 failed"), std::string::npos) << run.err;

  const std::vector<QJsonObject> records = Records(scene.report);
  ASSERT_EQ(records.size(), 3u);
  for (const QJsonObject& record : records) {
    EXPECT_EQ(record["result"].toString(), "success");
    EXPECT_EQ(record["attempt"].toInt(), 1);
    EXPECT_EQ(record["run_id"].toString(), records[0]["run_id"].toString());
  }
}

// A serial unit that starts answering is flashed; while it keeps answering it
// is only greeted; once it has stopped answering and answers again it is a
// new unit. Until a unit answers nothing but the greeting reaches the port.
// The first attempt at the first unit fails on blocks refused past their
// resends and --retries 1 flashes it again; each attempt is a record.
TEST(Watch, SerialUnitAppearsIsRetriedGoesAwayAndComesBack) {
  WatchScene scene;
  devsim::SerialDeviceOptions absent;
  absent.replyToHello = std::optional<std::uint8_t>();  // no unit in the socket: nothing answers
  devsim::SerialDeviceSim port(absent);
  ASSERT_TRUE(port.Start());
  const std::string name = port.SlavePath();
  scene.Start({"--port", QString::fromStdString(name), "--baud", "115200", "--units", "2", "--retries", "1"});

  // A greeting nothing answers waits as long as a job's step would; the next
  // one follows a greeting interval after its start, not after that wait.
  std::vector<devsim::WireByte> greetings;
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       greetings.size() < 2 && std::chrono::steady_clock::now() < until; greetings = port.WireFromHost())
    std::this_thread::sleep_for(50ms);
  ASSERT_GE(greetings.size(), 2u);
  for (const devsim::WireByte& byte : greetings) EXPECT_EQ(byte.value, '1');
  const auto apart = std::chrono::nanoseconds(greetings[1].receivedAtNs - greetings[0].receivedAtNs);
  EXPECT_LT(apart, TransferTimeout(1) + station::kGreetInterval / 2);

  devsim::SerialDeviceOptions refusing;
  refusing.nakFrames = {2};
  refusing.naksPerFrame = 10;
  port.SetOptions(refusing);
  std::string out;
  ASSERT_TRUE(ReadOutputUntil(scene.flash, out, "Error: Updating abort!!!", 60s)) << out;
  port.SetOptions({});  // the retry goes through
  ASSERT_TRUE(ReadOutputUntil(scene.flash, out, "Update Success.", 60s)) << out;
  // Still in its socket and answering: greeted, never flashed twice.
  ASSERT_TRUE(port.WaitForHangUp(port.HangUps() + 2, 5000));
  EXPECT_EQ(Count(out, "Updating, don't remove power."), 2u) << out;

  port.SetOptions(absent);  // pulled: a whole greeting goes unanswered
  ASSERT_TRUE(port.WaitForHangUp(port.HangUps() + 2, 10000));
  port.SetOptions({});  // the next unit
  const FlashRun run = FinishRun(scene.flash, 60s, out);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Count(run.out, "[" + name + "] Update Success."), 2u) << run.out;
  EXPECT_NE(run.err.find("attempt 1 failed"), std::string::npos) << run.err;
  // The greetings open the port on threads Qt knows: none of Qt's warnings
  // reaches the operator's terminal, each greeting of each socket.
  EXPECT_EQ(run.err.find("QSocketNotifier"), std::string::npos) << run.err;

  const std::vector<QJsonObject> records = Records(scene.report);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["result"].toString(), "failed");
  EXPECT_EQ(records[0]["attempt"].toInt(), 1);
  EXPECT_EQ(records[1]["result"].toString(), "success");
  EXPECT_EQ(records[1]["attempt"].toInt(), 2);
  EXPECT_EQ(records[2]["result"].toString(), "success");
  EXPECT_EQ(records[2]["attempt"].toInt(), 1);
}

// SIGTERM while a unit is being flashed: the job ends "interrupted", its
// record says so, and the run exits 143.
TEST(Watch, SigtermMidJobEndsTheRun) {
  WatchScene scene;
  scene.image = scene.folder.WriteFile("big.bin", PatternBytes(200 * 256, 3));
  devsim::SerialDeviceOptions paced;
  paced.paceAtLineRate = true;
  devsim::SerialDeviceSim port(paced);
  ASSERT_TRUE(port.Start());
  scene.Start({"--port", QString::fromStdString(port.SlavePath()), "--baud", "115200"});
  std::string out;
  ASSERT_TRUE(ReadOutputUntil(scene.flash, out, "Updating, don't remove power.", 30s)) << out;
  ::kill(static_cast<pid_t>(scene.flash.processId()), SIGTERM);
  const FlashRun run = FinishRun(scene.flash, 30s, out);
  EXPECT_EQ(run.exitCode, 143) << run.err;
  EXPECT_NE(run.out.find("Error: Updating abort!!!"), std::string::npos) << run.out;
  const std::vector<QJsonObject> records = Records(scene.report);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result"].toString(), "interrupted");
}

// Without --watch: a failure a retry may cure is tried again up to --retries
// times, each attempt a record; a refused image is never tried again.
TEST(Retries, CurableFailuresAreTriedAgainRefusalsNever) {
  struct Row {
    const char* name;
    devsim::SerialDeviceOptions device;
    std::vector<int> attempts;  // of the records, in order
  };
  devsim::SerialDeviceOptions refusingBlocks;
  refusingBlocks.nakFrames = {1};
  refusingBlocks.naksPerFrame = 10;
  devsim::SerialDeviceOptions refusingImage;
  refusingImage.replyToSize = std::optional<std::uint8_t>('X');
  const Row rows[] = {
      {"a block refused past its resends", refusingBlocks, {1, 2, 3}},
      {"the image refused", refusingImage, {1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::string image = folder.WriteFile("app.bin", PatternBytes(600));
    const std::string report = folder.File("line.jsonl");
    devsim::SerialDeviceSim device(row.device);
    ASSERT_TRUE(device.Start());
    const FlashRun run = Flash({"--port", QString::fromStdString(device.SlavePath()), "--baud", "115200", "--retries",
                                "2", "--report", QString::fromStdString(report), QString::fromStdString(image)},
                               120s);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::vector<int> attempts;
    for (const QJsonObject& record : Records(report)) {
      attempts.push_back(record["attempt"].toInt());
      EXPECT_EQ(record["result"].toString(), "failed");
    }
    EXPECT_EQ(attempts, row.attempts);
  }
}

TEST(Watch, RowsAndFootLine) {
  station::SocketStatus status;
  EXPECT_EQ(cli::SocketRow(status), "waiting");
  status.state = station::SocketState::Flashing;
  status.percent = 42;
  status.attempt = 2;
  status.timeLeft = std::chrono::seconds(75);
  EXPECT_EQ(cli::SocketRow(status), "flashing 42% (attempt 2)  1:15 left");
  status.timeLeft = std::chrono::seconds(3725);  // minutes go on past the hour, as on the progress line
  EXPECT_EQ(cli::SocketRow(status), "flashing 42% (attempt 2)  62:05 left");
  status.state = station::SocketState::Failed;
  status.reason = "the device on COM3 did not answer: check the cable";
  status.unitSerial = "SN7";
  EXPECT_EQ(cli::SocketRow(status), "failed: the device on COM3 did not answer  [SN7]");
  station::StationTally tally;
  EXPECT_EQ(cli::FootLine(tally), "0 passed, 0 failed  0.0 units/h  since 0:00:00");
  tally.passed = 2;
  tally.failed = 1;
  tally.elapsed = std::chrono::minutes(5);
  EXPECT_EQ(cli::FootLine(tally), "2 passed, 1 failed  36.0 units/h  since 0:05:00");
}

}  // namespace
}  // namespace corvane::testing
