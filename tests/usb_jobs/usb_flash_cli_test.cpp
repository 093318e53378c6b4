// corvane-flash --usb against corvane-devsim usb on the virtual HID bus.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "cli/flash_options.h"
#include "jobs/log_text.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/temp_folder.h"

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

TEST(FlashOverUsbWithoutDevice, LogsThatThePortCannotBeOpened) {
  TempFolder folder;
  QProcess flash;
  flash.setProcessEnvironment(FlashEnvironment(folder, folder.File("empty-bus")));
  flash.start(CORVANE_FLASH_BINARY,
              {"--usb", QString::fromStdString(folder.WriteFile("image.bin", PatternBytes(10)))});
  ASSERT_TRUE(flash.waitForFinished(60000));
  EXPECT_EQ(flash.exitCode(), 1) << flash.readAllStandardError().toStdString();
  EXPECT_EQ(flash.readAllStandardOutput().toStdString(), log_text::kCantOpenPort);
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
