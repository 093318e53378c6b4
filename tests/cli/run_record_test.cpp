// Which version did what: each program's --version, and what a record says
// of the tool, the device behind the target, the run and the station.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "base/version.h"
#include "cli/flash_options.h"
#include "cli/flash_recording.h"
#include "report/report_record.h"
#include "cli/flash_run.h"
#include "cli/flash_targets.h"
#include "report/report_writer.h"
#include "cli/stop_signals.h"
#include "serial/system_serial_port.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_fake_bus.h"
#include "tests/support/usb_fake_device.h"
#include "tools/devsim/serial_device_sim.h"
#include "tools/devsim/usb_virtual_device.h"

namespace corvane::testing {
namespace {

// A commit as the build names it, or "unknown" outside git.
const char kCommitPattern[] = R"(([0-9a-f]{12}(\+changes)?|unknown))";

// Each line is held against a pattern and then against VersionLine as this test was built with it.
// The pattern accepts either program's name, so only the second check finds a program that gives
// the other's name or was built from another commit.
TEST(ProgramVersion, EachProgramSaysItsVersionAndCommitOnOneLine) {
  const struct {
    const char* program;
    const char* binary;
  } cases[] = {{"corvane-flash", CORVANE_FLASH_BINARY}, {"corvane-devsim", CORVANE_DEVSIM_BINARY}};
  const QRegularExpression form(QString("^(corvane-flash|corvane-devsim) ") +
                                QRegularExpression::escape(kProgramVersion) + R"( \(commit )" + kCommitPattern +
                                R"(\)\n$)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    QProcess process;
    process.start(c.binary, {"--version"});
    const FlashRun run = FinishRun(process, std::chrono::seconds(30));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(form.match(QString::fromStdString(run.out)).hasMatch()) << run.out;
    EXPECT_EQ(run.out, VersionLine(c.program));  // the program's own name, and the commit it was built from
  }
}

// A report that does not exist yet gives no records, which Bench::Run needs for its first count. A
// line that is not JSON fails the test but still adds an empty object, so the number of records
// stays the number of lines.
std::vector<QJsonObject> Records(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<QJsonObject> records;
  for (std::string line; std::getline(file, line);) {
    QJsonParseError error{};
    records.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object());
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  }
  return records;
}

// One run of corvane-flash in a folder of its own: its port map, its virtual
// bus, its report.
struct Bench {
  Bench() {
    image = folder.WriteFile("app.bin", PatternBytes(700));
    report = folder.File("line.jsonl");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder.File("config")));
    // A bus set in the caller's environment must not reach the runs; UsbDevice puts the variable
    // back with this bench's own bus.
    environment.remove("CORVANE_HID_BUS");
  }
  // Each simulator is held through a pointer, so the reference returned stays good when a later
  // call makes the vector grow. They last until the bench goes.
  devsim::SerialDeviceSim& SerialDevice() {
    serial.push_back(std::make_unique<devsim::SerialDeviceSim>(devsim::SerialDeviceOptions{}));
    EXPECT_TRUE(serial.back()->Start());
    return *serial.back();
  }
  // A bench has one USB device at most: a second call would replace the first and end the
  // reference to it. Runs started before the call do not see the bus, as each takes the
  // environment as it is then.
  devsim::VirtualUsbDevice& UsbDevice() {
    usb = std::make_unique<devsim::VirtualUsbDevice>(folder.File("bus"), "corvane-vx300");
    std::string error;
    EXPECT_TRUE(usb->Start(error)) << error;
    environment.insert("CORVANE_HID_BUS", QString::fromStdString(folder.File("bus")));
    return *usb;
  }
  // May be called for several names, as the folder may exist already, but once for a name:
  // create_symlink throws where the link is there.
  void MapPort(const std::string& name, const std::string& device) {
    const std::filesystem::path map = folder.File("config") + "/corvane/ports";
    std::filesystem::create_directories(map);
    std::filesystem::create_symlink(device, map / name);
  }
  // Runs corvane-flash with `arguments`, the report and the image added;
  // returns the records the run appended.
  std::vector<QJsonObject> Run(QStringList arguments) {
    // The report grows from run to run, so the records already there are counted first and skipped
    // at the end. In a third run with two targets each, 4 are skipped and the last 2 of 6
    // returned.
    const std::size_t before = Records(report).size();
    arguments << "--report" << QString::fromStdString(report) << QString::fromStdString(image);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(CORVANE_FLASH_BINARY, arguments);
    const FlashRun run = FinishRun(process, std::chrono::seconds(60));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<QJsonObject> records = Records(report);
    return {records.begin() + static_cast<std::ptrdiff_t>(before), records.end()};
  }

  // Declared first and so destroyed last: the USB device's bus lies in this folder and has to be
  // gone before it.
  TempFolder folder;
  std::string image;
  std::string report;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  std::vector<std::unique_ptr<devsim::SerialDeviceSim>> serial;
  std::unique_ptr<devsim::VirtualUsbDevice> usb;
};

