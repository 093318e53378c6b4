// The run record: a line a JSON parser reads back to the exact bytes, and a
// file that never holds half a record.
#include "report/report_record.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

#include "base/version.h"
#include "tests/support/temp_folder.h"

namespace corvane::report {
namespace {

ReportRecord Sample() {
  ReportRecord record;
  record.target = "COM3";
  record.link = "serial";
  record.baud = "115200";
  record.job = "application";
  record.imagePath = "/tmp/app \xC3\xA9.bin";
  record.image = {3000, std::string(64, 'a')};
  record.start = QDateTime(QDate(2026, 3, 2), QTime(14, 5, 9, 120), Qt::OffsetFromUTC, 3600);
  record.end = record.start.addMSecs(2046);
  record.bytesSent = 2816;
  record.result = "failed";
  record.log = {std::string("Bios Version: V\x01\xE9\"\\x", 20), "Error: Updating abort!!!"};
  record.reason = {"the device did not answer"};
  return record;
}

TEST(ReportLine, IsOneLineThatAParserReadsBackExactly) {
  const ReportRecord record = Sample();
  const std::string line = ReportLine(record);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  QJsonParseError error{};
  const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
  EXPECT_EQ(object["schema"].toString(), kReportSchema);
  EXPECT_EQ(object["start"].toString(), "2026-03-02T14:05:09.120+01:00");
  EXPECT_EQ(object["end"].toString(), "2026-03-02T14:05:11.166+01:00");
  EXPECT_DOUBLE_EQ(object["duration_s"].toDouble(), 2.046);
  EXPECT_EQ(object["image"]["path"].toString().toStdString(), record.imagePath);  // a UTF-8 path stays UTF-8
  // The device's bytes, control and high ones included, come back as they were sent.
  const QJsonArray log = object["log"].toArray();
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[0].toString().toLatin1().toStdString(), record.log[0]);
  EXPECT_EQ(object["bytes_sent"].toInt(), 2816);
  EXPECT_TRUE(object["image"]["size"].isDouble());

  ReportRecord unreadable = record;
  unreadable.image = {};
  unreadable.link = "usb";
  unreadable.baud.clear();
  const QJsonObject other = QJsonDocument::fromJson(QByteArray::fromStdString(ReportLine(unreadable))).object();
  EXPECT_TRUE(other["image"]["size"].isNull());
  EXPECT_TRUE(other["image"]["sha256"].isNull());
  EXPECT_TRUE(other["baud"].isNull());
}

QJsonObject Parsed(const ReportRecord& record) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(ReportLine(record))).object();
}

// A reader of the first version's records reads the second's: every field it
// knew is there, of the type it knew.
TEST(ReportLine, KeepsEveryFieldOfTheFirstVersionAsItWas) {
  const struct {
    const char* field;
    QJsonValue::Type type;
  } version1[] = {
      {"schema", QJsonValue::String}, {"target", QJsonValue::String},     {"link", QJsonValue::String},
      {"baud", QJsonValue::String},   {"job", QJsonValue::String},        {"image", QJsonValue::Object},
      {"start", QJsonValue::String},  {"end", QJsonValue::String},        {"duration_s", QJsonValue::Double},
      {"bytes_sent", QJsonValue::Double}, {"result", QJsonValue::String}, {"log", QJsonValue::Array},
      {"reason", QJsonValue::Array},
  };
  const QJsonObject object = Parsed(Sample());
  for (const auto& field : version1) EXPECT_EQ(object[field.field].type(), field.type) << field.field;
  for (const char* field : {"path", "size", "sha256"}) EXPECT_TRUE(object["image"].toObject().contains(field)) << field;
  EXPECT_TRUE(object["schema"].toString().startsWith("corvane-report-"));
}

