// Several devices in one run of corvane-flash, and the record it leaves.
#include <signal.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "report/report_record.h"
#include "tests/support/flash_run.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Runs the corvane-flash program against simulated serial devices and checks what it leaves
// behind: its output, its exit code and its report. The output of a run with several targets is
// cut into lines at CR LF and sorted by the "[NAME] " in front of each; the report is cut at LF
// and each line parsed as a JSON object. The devices are flashed at the same time, so the tests do
// not count on an order between them. A simulator has to be up before the program starts, as its
// path goes into a --port argument or the port map.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Empty lines in the middle are kept: "a\n\nb" cut at "\n" gives "a", "" and "b". `end` must not
  // be empty, as find would then match at `from` for ever.
  for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size())
    lines.push_back(text.substr(from, at - from));
  // What follows the last terminator counts as a line only if there is something: "a\nb\n" gives
  // two lines, not three, and "a\nb" gives the same two.
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// The lines of one target in a run's output, without their "[NAME] ".
std::vector<std::string> LinesOf(const std::string& out, const std::string& name) {
  std::vector<std::string> own;
  // With the bracket closed in the prefix, "COM1" takes "[COM1] ..." but not "[COM1 (/dev/x)]
  // ...". The port-name test needs this to tell a job's own lines from the closing one.
  const std::string prefix = "[" + name + "] ";
  for (const std::string& line : SplitLines(out, "\r\n"))
    if (line.rfind(prefix, 0) == 0) own.push_back(line.substr(prefix.size()));
  return own;
}

