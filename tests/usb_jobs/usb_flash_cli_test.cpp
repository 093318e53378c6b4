// corvane-flash --usb against corvane-devsim usb on the virtual HID bus.
#include <signal.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>

#include "cli/flash_options.h"
#include "jobs/device_lock.h"
#include "jobs/log_text.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/usb_virtual_device.h"

extern "C" const char* __tsan_default_suppressions();

namespace corvane::testing {
namespace {

// corvane-flash on the virtual bus in `bus`. Under ThreadSanitizer the child
// gets the same suppressions for Qt's own locks as this test program.
QProcessEnvironment FlashEnvironment(const TempFolder& folder, const std::string& bus) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("CORVANE_HID_BUS", QString::fromStdString(bus));
  const std::string suppressions = __tsan_default_suppressions();
  const std::string file = folder.WriteFile("tsan.supp", {suppressions.begin(), suppressions.end()});
  const QString options = environment.value("TSAN_OPTIONS");
  environment.insert("TSAN_OPTIONS", QString::fromStdString("suppressions=" + file) +
                                         (options.isEmpty() ? "" : " " + options));
  return environment;
}

struct CliCase {
  const char* name;
  bool bootLoader;
  std::size_t size;
  QStringList faults;
  std::string expectedLog;
};

class FlashOverUsb : public ::testing::TestWithParam<CliCase> {};

TEST_P(FlashOverUsb, TheDeviceSavesTheImageByteForByte) {
  const CliCase& c = GetParam();
  TempFolder folder;
  const std::string bus = folder.File("bus");
  const std::string saved = folder.File("saved.bin");
  const std::vector<std::uint8_t> file = PatternBytes(c.size, 5);
  const std::string image = folder.WriteFile("image.bin", file);

  QProcess device;
  device.start(CORVANE_DEVSIM_BINARY, QStringList{"usb", "--bus", QString::fromStdString(bus), "--save",
                                                  QString::fromStdString(saved), "--exit-after-image"} +
                                          c.faults);
  ASSERT_TRUE(device.waitForReadyRead(10000)) << device.readAllStandardError().toStdString();
  EXPECT_EQ(device.readLine().trimmed().toStdString(), bus + "/corvane-vx300");

  QProcess flash;
  flash.setProcessEnvironment(FlashEnvironment(folder, bus));
  QStringList arguments{"--usb", QString::fromStdString(image)};
  if (c.bootLoader) arguments.prepend("--bootloader");
  flash.start(CORVANE_FLASH_BINARY, arguments);
  ASSERT_TRUE(flash.waitForFinished(60000));
  EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(flash.exitCode(), 0) << flash.readAllStandardError().toStdString();
  EXPECT_EQ(flash.readAllStandardOutput().toStdString(), c.expectedLog);

  ASSERT_TRUE(device.waitForFinished(10000)) << "the device did not receive the whole image";
  EXPECT_EQ(ReadFileBytes(saved), SentBlocks(file));
}

const std::string kBootLoaderSuccess = std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating +
                                       "\r\n" + log_text::kUpdateSuccess;
const std::string kApplicationSuccess = std::string(log_text::kUpdating) + log_text::kUpdateSuccess;

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashOverUsb,
    ::testing::Values(CliCase{"Application", false, 3000, {}, kApplicationSuccess},
                      CliCase{"BootLoaderUnpluggedAndBack",
                              true,
                              2000,
                              {"--unplug-after-chunks", "12", "--replug-after", "200"},
                              kBootLoaderSuccess}),
    [](const auto& param) { return std::string(param.param.name); });

// Without a device, or with one that is not usable: tests/cli/failure_reasons_test.cpp.

using namespace std::chrono_literals;

// A device on a virtual bus in `folder` that holds its answer to chunk 20 for
// `delay`: a job that has got that far waits on it.
struct HoldingDevice {
  HoldingDevice(const TempFolder& folder, std::chrono::milliseconds delay)
      : device(folder.File("bus"), "corvane-vx300", Options(delay)) {}
  static devsim::UsbDeviceOptions Options(std::chrono::milliseconds delay) {
    devsim::UsbDeviceOptions options;
    options.replyFaults = {{devsim::UsbStep::Chunk, devsim::UsbReplyFault::Kind::Late, 20, 0, delay}};
    return options;
  }
  // True once the device holds the answer to chunk 20.
  bool Holding() const { return device.Model().Injected().count > 0; }
  devsim::VirtualUsbDevice device;
};