// Over either link the record names the tool that wrote it, the device the
// target stood for, and over USB what the bus says of the unit (the virtual
// bus says nothing of a serial number or a port chain: null).
TEST(RunRecord, SaysTheToolTheDeviceBehindTheTargetAndTheUnit) {
  Bench bench;
  const std::string pty = bench.SerialDevice().SlavePath();
  bench.MapPort("COM7", pty);
  // The record must give this path both when the device is named and when --usb takes the first
  // one found; only the target differs.
  const std::string socket = bench.UsbDevice().Path();
  const struct {
    const char* name;
    QStringList arguments;
    std::string target;
    std::string link;
    std::string device;
  } cases[] = {
      {"serial, a device path", {"--port", QString::fromStdString(pty)}, pty, "serial", pty},
      {"serial, a port-map name", {"--port", "COM7"}, "COM7", "serial", pty},
      {"usb, the first device", {"--usb"}, "usb", "usb", socket},
      {"usb, a named device", {"--usb-device", QString::fromStdString(socket)}, socket, "usb", socket},
  };
  const QRegularExpression commit(QString("^") + kCommitPattern + "$");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<QJsonObject> records = bench.Run(c.arguments);
    ASSERT_EQ(records.size(), 1u);
    const QJsonObject& record = records.front();
    // Spelled out here, where production_line_test.cpp takes kReportSchema, so a change of that
    // constant shows up in this test.
    EXPECT_EQ(record["schema"].toString(), "corvane-report-2");
    EXPECT_EQ(record["target"].toString().toStdString(), c.target);
    EXPECT_EQ(record["link"].toString().toStdString(), c.link);
    EXPECT_EQ(record["result"].toString(), "success");
    EXPECT_EQ(record["device"].toString().toStdString(), c.device);
    EXPECT_EQ(record["tool"]["name"].toString(), "corvane-flash");
    EXPECT_EQ(record["tool"]["version"].toString(), kProgramVersion);
    EXPECT_EQ(record["tool"]["commit"].toString(), BuildCommit());
    EXPECT_TRUE(commit.match(record["tool"]["commit"].toString()).hasMatch()) << record["tool"]["commit"].toString().toStdString();
    // The null has to be written out, over serial as well: a key left out reads as undefined,
    // which is not null. The station below is the other way round and is absent when not given.
    for (const char* field : {"usb_serial_number", "usb_port_chain"}) {
      EXPECT_TRUE(record.contains(field)) << field;
      EXPECT_TRUE(record[field].isNull()) << field;
    }
    EXPECT_FALSE(record.contains("station"));
  }
}

// One run id for every record of a run, a new one for the next run; the
// station only when --station names it, as named.
TEST(RunRecord, TheRunIdJoinsARunsRecordsAndTheStationIsThereOnlyWhenGiven) {
  Bench bench;
  const std::string first = bench.SerialDevice().SlavePath();
  const std::string second = bench.SerialDevice().SlavePath();
  const QStringList both = {"--port", QString::fromStdString(first), "--port", QString::fromStdString(second)};
  const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  // The third case repeats the first, after a run with a station: the name must not carry over,
  // and the id must be new.
  const struct {
    const char* name;
    QStringList extra;
    std::optional<std::string> station;
  } cases[] = {
      {"no station asked for", {}, std::nullopt},
      {"a station", {"--station", "bench-7.line2"}, "bench-7.line2"},
      {"another run, no station", {}, std::nullopt},
  };
  std::set<QString> runIds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<QJsonObject> records = bench.Run(both + c.extra);
    ASSERT_EQ(records.size(), 2u);
    const QString runId = records[0]["run_id"].toString();
    EXPECT_TRUE(uuid.match(runId).hasMatch()) << runId.toStdString();
    EXPECT_EQ(records[1]["run_id"].toString(), runId);
    runIds.insert(runId);
    // The two jobs run at once and their records may come in either order, so the devices are
    // compared as a set.
    std::set<std::string> devices;
    for (const QJsonObject& record : records) {
      devices.insert(record["device"].toString().toStdString());
      EXPECT_EQ(record.contains("station"), c.station.has_value());
      if (c.station) EXPECT_EQ(record["station"].toString().toStdString(), *c.station);
    }
    EXPECT_EQ(devices, (std::set<std::string>{first, second}));
  }
  EXPECT_EQ(runIds.size(), std::size(cases)) << "each run has an id of its own";
}