// What the second version adds: the tool, the device behind the target, the
// run, the station when one was named, and over USB the unit as the system
// tells it; what is not known is null, the station absent.
TEST(ReportLine, NamesTheToolTheDeviceTheRunTheStationAndTheUnit) {
  const struct {
    const char* name;
    std::string device;
    HidPlacement placement;
    std::string station;
    QJsonValue expectedDevice;
    QJsonValue serialNumber;
    QJsonValue portChain;
  } cases[] = {
      {"serial", "/dev/ttyUSB0", {}, "", "/dev/ttyUSB0", QJsonValue(), QJsonValue()},
      {"usb behind a hub, a station", "/dev/hidraw3", {"VX-00417", "1", "1.4"}, "line2-bench7", "/dev/hidraw3",
       "VX-00417", "1-1.4"},
      {"usb without a serial number", "/dev/hidraw5", {"", "2", "3"}, "", "/dev/hidraw5", QJsonValue(), "2-3"},
      {"usb, where it is plugged unknown", "/dev/hidraw7", {"VX-9", "", ""}, "", "/dev/hidraw7", "VX-9",
       QJsonValue()},
      {"no device found", "", {}, "", QJsonValue(), QJsonValue(), QJsonValue()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRecord record = Sample();
    record.device = c.device;
    record.placement = c.placement;
    record.station = c.station;
    record.runId = "6f1c2e9a-0b7d-4c1e-9a55-3f0e8d2b7c41";
    const QJsonObject object = Parsed(record);
    EXPECT_EQ(object["schema"].toString(), "corvane-report-2");
    EXPECT_EQ(object["tool"]["name"].toString(), "corvane-flash");
    EXPECT_EQ(object["tool"]["version"].toString(), kProgramVersion);
    EXPECT_EQ(object["tool"]["commit"].toString(), BuildCommit());
    EXPECT_EQ(object["run_id"].toString().toStdString(), record.runId);
    for (const auto& [field, value] : {std::pair{"device", c.expectedDevice}, std::pair{"usb_serial_number", c.serialNumber},
                                       std::pair{"usb_port_chain", c.portChain}}) {
      EXPECT_TRUE(object.contains(field)) << field;
      EXPECT_EQ(object[field], value) << field;
    }
    EXPECT_EQ(object.contains("station"), !c.station.empty());
    if (!c.station.empty()) EXPECT_EQ(object["station"].toString().toStdString(), c.station);
  }
}

TEST(RunRecord, RunIdsAreNewEachTime) {
  const std::string first = NewRunId();
  EXPECT_EQ(first.size(), 36u) << first;
  EXPECT_NE(NewRunId(), first);
}

// What a record and a closing line take from a target's request and its job.
TEST(RunRecord, TakesTheLinkRateKindAndImageFromTheRequest) {
  const struct {
    const char* name;
    JobRequest request;
    const char* link;
    const char* baud;
    const char* job;
    const char* device;  // the port's device, or the USB path named
  } cases[] = {
      {"serial application", {JobKind::Application, LinkKind::Serial, "/tmp/a.bin", "COM3", "/dev/ttyS2",
                              "COM3 (/dev/ttyS2: no port-map link)", 57600, ""},
       "serial", "57600", "application", "/dev/ttyS2"},
      {"usb boot loader: no rate", {JobKind::BootLoader, LinkKind::Usb, "/tmp/b.bin", "", "", "", 0, "/dev/hidraw3"},
       "usb", "", "bootloader", "/dev/hidraw3"},
      {"usb, the first device: none named yet", {JobKind::Application, LinkKind::Usb, "/tmp/a.bin", "", "", "", 0, ""},
       "usb", "", "application", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportRecord record = RunRecord("target", c.request);
    EXPECT_EQ(record.target, "target");
    EXPECT_EQ(record.link, c.link);
    EXPECT_EQ(record.baud, c.baud);
    EXPECT_EQ(record.job, c.job);
    EXPECT_EQ(record.imagePath, c.request.imagePath);
    EXPECT_EQ(record.device, c.device);
  }
}

TEST(SummaryLine, SaysTheResultAndWhatTheDeviceTookInTheJobsTime) {
  const QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(14, 5, 9, 120), Qt::OffsetFromUTC, 3600);
  ReportCollector read({512, std::string(64, 'a')});
  read.OnJobEvent(JobEvent::Log("Update Success.\r\n"));
  read.OnJobEvent(JobEvent::Finished(true));
  EXPECT_EQ(SummaryLine("COM3", "success", read, start, start.addMSecs(1260)),
            "[COM3] success: 512 of 512 bytes in 1.3 s\r\n");
  const ReportCollector unread({});
  EXPECT_EQ(SummaryLine("/dev/hidraw1", "interrupted", unread, start, start.addMSecs(40)),
            "[/dev/hidraw1] interrupted: the image could not be read\r\n");
}

// A file that cannot take the whole record (here: past the process's file
// size limit, as a full disk would) keeps none of it, and says so.
TEST(ReportFile, AWriteThatFallsShortLeavesNoHalfRecord) {
  testing::TempFolder folder;
  const std::string path = folder.File("line.jsonl");
  ReportFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  const std::string first = ReportLine(Sample());
  ASSERT_EQ(file.TryAppend(first, error), ReportFile::Appended::Written) << error;

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  tight.rlim_cur = first.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const ReportFile::Appended appended = file.TryAppend(first, error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(appended, ReportFile::Appended::Failed);
  EXPECT_NE(error.find("did not take a record"), std::string::npos) << error;
  EXPECT_EQ(std::filesystem::file_size(path), first.size());
  ASSERT_EQ(file.TryAppend(first, error), ReportFile::Appended::Written) << error;  // the next goes on after the whole one
  EXPECT_EQ(std::filesystem::file_size(path), 2 * first.size());
}

// The record's image is what the job read to send, once it has read it all;
// its end is when the job said it ended, not when the event was handled.
TEST(ReportCollector, TheImageIsTheBytesTheJobSentAndTheEndTheJobsOwn) {
  const ImageFacts atStart{3000, std::string(64, 'a')};
  ReportCollector failedEarly(atStart);
  failedEarly.OnJobEvent(JobEvent::ProgressRange(12));
  failedEarly.OnJobEvent(JobEvent::ProgressPos(5));
  failedEarly.OnJobEvent(JobEvent::Finished(false));
  EXPECT_EQ(failedEarly.Image().size, atStart.size);
  EXPECT_EQ(failedEarly.Image().sha256, atStart.sha256);
  EXPECT_EQ(failedEarly.BytesSent(), 4u * 256);

  ReportCollector sent(atStart);
  EXPECT_FALSE(sent.End());
  sent.OnJobEvent(JobEvent::ProgressRange(2));
  sent.OnJobEvent(JobEvent::ProgressPos(1));
  sent.OnJobEvent(JobEvent::ProgressPos(2));
  sent.OnJobEvent(JobEvent::ImageRead(300, std::string(64, 'b')));
  JobEvent finished = JobEvent::Finished(true);
  finished.at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'123));
  sent.OnJobEvent(finished);
  EXPECT_EQ(sent.Image().size, 300u);
  EXPECT_EQ(sent.Image().sha256, std::string(64, 'b'));
  EXPECT_EQ(sent.BytesSent(), 300u);
  ASSERT_TRUE(sent.End());
  EXPECT_EQ(sent.End()->toMSecsSinceEpoch(), 1'800'000'000'123);
}

}  // namespace
}  // namespace corvane::report