// The job waits for the answer to chunk 20 when the signal comes; the device
// would give it only after the job's own 30 s limit.
TEST(FlashOverUsbStopped, ASignalWakesTheWaitingJobAndEndsItAsAnAbort) {
  const struct {
    const char* name;
    int signal;
    int exitCode;
  } cases[] = {{"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    HoldingDevice holding(folder, 1min);
    std::string error;
    ASSERT_TRUE(holding.device.Start(error)) << error;
    QProcess flash;
    flash.setProcessEnvironment(FlashEnvironment(folder, folder.File("bus")));
    flash.start(CORVANE_FLASH_BINARY, {"--usb", QString::fromStdString(folder.WriteFile("app.bin", PatternBytes(64 * 256)))});
    ASSERT_TRUE(SpinUntil([&] { return holding.Holding(); }, 30s)) << flash.readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(flash.processId()), c.signal);
    // Well within the job's wait limit: the stop ended the wait.
    ASSERT_TRUE(flash.waitForFinished(10000)) << "the waiting job did not stop";
    const std::string err = flash.readAllStandardError().toStdString();
    EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(flash.exitCode(), c.exitCode) << err;
    EXPECT_EQ(flash.readAllStandardOutput().toStdString(),
              std::string(log_text::kUpdating) + log_text::kUpdatingAbort);
    EXPECT_NE(err.find("the device holds a partial image; flash the image again to recover it"), std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(DeviceLockFilePath(ResolvedDevicePath(holding.device.Path()))));
    EXPECT_EQ(holding.device.Model().CompletedImages(), 0);
  }
}

// A second corvane-flash on the device while the first one's job waits on it
// (the device holds its answer to chunk 20 for a few seconds).
TEST(FlashOverUsbTwice, TheSecondProcessFailsAtOnceAndTheFirstFlashesItsImageWhole) {
  TempFolder folder;
  HoldingDevice holding(folder, 8s);
  std::string error;
  ASSERT_TRUE(holding.device.Start(error)) << error;
  const auto file = PatternBytes(40 * 256 + 17, 3);
  const QString image = QString::fromStdString(folder.WriteFile("app.bin", file));

  QProcess first;
  first.setProcessEnvironment(FlashEnvironment(folder, folder.File("bus")));
  first.start(CORVANE_FLASH_BINARY, {"--usb", image});
  ASSERT_TRUE(SpinUntil([&] { return holding.Holding(); }, 30s)) << first.readAllStandardError().toStdString();

  QProcess second;
  second.setProcessEnvironment(FlashEnvironment(folder, folder.File("bus")));
  second.start(CORVANE_FLASH_BINARY, {"--verbose", "--usb", image});
  ASSERT_TRUE(second.waitForFinished(30000));
  // It ended while the first job still waited for its answer.
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(holding.device.Model().CompletedImages(), 0);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.readAllStandardOutput().toStdString(), log_text::kCantOpenPort);
  const std::string reason = second.readAllStandardError().toStdString();
  EXPECT_NE(reason.find(holding.device.Path() + " is in use by process " + std::to_string(first.processId()) +
                        " (corvane-flash)"),
            std::string::npos)
      << reason;

  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_EQ(first.readAllStandardOutput().toStdString(), kApplicationSuccess);
  EXPECT_EQ(holding.device.Model().CompletedImages(), 1);
  EXPECT_EQ(holding.device.Model().LastImage(), SentBlocks(file));
}

struct OptionsCase {
  std::vector<const char*> arguments;
  bool accepted;
  bool usb;
};

TEST(FlashOptionsUsb, UsbNeedsNoPortAndTakesNone) {
  const std::vector<OptionsCase> cases = {
      {{"--usb", "image.bin"}, true, true},
      {{"--bootloader", "--usb", "image.bin"}, true, true},
      {{"--port", "COM1", "image.bin"}, true, false},
      {{"image.bin"}, false, false},
      {{"--usb", "--port", "COM1", "image.bin"}, false, true},
      {{"--usb", "--baud", "9600", "image.bin"}, false, true},
      {{"--usb"}, false, true},
  };
  for (const OptionsCase& c : cases) {
    cli::FlashOptions options;
    std::string error;
    EXPECT_EQ(cli::ParseFlashOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, error),
              c.accepted)
        << c.arguments.front() << " " << error;
    EXPECT_EQ(options.usb, c.usb) << c.arguments.front();
    EXPECT_EQ(error.empty(), c.accepted) << error;
  }
}

}  // namespace
}  // namespace corvane::testing