// Over USB the record names the unit as the bus tells of the device the job
// opened: its serial number and its port chain, where the system gives them.
TEST(RunRecord, OverUsbNamesTheUnitTheBusTellsOf) {
  // Here the program's steps run inside the test, from ParseFlashOptions to RunTargets, since a
  // fake bus in memory cannot be handed to another process.
  const std::string path = "/dev/hidraw-test4";
  const struct {
    const char* name;
    QStringList link;
    // The record joins the second and third strings with a hyphen: "1" and "2.3" give "1-2.3". An
    // empty serial number, or no placement at all, becomes null.
    HidPlacement placement;
    QJsonValue serialNumber;
    QJsonValue portChain;
  } cases[] = {
      {"the first device, behind a hub", {"--usb"}, {"VX-00417", "1", "2.3"}, "VX-00417", "1-2.3"},
      {"a named device without a serial number", {"--usb-device", QString::fromStdString(path)}, {"", "3", "1"},
       QJsonValue(), "3-1"},
      {"a device the system says nothing of", {"--usb"}, {}, QJsonValue(), QJsonValue()},
  };
  // As corvane-flash's main takes them over, once.
  cli::StopSignals stopSignals;
  ASSERT_TRUE(stopSignals.Prepare());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string image = folder.WriteFile("app.bin", PatternBytes(600));
    const std::string reportPath = folder.File("line.jsonl");
    const auto bus = std::make_shared<FakeHidBus>();
    FakeUsbDevice device(*bus, path, {}, c.placement);

    std::vector<std::string> arguments;
    for (const QString& argument : c.link) arguments.push_back(argument.toStdString());
    for (const std::string& argument : {std::string("--quiet"), std::string("--report"), reportPath, image})
      arguments.push_back(argument);
    // These point into `arguments`, which must stay unchanged from here on. The list starts with
    // the first option; there is no program name in front.
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    const Result<cli::FlashOptions> options = cli::ParseFlashOptions(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(options) << options.failure();
    const Result<std::vector<cli::FlashTarget>> targets = cli::ListTargets(options.value(), *bus);
    ASSERT_TRUE(targets) << targets.failure();

    report::ReportFile report;
    std::string error;
    ASSERT_TRUE(report.Open(reportPath, error)) << error;
    report::ReportWriter writer(report);
    cli::FlashRecording recording;
    // A new set is made for each case, as it is moved into RunTargets. The lambda gives the
    // session the fake bus in place of the system's and holds a share of it. No --record is given,
    // so the recording is handed over unstarted.
    cli::FlashRunParts parts{report, writer, stopSignals, recording,
                             [bus] { return SessionOptions(bus, MakeSystemSerialPort); }};
    EXPECT_EQ(cli::RunTargets(options.value(), targets.value(), std::move(parts)), 0);

    // Read while the report is still open: the record has to be in the file by the time RunTargets
    // returns.
    const std::vector<QJsonObject> records = Records(reportPath);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["result"].toString(), "success");
    EXPECT_EQ(records[0]["device"].toString().toStdString(), path);
    // A key left out would read as undefined, which does not equal the null expected here.
    EXPECT_EQ(records[0]["usb_serial_number"], c.serialNumber);
    EXPECT_EQ(records[0]["usb_port_chain"], c.portChain);
  }
}

}  // namespace
}  // namespace corvane::testing