std::string Sha256(const std::vector<std::uint8_t>& bytes) {
  const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

// Four serial devices at once: three from one simulator (--count 3, each
// saving to its own file) and one that refuses the size word. The three take
// the image byte for byte, the faulty one fails with its own log, the run
// exits 1, and the report holds a record per device that a JSON parser reads.
TEST(ProductionLine, FourSerialDevicesAtOnceOneFaulty) {
  TempFolder folder;
  const std::vector<std::uint8_t> image = PatternBytes(3000, 7);
  const QString imagePath = QString::fromStdString(folder.WriteFile("app.bin", image));
  const std::string report = folder.File("line.jsonl");

  QProcess fixture;
  fixture.start(CORVANE_DEVSIM_BINARY, {"serial", "--count", "3", "--no-pace", "--save",
                                        QString::fromStdString(folder.File("saved.bin")), "--exit-after-image"});
  std::string listed;
  // One newline satisfies this read, and the other two paths may come later; the loop below goes
  // on until the text splits into three or nothing arrives for 5 s.
  ASSERT_TRUE(ReadOutputUntil(fixture, listed, "\n", 10s)) << fixture.readAllStandardError().toStdString();
  while (SplitLines(listed, "\n").size() < 3 && fixture.waitForReadyRead(5000))
    listed += fixture.readAllStandardOutput().toStdString();
  const std::vector<std::string> good = SplitLines(listed, "\n");
  ASSERT_EQ(good.size(), 3u) << listed;

  devsim::SerialDeviceOptions refusing;
  refusing.replyToSize = std::optional<std::uint8_t>('X');
  devsim::SerialDeviceSim faulty(refusing);
  ASSERT_TRUE(faulty.Start());
  const std::string faultyPort = faulty.SlavePath();

  // What a run with that device alone logs.
  const FlashRun alone = Flash({"--port", QString::fromStdString(faultyPort), "--baud", "115200", imagePath}, 120s);
  ASSERT_EQ(alone.exitCode, 1);
  // The same simulator serves the next run too, so the lone run's hang-up is awaited before the
  // port is opened again.
  ASSERT_TRUE(faulty.WaitForHangUp(1, 5000));
  const std::vector<std::string> faultyLog = SplitLines(alone.out, "\r\n");
  const std::vector<std::string> goodLog = {"Bios Version: VX300 APP 1.1.1", "Updating, don't remove power.",
                                            "Update Success."};

  // The faulty device stands third, so a good one listed after it has to finish as well.
  const std::vector<std::string> targets = {good[0], good[1], faultyPort, good[2]};
  QStringList arguments{"--baud", "115200", "--report", QString::fromStdString(report), imagePath};
  for (const std::string& target : targets) arguments << "--port" << QString::fromStdString(target);
  const FlashRun run = Flash(arguments, 120s);
  EXPECT_EQ(run.exitCode, 1) << run.err;

  // Every line is a target's; each target's lines are a lone run's, then its summary.
  for (const std::string& line : SplitLines(run.out, "\r\n")) EXPECT_EQ(line.rfind("[", 0), 0u) << line;
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    std::vector<std::string> lines = LinesOf(run.out, target);
    ASSERT_FALSE(lines.empty());
    const std::string summary = lines.back();
    // The summary is taken off because a lone run prints none: what is left must equal the lone
    // run's lines exactly.
    lines.pop_back();
    if (target == faultyPort) {
      EXPECT_EQ(lines, faultyLog);
      EXPECT_TRUE(QRegularExpression("^failed: 0 of 3000 bytes in [0-9.]+ s$")
                      .match(QString::fromStdString(summary)).hasMatch()) << summary;
    } else {
      EXPECT_EQ(lines, goodLog);
      EXPECT_TRUE(QRegularExpression("^success: 3000 of 3000 bytes in [0-9.]+ s$")
                      .match(QString::fromStdString(summary)).hasMatch()) << summary;
    }
  }
  // The reason is the faulty device's alone, and says which it is.
  EXPECT_NE(run.err.find("corvane-flash: [" + faultyPort + "] "), std::string::npos) << run.err;
  for (const std::string& target : good) EXPECT_EQ(run.err.find("[" + target + "]"), std::string::npos) << run.err;

  // The simulator process ends by itself once its devices have the image, so its end also means
  // that the saved files can be read.
  ASSERT_TRUE(fixture.waitForFinished(10000)) << "a device did not receive the whole image";
  for (int number = 1; number <= 3; ++number) {
    const std::vector<std::uint8_t> saved = ReadFileBytes(folder.File("saved-" + std::to_string(number) + ".bin"));
    // 3000 is not a multiple of 256, and each device receives 12 * 256 = 3072 bytes. The 72 bytes
    // of fill are left out of the comparison, and the record's bytes_sent below counts 3000,
    // without them.
    ASSERT_EQ(saved.size(), 3072u) << number;
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.begin() + 3000), image) << number;
  }

  std::ifstream file(report, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::vector<std::string> records = SplitLines(text, "\n");
  ASSERT_EQ(records.size(), 4u) << text;
  // SplitLines gives the same four records with or without a final newline, so the newline is
  // checked on its own; without it the next record appended would join this line.
  ASSERT_EQ(text.back(), '\n');
  std::map<std::string, QJsonObject> byTarget;
  for (const std::string& line : records) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    ASSERT_TRUE(document.isObject()) << line;
    // A second record for one target would overwrite the first here; with four records in all,
    // another target would then be missing and the count below would fail.
    byTarget[document.object()["target"].toString().toStdString()] = document.object();
  }
  // Milliseconds and a numeric offset are both required; a stamp that ends in "Z" or has no offset
  // does not match.
  const QRegularExpression isoWithOffset(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    ASSERT_EQ(byTarget.count(target), 1u);
    const QJsonObject record = byTarget[target];
    const bool isFaulty = target == faultyPort;
    EXPECT_EQ(record["schema"].toString(), report::kReportSchema);
    EXPECT_EQ(record["link"].toString(), "serial");
    EXPECT_EQ(record["baud"].toString(), "115200");
    EXPECT_EQ(record["job"].toString(), "application");
    EXPECT_EQ(record["image"]["path"].toString(), imagePath);
    EXPECT_EQ(record["image"]["size"].toInt(), 3000);
    EXPECT_EQ(record["image"]["sha256"].toString().toStdString(), Sha256(image));
    EXPECT_EQ(record["result"].toString(), isFaulty ? "failed" : "success");
    EXPECT_EQ(record["bytes_sent"].toInt(), isFaulty ? 0 : 3000);
    std::vector<std::string> log;
    for (const auto& line : record["log"].toArray()) log.push_back(line.toString().toStdString());
    EXPECT_EQ(log, isFaulty ? faultyLog : goodLog);
    EXPECT_EQ(record["reason"].toArray().isEmpty(), !isFaulty);
    for (const char* field : {"start", "end"})
      EXPECT_TRUE(isoWithOffset.match(record[field].toString()).hasMatch()) << record[field].toString().toStdString();
    const QDateTime start = QDateTime::fromString(record["start"].toString(), Qt::ISODateWithMs);
    const QDateTime end = QDateTime::fromString(record["end"].toString(), Qt::ISODateWithMs);
    // With the stamps cut to whole milliseconds, their difference can miss a finer measured
    // duration by almost 1 ms: from 0.9 ms to 2000.1 ms they read 0 and 2000, so 2.000 s for
    // 1.9992 s. The 1.5 ms allowed covers that.
    EXPECT_NEAR(record["duration_s"].toDouble(), static_cast<double>(start.msecsTo(end)) / 1000.0, 0.0015);
    EXPECT_GT(record["duration_s"].toDouble(), 1.0);  // the job's own sleeps alone take longer
  }
}

