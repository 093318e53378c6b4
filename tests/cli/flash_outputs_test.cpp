// What corvane-flash writes besides its log: the record it appends to
// --report and the trace of --record. Each holds what happened (the image
// the device was sent, when the job ended), neither is written anywhere but
// into a regular file the user meant, and a record that is lost fails the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <fstream>
#include <thread>

#include "jobs/log_text.h"
#include "tests/support/child_process.h"
#include "tests/support/flash_run.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<QJsonObject> Records(const std::string& path) {
  std::vector<QJsonObject> records;
  std::istringstream lines(Contents(path));
  for (std::string line; std::getline(lines, line);) {
    QJsonParseError error{};
    records.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object());
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  }
  return records;
}

std::string Sha256(const Bytes& bytes) {
  const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The image rewritten in place after the run has started, before the job
// reads it: the device gets the new bytes, and so must the record say.
TEST(FlashOutputs, TheRecordsImageIsTheBytesTheDeviceWasSent) {
  TempFolder folder;
  const std::string imagePath = folder.WriteFile("loader.bin", PatternBytes(3000, 1));
  const Bytes rewritten = PatternBytes(3000, 2);
  const std::string report = folder.File("line.jsonl");
  devsim::SerialDeviceSim device;
  ASSERT_TRUE(device.Start());

  QProcess flash;
  flash.start(CORVANE_FLASH_BINARY, {"--bootloader", "--port", Q(device.SlavePath()), "--baud", "115200", "--report",
                                     Q(report), Q(imagePath)});
  // The boot loader job logs its version first and measures the image only
  // after the rate switch's two seconds.
  std::string out;
  ASSERT_TRUE(ReadOutputUntil(flash, out, "Bios Version", 30s)) << out;
  {
    std::ofstream file(imagePath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(rewritten.data()), static_cast<std::streamsize>(rewritten.size()));
  }
  const FlashRun run = FinishRun(flash, 60s, out);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Bytes received = device.LastImage();
  ASSERT_GE(received.size(), rewritten.size());
  ASSERT_EQ(Bytes(received.begin(), received.begin() + 3000), rewritten);
  const auto records = Records(report);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result"].toString(), "success");
  EXPECT_EQ(records[0]["image"]["sha256"].toString().toStdString(), Sha256(rewritten));
  EXPECT_EQ(records[0]["image"]["size"].toInt(), 3000);
}

// Refused before any device is touched: a FIFO (whose open would wait for a
// reader with the stop signals held off), the image itself under another
// name, the report as the trace.
TEST(FlashOutputs, AnOutputThatIsNotARegularFileOrIsTheImageIsRefusedBeforeAnyDevice) {
  TempFolder folder;
  const Bytes imageBytes = PatternBytes(300);
  const std::string image = folder.WriteFile("app.bin", imageBytes);
  const std::string imageLink = folder.File("same-app.bin");
  ASSERT_EQ(::link(image.c_str(), imageLink.c_str()), 0);
  const std::string fifo = folder.File("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string report = folder.File("line.jsonl");
  devsim::SerialDeviceSim device;
  ASSERT_TRUE(device.Start());
  const QString port = Q(device.SlavePath());
  const std::string tryHelp = "\nTry 'corvane-flash --help' for the options.\n";
  const struct {
    const char* name;
    QStringList arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      {"a FIFO as the report", {"--report", Q(fifo)}, 2,
       "corvane-flash: cannot write the report " + fifo + ": not a regular file" + tryHelp},
      {"a FIFO as the trace", {"--record", Q(fifo)}, 1, "corvane-flash: cannot create " + fifo + ": not a regular file\n"},
      {"the image as the trace", {"--record", Q(imageLink)}, 2,
       "corvane-flash: --record " + imageLink + " is the image file" + tryHelp},
      {"the image as the report", {"--report", Q(folder.Path() + "/./app.bin")}, 2,
       "corvane-flash: --report " + folder.Path() + "/./app.bin is the image file" + tryHelp},
      {"the report as the trace", {"--report", Q(report), "--record", Q(folder.Path() + "//line.jsonl")}, 2,
       "corvane-flash: --record " + folder.Path() + "//line.jsonl is the report file" + tryHelp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FlashRun run = Flash(QStringList{"--port", port} + c.arguments + QStringList{Q(image)});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadFileBytes(image), imageBytes);
  }
  EXPECT_TRUE(device.WireFromHostBytes().empty());
}

// Another program holds the report's lock while the job ends: a stop signal
// is obeyed at once (the record is then lost, and said to be), and a record
// written once the lock is let go says when the job ended, not when it was
// written.
TEST(FlashOutputs, ARecordWaitingForTheReportsLockHoldsUpNeitherTheSignalsNorTheEnd) {
  TempFolder folder;
  const QString image = Q(folder.WriteFile("app.bin", PatternBytes(300)));
  const std::string report = folder.File("line.jsonl");
  { std::ofstream create(report); }
  const int holder = ::open(report.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  devsim::SerialDeviceSim device;
  ASSERT_TRUE(device.Start());
  const QStringList arguments{"--port", Q(device.SlavePath()), "--baud", "115200", "--report", Q(report), image};

  for (const bool signal : {true, false}) {
    SCOPED_TRACE(signal ? "a stop signal" : "the lock let go");
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    QProcess flash;
    flash.start(CORVANE_FLASH_BINARY, arguments);
    std::string out;
    ASSERT_TRUE(ReadOutputUntil(flash, out, log_text::kUpdateSuccess, 30s)) << out;
    // The port closed: the job is over.
    ASSERT_TRUE(device.WaitForHangUp(signal ? 1 : 2, 10000));
    if (signal) {
      ::kill(static_cast<pid_t>(flash.processId()), SIGINT);
      const FlashRun run = FinishRun(flash, 60s, out);  // the lock is still held
      EXPECT_EQ(run.exitCode, 130) << run.err;
      EXPECT_NE(run.err.find("did not take a record: another program held its lock when the run was stopped"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("the device had taken the whole image"), std::string::npos) << run.err;
      EXPECT_EQ(Contents(report), "");
    } else {
      std::this_thread::sleep_for(1s);  // the record waits meanwhile
      const QDateTime letGo = QDateTime::currentDateTime();
      ASSERT_EQ(::flock(holder, LOCK_UN), 0);
      const FlashRun run = FinishRun(flash, 60s, out);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      const auto records = Records(report);
      ASSERT_EQ(records.size(), 1u);
      const QDateTime end = QDateTime::fromString(records[0]["end"].toString(), Qt::ISODateWithMs);
      EXPECT_LT(end, letGo) << records[0]["end"].toString().toStdString();
    }
  }
  ::close(holder);
}

// A report the disk will not take (here: past the process's file size
// limit, which fails the write as a full disk does) fails the run.
TEST(FlashOutputs, ARecordThatCouldNotBeWrittenFailsTheRun) {
  TempFolder folder;
  const QString image = Q(folder.WriteFile("app.bin", PatternBytes(300)));
  const std::string report = folder.WriteFile("line.jsonl", Bytes(1000, 'x'));
  devsim::SerialDeviceSim device;
  ASSERT_TRUE(device.Start());
  QProcess flash;
  flash.setChildProcessModifier([] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1100;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  flash.start(CORVANE_FLASH_BINARY, {"--port", Q(device.SlavePath()), "--baud", "115200", "--report", Q(report), image});
  const FlashRun run = FinishRun(flash, 60s);
  EXPECT_EQ(run.out, std::string("Bios Version: VX300 APP 1.1.1\r\n") + log_text::kUpdating + log_text::kUpdateSuccess);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("corvane-flash: the report " + report + " did not take a record: "), std::string::npos)
      << run.err;
  EXPECT_EQ(Contents(report), std::string(1000, 'x'));
}

// --usb-all on a bus without the device: the report shows the run.
TEST(FlashOutputs, UsbAllThatFindsNoDeviceIsRecorded) {
  TempFolder folder;
  const std::string bus = folder.File("bus");
  ASSERT_EQ(::mkdir(bus.c_str(), 0700), 0);
  const Bytes imageBytes = PatternBytes(300);
  const QString image = Q(folder.WriteFile("app.bin", imageBytes));
  const std::string report = folder.File("line.jsonl");
  QProcess flash;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("CORVANE_HID_BUS", Q(bus));
  flash.setProcessEnvironment(environment);
  flash.start(CORVANE_FLASH_BINARY, {"--usb-all", "--report", Q(report), image});
  const FlashRun run = FinishRun(flash, 60s);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(Count(run.err, "\n"), 1u) << run.err;
  const std::string reason = run.err.substr(std::string("corvane-flash: ").size(), run.err.size() - 16);
  const auto records = Records(report);
  ASSERT_EQ(records.size(), 1u) << Contents(report);
  const QJsonObject& record = records[0];
  EXPECT_EQ(record["schema"].toString(), "corvane-report-2");
  EXPECT_EQ(record["target"].toString(), "usb-all");
  EXPECT_EQ(record["link"].toString(), "usb");
  EXPECT_TRUE(record["baud"].isNull());
  EXPECT_EQ(record["result"].toString(), "failed");
  EXPECT_EQ(record["bytes_sent"].toInt(), 0);
  EXPECT_EQ(record["image"]["sha256"].toString().toStdString(), Sha256(imageBytes));
  EXPECT_TRUE(record["log"].toArray().isEmpty());
  ASSERT_EQ(record["reason"].toArray().size(), 1);
  EXPECT_EQ(record["reason"][0].toString().toStdString(), reason);
  EXPECT_TRUE(record["device"].isNull()) << "no device was found to name";
  EXPECT_FALSE(record["run_id"].toString().isEmpty());
}

// An image that will not open fails every target alike: said once, before
// any device is touched, and recorded for each.
TEST(FlashOutputs, AnImageThatWillNotOpenIsSaidOnceBeforeAnyDevice) {
  TempFolder folder;
  const std::string missing = folder.File("missing.bin");
  const std::string report = folder.File("line.jsonl");
  devsim::SerialDeviceSim first, second;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  const FlashRun run = Flash({"--port", Q(first.SlavePath()), "--port", Q(second.SlavePath()), "--report", Q(report),
                              Q(missing)});
  EXPECT_EQ(run.exitCode, 1);
  const std::string reason = "the image file \"" + missing + "\" does not exist: check its path";
  EXPECT_EQ(run.err, "corvane-flash: " + reason + "\n");
  for (const auto* device : {&first, &second}) {
    const std::string name = "[" + device->SlavePath() + "] ";
    EXPECT_EQ(Count(run.out, name + "Error: Can't open application file!!!\r\n"), 1u) << run.out;
    EXPECT_EQ(Count(run.out, name + "failed: the image could not be read\r\n"), 1u) << run.out;
    EXPECT_TRUE(device->WireFromHostBytes().empty());
  }
  const auto records = Records(report);
  ASSERT_EQ(records.size(), 2u);
  for (const QJsonObject& record : records) {
    EXPECT_EQ(record["result"].toString(), "failed");
    EXPECT_TRUE(record["image"]["sha256"].isNull());
    ASSERT_EQ(record["reason"].toArray().size(), 1);
    EXPECT_EQ(record["reason"][0].toString().toStdString(), reason);
  }

  // One target says it as its lone job always has, and a USB device that
  // is not there is not reached.
  const struct {
    QStringList link;
    std::string out;
  } alone[] = {
      {{"--port", Q(first.SlavePath())}, "Error: Can't open application file!!!\r\n"},
      {{"--usb-device", Q(folder.File("hidraw9"))},
       "Error: Can't open application file!!!\r\nError: Updating abort!!!\r\n"},
  };
  for (const auto& c : alone) {
    const FlashRun lone = Flash(c.link + QStringList{Q(missing)});
    EXPECT_EQ(lone.exitCode, 1);
    EXPECT_EQ(lone.out, c.out);
    EXPECT_EQ(lone.err, "corvane-flash: " + reason + "\n");
  }
  EXPECT_TRUE(first.WireFromHostBytes().empty());
}

}  // namespace
}  // namespace corvane::testing
