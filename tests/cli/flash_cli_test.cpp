#include <gtest/gtest.h>

#include <QProcess>

#include "cli/flash_options.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"

namespace corvane::testing {
namespace {

struct FlashRun {
  int exitCode;
  std::string out;
  std::string err;
};

FlashRun Flash(const QStringList& arguments) {
  QProcess process;
  process.start(CORVANE_FLASH_BINARY, arguments);
  process.waitForFinished(60000);
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

TEST(FlashCli, PrintsExactlyTheLogAndExitsByTheOutcome) {
  TempFolder folder;
  const auto image = PatternBytes(1000);
  const QString imagePath = QString::fromStdString(folder.WriteFile("app.bin", image));
  devsim::SerialDeviceOptions options;
  options.applicationVersion = std::string("AB\0CD", 5);  // a log box stops at the zero byte
  devsim::SerialDeviceSim device(options);
  ASSERT_TRUE(device.Start());
  const QString port = QString::fromStdString(device.SlavePath());

  FlashRun run = Flash({"--port", port, "--baud", "115200", imagePath});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Bios Version: AB"
                     "Updating, don't remove power.\r\n"
                     "Update Success.\r\n");
  EXPECT_EQ(run.err, "");  // no progress line when stderr is not a terminal
  const auto received = device.LastImage();
  ASSERT_EQ(received.size(), 1024u);
  EXPECT_EQ(std::vector<std::uint8_t>(received.begin(), received.begin() + 1000), image);

  options.replyToSize = std::optional<std::uint8_t>('X');
  device.SetOptions(options);
  ASSERT_TRUE(device.WaitForHangUp(1, 2000));
  run = Flash({"--bootloader", "--port", port, imagePath});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Bios Version: VX300 BL 2.03\r\n"
                     "Updating, don't remove power.\r\n"
                     "Error: Wrong boot loader file!!!\r\n"
                     "Error: Updating abort!!!\r\n");

  run = Flash({"--port", "/dev/corvane-missing", imagePath});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Error: Can't open communication port!!!\r\n");
}

TEST(FlashCli, VerboseSaysWhyOnStandardErrorAndLeavesTheLogAlone) {
  TempFolder folder;
  const QString image = QString::fromStdString(folder.WriteFile("app.bin", PatternBytes(300)));
  FlashRun run = Flash({"--verbose", "--port", "/dev/corvane-missing", image});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Error: Can't open communication port!!!\r\n");
  EXPECT_NE(run.err.find("corvane-flash: cannot open port /dev/corvane-missing: "), std::string::npos) << run.err;

  devsim::SerialDeviceOptions options;
  options.replyToHello = std::optional<std::uint8_t>('X');
  devsim::SerialDeviceSim device(options);
  ASSERT_TRUE(device.Start());
  const QString port = QString::fromStdString(device.SlavePath());
  run = Flash({"--verbose", "--port", port, image});
  EXPECT_EQ(run.out, "Error: Updating abort!!!\r\n");
  EXPECT_EQ(run.err, "corvane-flash: answer 'X' (0x58) to '1', expected '2' (0x32)\n");

  ASSERT_TRUE(device.WaitForHangUp(1, 2000));
  run = Flash({"--port", port, image});  // without --verbose: nothing on standard error
  EXPECT_EQ(run.out, "Error: Updating abort!!!\r\n");
  EXPECT_EQ(run.err, "");

  run = Flash({"--verbose", "--port", port, QString::fromStdString(folder.Path())});
  EXPECT_EQ(run.out, "Error: Can't open application file!!!\r\n");
  EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
}

TEST(FlashCli, UsageErrorsExitWithTwoAndSayWhy) {
  const struct {
    QStringList arguments;
    const char* reason;
  } cases[] = {
      {{}, "--port NAME is required"},
      {{"image.bin"}, "--port NAME is required"},
      {{"--port", "COM1"}, "no IMAGE given"},
      {{"--port", "COM1", "--baud", "4800", "image.bin"}, "unknown baud rate 4800"},
      {{"--port", "COM1", "--baud"}, "--baud needs a value"},
      {{"--port", "COM1", "--fast", "image.bin"}, "unknown option --fast"},
      {{"--port", "COM1", "a.bin", "b.bin"}, "only one IMAGE may be given"},
      {{"--list", "--port", "COM1"}, "--list takes no other argument"},
  };
  for (const auto& c : cases) {
    const FlashRun run = Flash(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.reason;
    EXPECT_EQ(run.out, "") << c.reason;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  const FlashRun help = Flash({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, cli::kFlashUsage);
}

}  // namespace
}  // namespace corvane::testing