// A run over port-map names closes with what each name stood for: the
// device its link led to, or the link that led nowhere. The targets' own
// lines keep the names as given.
TEST(ProductionLine, TheClosingLinesSayWhatEachPortNameStoodFor) {
  TempFolder folder;
  const QString image = QString::fromStdString(folder.WriteFile("app.bin", PatternBytes(300, 5)));
  devsim::SerialDeviceSim device;
  ASSERT_TRUE(device.Start());
  const std::string map = folder.File("config") + "/corvane/ports";
  std::filesystem::create_directories(map);
  std::filesystem::create_symlink(device.SlavePath(), map + "/COM1");
  // Nothing is ever made at this target, and a symbolic link needs none to exist, so COM2 is in
  // the map but leads nowhere.
  std::filesystem::create_symlink(folder.File("stopped-simulator"), map + "/COM2");

  QProcess flash;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Sends the program to the map made above and away from the port map of whoever runs the test.
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder.File("config")));
  flash.setProcessEnvironment(environment);
  flash.start(CORVANE_FLASH_BINARY, {"--port", "COM1", "--port", "COM2", "--baud", "115200", image});
  const FlashRun run = FinishRun(flash, 60s);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(LinesOf(run.out, "COM1").front(), "Bios Version: VX300 APP 1.1.1") << run.out;
  EXPECT_EQ(LinesOf(run.out, "COM2"), std::vector<std::string>{"Error: Can't open communication port!!!"}) << run.out;
  const std::vector<std::string> com1 = LinesOf(run.out, "COM1 (" + device.SlavePath() + ")");
  ASSERT_EQ(com1.size(), 1u) << run.out;
  EXPECT_TRUE(QRegularExpression("^success: 300 of 300 bytes in [0-9.]+ s$").match(QString::fromStdString(com1[0])).hasMatch())
      << com1[0];
  const std::vector<std::string> com2 =
      LinesOf(run.out, "COM2 (" + map + "/COM2 -> " + folder.File("stopped-simulator") + ": points nowhere)");
  ASSERT_EQ(com2.size(), 1u) << run.out;
  EXPECT_TRUE(QRegularExpression("^failed: 0 of 300 bytes in [0-9.]+ s$").match(QString::fromStdString(com2[0])).hasMatch())
      << com2[0];
}

// Ctrl-C while two devices are being flashed stops both; each still gets a
// whole record, marked interrupted, and the run exits as a signal says.
TEST(ProductionLine, AStopSignalEndsEveryJobAndEachRecordSaysInterrupted) {
  TempFolder folder;
  // About 4.5 s of line time at 115200: the signal comes while blocks go out.
  const QString image = QString::fromStdString(folder.WriteFile("app.bin", PatternBytes(200 * 256, 3)));
  const std::string report = folder.File("line.jsonl");
  devsim::SerialDeviceOptions paced;
  // Without pacing the image could be through before the signal comes. At ten bits a byte 115200
  // baud carries 11520 bytes a second, so 51200 bytes take about 4.4 s.
  paced.paceAtLineRate = true;
  devsim::SerialDeviceSim first(paced), second(paced);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());

  QProcess flash;
  flash.start(CORVANE_FLASH_BINARY, {"--port", QString::fromStdString(first.SlavePath()), "--port",
                                     QString::fromStdString(second.SlavePath()), "--baud", "115200", "--report",
                                     QString::fromStdString(report), image});
  std::string out;
  // Both jobs must have printed this line before the signal, or one might be stopped before it has
  // started to update and end with another log.
  ASSERT_TRUE(ReadOutputUntil(flash, out, "[" + second.SlavePath() + "] Updating", 30s)) << out;
  ASSERT_TRUE(ReadOutputUntil(flash, out, "[" + first.SlavePath() + "] Updating", 30s)) << out;
  ::kill(static_cast<pid_t>(flash.processId()), SIGINT);
  ASSERT_TRUE(flash.waitForFinished(30000));
  // 130 is 128 + 2, the number of SIGINT, as a shell reports it. The program has to return it
  // itself: had the signal killed it, QProcess would see a crash.
  EXPECT_EQ(flash.exitCode(), 130) << flash.readAllStandardError().toStdString();
  out += flash.readAllStandardOutput().toStdString();

  std::ifstream file(report, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::vector<std::string> records = SplitLines(text, "\n");
  ASSERT_EQ(records.size(), 2u) << text;
  for (const std::string& line : records) {
    // A line that is cut short parses to an empty object, whose result is "" and fails the next
    // check, so a torn record is caught without a look at the parse error.
    const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    EXPECT_EQ(record["result"].toString(), "interrupted") << line;
    EXPECT_EQ(record["log"].toArray().last().toString(), "Error: Updating abort!!!") << line;
    EXPECT_LT(record["bytes_sent"].toInt(), 200 * 256) << line;
  }
  for (const auto* device : {&first, &second})
    EXPECT_NE(out.find("[" + device->SlavePath() + "] interrupted: "), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane::testing
