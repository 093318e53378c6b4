// corvane-flash --usb against corvane-devsim usb on the virtual HID bus.
#include <signal.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>

#include "tests/support/child_process.h"

#include "cli/flash_options.h"
#include "jobs/log_text.h"
#include "serial/device_claim.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/usb_virtual_device.h"

// Runs corvane-flash as a child process against simulated USB devices and checks its exit code,
// its output and the image the device ended up with. A flashing test picks a bus folder, brings
// the device up on it, and then starts corvane-flash with an environment from FlashEnvironment
// that names the same folder. The device is either a corvane-devsim process, judged by the file it
// saves, or a VirtualUsbDevice inside the test, whose model can be read while the job runs. The
// signal test and the second-process test use that view to act only once a job is waiting on chunk
// 20. The last test calls the option parser directly, with no process or device.
extern "C" const char* __tsan_default_suppressions();

namespace corvane::testing {
namespace {

// corvane-flash on the virtual bus in `bus`. Under ThreadSanitizer the child
// gets the same suppressions for Qt's own locks as this test program.
QProcessEnvironment FlashEnvironment(const TempFolder& folder, const std::string& bus) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("CORVANE_HID_BUS", QString::fromStdString(bus));
  const std::string suppressions = __tsan_default_suppressions();
  // The child reads this file by its path, so `folder` has to outlive every process started with
  // the environment.
  const std::string file = folder.WriteFile("tsan.supp", {suppressions.begin(), suppressions.end()});
  const QString options = environment.value("TSAN_OPTIONS");
  environment.insert("TSAN_OPTIONS", QString::fromStdString("suppressions=" + file) +
                                         (options.isEmpty() ? "" : " " + options));
  return environment;
}

// `faults` are extra arguments for the simulator, and `expectedLog` is the whole standard output
// of corvane-flash, compared for equality.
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
  // --exit-after-image makes the simulator end by itself, and the end of its process is what the
  // test later takes as the sign that the image arrived.
  device.start(CORVANE_DEVSIM_BINARY, QStringList{"usb", "--bus", QString::fromStdString(bus), "--save",
                                                  QString::fromStdString(saved), "--exit-after-image"} +
                                          c.faults);
  // The simulator prints its device's path once started; waiting for that line keeps corvane-flash
  // from looking at a bus that has no device yet.
  ASSERT_TRUE(device.waitForReadyRead(10000)) << device.readAllStandardError().toStdString();
  EXPECT_EQ(device.readLine().trimmed().toStdString(), bus + "/corvane-vx300");

  QProcess flash;
  flash.setProcessEnvironment(FlashEnvironment(folder, bus));
  QStringList arguments{"--usb", QString::fromStdString(image)};
  // Gives "--bootloader --usb IMAGE"; without it the same command flashes the application.
  if (c.bootLoader) arguments.prepend("--bootloader");
  flash.start(CORVANE_FLASH_BINARY, arguments);
  ASSERT_TRUE(flash.waitForFinished(60000));
  EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(flash.exitCode(), 0) << flash.readAllStandardError().toStdString();
  EXPECT_EQ(flash.readAllStandardOutput().toStdString(), c.expectedLog);

  // The saved file is read only after the simulator has exited, so a half-written file is not
  // compared.
  ASSERT_TRUE(device.waitForFinished(10000)) << "the device did not receive the whole image";
  // The expected bytes are SentBlocks(file), the image in the form it is sent, rather than the
  // file as it lies on disk.
  EXPECT_EQ(ReadFileBytes(saved), SentBlocks(file));
}

// Besides the version line, the boot loader log has a line break between the two texts, which the
// application log below lacks.
const std::string kBootLoaderSuccess = std::string("Bios Version: VX300 BL 2.03\r\n") + log_text::kUpdating +
                                       "\r\n" + log_text::kUpdateSuccess;
const std::string kApplicationSuccess = std::string(log_text::kUpdating) + log_text::kUpdateSuccess;

// The second case drops the device off the bus after 12 chunks and brings it back; the expected
// log is still a plain success, so the job has to carry on across the gap. The lambda turns each
// case's name into the test's suffix, so names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashOverUsb,
    ::testing::Values(CliCase{"Application", false, 3000, {}, kApplicationSuccess},
                      CliCase{"BootLoaderUnpluggedAndBack",
                              true,
                              2000,
                              {"--unplug-after-chunks", "12", "--replug-after", "200"},
                              kBootLoaderSuccess}),
    [](const auto& param) { return std::string(param.param.name); });

// Two devices on one bus (one simulator, --count 2), each flashed by its
// path with its own image by two runs at the same time; then one run takes
// both with --usb-all, each line carrying its device's path.
TEST(FlashOverUsbByPath, EachDeviceGetsTheImageMeantForIt) {
  TempFolder folder;
  const std::string bus = folder.File("bus");
  // The three images differ in both length and pattern, so a device that got the other one's
  // image, or kept an earlier one, fails the comparison.
  const std::vector<std::uint8_t> first = PatternBytes(2000, 11);
  const std::vector<std::uint8_t> second = PatternBytes(3100, 12);
  const std::vector<std::uint8_t> both = PatternBytes(700, 13);
  const QString firstImage = QString::fromStdString(folder.WriteFile("first.bin", first));
  const QString secondImage = QString::fromStdString(folder.WriteFile("second.bin", second));
  const QString bothImage = QString::fromStdString(folder.WriteFile("both.bin", both));

  QProcess devices;
  // There is no --exit-after-image here, because each device takes two images in turn. With
  // --count 2 the name saved.bin becomes saved-1.bin and saved-2.bin.
  devices.start(CORVANE_DEVSIM_BINARY, {"usb", "--bus", QString::fromStdString(bus), "--count", "2", "--save",
                                        QString::fromStdString(folder.File("saved.bin"))});
  std::string listed;
  // The second device's path ends in "-2", so this text shows that both lines have been printed.
  ASSERT_TRUE(ReadOutputUntil(devices, listed, "-2\n", std::chrono::milliseconds(10000))) << devices.readAllStandardError().toStdString();
  const std::string one = bus + "/corvane-vx300-1";
  const std::string two = bus + "/corvane-vx300-2";
  EXPECT_EQ(listed, one + "\n" + two + "\n");

  // The second device's run starts first: the path, not the order, decides.
  QProcess toTwo, toOne;
  for (QProcess* flash : {&toTwo, &toOne}) flash->setProcessEnvironment(FlashEnvironment(folder, bus));
  toTwo.start(CORVANE_FLASH_BINARY, {"--usb-device", QString::fromStdString(two), secondImage});
  toOne.start(CORVANE_FLASH_BINARY, {"--usb-device", QString::fromStdString(one), firstImage});
  // Both runs are started before either is waited for, which lets them overlap on the bus.
  for (QProcess* flash : {&toTwo, &toOne}) {
    ASSERT_TRUE(flash->waitForFinished(60000));
    EXPECT_EQ(flash->exitCode(), 0) << flash->readAllStandardError().toStdString();
    EXPECT_EQ(flash->readAllStandardOutput().toStdString(), kApplicationSuccess);  // one target: the plain log
  }
  EXPECT_EQ(ReadFileBytes(folder.File("saved-1.bin")), SentBlocks(first));
  EXPECT_EQ(ReadFileBytes(folder.File("saved-2.bin")), SentBlocks(second));

  QProcess all;
  all.setProcessEnvironment(FlashEnvironment(folder, bus));
  all.start(CORVANE_FLASH_BINARY, {"--usb-all", bothImage});
  ASSERT_TRUE(all.waitForFinished(60000));
  EXPECT_EQ(all.exitCode(), 0) << all.readAllStandardError().toStdString();
  const std::string out = all.readAllStandardOutput().toStdString();
  // The lines are searched for anywhere in the output, which leaves open how those of the two
  // devices interleave.
  for (const std::string& path : {one, two}) {
    for (const std::string& line : {std::string(log_text::kUpdating), std::string(log_text::kUpdateSuccess)})
      EXPECT_NE(out.find("[" + path + "] " + line), std::string::npos) << out;
    EXPECT_NE(out.find("[" + path + "] success: 700 of 700 bytes"), std::string::npos) << out;
  }
  // These files held the first two images a moment ago, so a match shows that --usb-all replaced
  // both.
  EXPECT_EQ(ReadFileBytes(folder.File("saved-1.bin")), SentBlocks(both));
  EXPECT_EQ(ReadFileBytes(folder.File("saved-2.bin")), SentBlocks(both));
  // The simulator would go on serving its devices, so it is told to stop; only its ending is
  // checked, not its exit code.
  devices.terminate();
  EXPECT_TRUE(devices.waitForFinished(10000));
}

// A named path is checked as discovery checks a device; what is not the
// device gets nothing, and the reason says what is there.
TEST(FlashOverUsbByPath, APathThatIsNotTheDeviceIsRefused) {
  TempFolder folder;
  const std::string bus = folder.File("bus");
  devsim::UsbDeviceOptions older;
  // Only the release number is changed from the defaults, so it alone is the ground for the
  // refusal.
  older.attributes.versionNumber = 0x0100;
  devsim::VirtualUsbDevice other(bus, "older", older);
  std::string error;
  ASSERT_TRUE(other.Start(error)) << error;
  const std::string image = folder.WriteFile("image.bin", PatternBytes(600, 3));
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {bus + "/older", "has release 0x0100, and this tool needs release 0x0200"},
      {bus + "/missing", "there is no USB HID device at " + bus + "/missing"},
  };
  for (const auto& c : cases) {
    QProcess flash;
    flash.setProcessEnvironment(FlashEnvironment(folder, bus));
    flash.start(CORVANE_FLASH_BINARY, {"--usb-device", QString::fromStdString(c.path), QString::fromStdString(image)});
    ASSERT_TRUE(flash.waitForFinished(30000));
    EXPECT_EQ(flash.exitCode(), 1) << c.path;
    // Standard output carries the same general text for both cases; what tells them apart is the
    // reason on standard error.
    EXPECT_EQ(flash.readAllStandardOutput().toStdString(), log_text::kCantOpenPort) << c.path;
    const std::string err = flash.readAllStandardError().toStdString();
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
  EXPECT_EQ(other.Model().CompletedImages(), 0);
}

// Without a device, or with one that is not usable: tests/cli/failure_reasons_test.cpp.

using namespace std::chrono_literals;

// A device on a virtual bus in `folder` that holds its answer to chunk 20 for
// `delay`: a job that has got that far waits on it.
struct HoldingDevice {
  HoldingDevice(const TempFolder& folder, std::chrono::milliseconds delay)
      : device(folder.File("bus"), "corvane-vx300", Options(delay)) {}
  // Static because it runs in the constructor's initializer list, before `device` exists. It sets
  // a single fault, so any injected fault counted by Holding() is the late answer to chunk 20.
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
  // The exit codes follow the shell convention of 128 plus the signal number: SIGINT is 2, giving
  // 130, and SIGTERM is 15, giving 143.
  const struct {
    const char* name;
    int signal;
    int exitCode;
  } cases[] = {{"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each signal gets its own folder, bus and device, so the partial image left by the first case
    // cannot affect the second.
    TempFolder folder;
    HoldingDevice holding(folder, 1min);
    std::string error;
    ASSERT_TRUE(holding.device.Start(error)) << error;
    // Declared after the folder and the device, so if an assertion returns early this is destroyed
    // first, and QProcess kills a child still running before the bus goes away.
    QProcess flash;
    flash.setProcessEnvironment(FlashEnvironment(folder, folder.File("bus")));
    flash.start(CORVANE_FLASH_BINARY, {"--usb", QString::fromStdString(folder.WriteFile("app.bin", PatternBytes(64 * 256)))});
    // A signal sent earlier could hit the process during start-up, before it has a job to abort;
    // the held answer proves the job is under way.
    ASSERT_TRUE(SpinUntil([&] { return holding.Holding(); }, 30s)) << flash.readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(flash.processId()), c.signal);
    // Well within the job's wait limit: the stop ended the wait.
    ASSERT_TRUE(flash.waitForFinished(10000)) << "the waiting job did not stop";
    const std::string err = flash.readAllStandardError().toStdString();
    // QProcess reports CrashExit for a child killed by a signal, so NormalExit shows that
    // corvane-flash handled it and chose its own exit code.
    EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(flash.exitCode(), c.exitCode) << err;
    EXPECT_EQ(flash.readAllStandardOutput().toStdString(),
              std::string(log_text::kUpdating) + log_text::kUpdatingAbort);
    EXPECT_NE(err.find("the device holds a partial image; flash the image again to recover it"), std::string::npos)
        << err;
    // The aborted run must leave no claim on the device, or the advice to flash again could not be
    // followed.
    EXPECT_EQ(DeviceClaimHolder(holding.device.Path()), std::nullopt);
    EXPECT_EQ(holding.device.Model().CompletedImages(), 0);
  }
}

// A second corvane-flash on the device while the first one's job waits on it
// (the device holds its answer to chunk 20 for a few seconds).
TEST(FlashOverUsbTwice, TheSecondProcessFailsAtOnceAndTheFirstFlashesItsImageWhole) {
  TempFolder folder;
  // The delay has to fit between two limits: long enough for a second process to start, fail and
  // exit, yet under the job's 30 s limit so that the first run still succeeds.
  HoldingDevice holding(folder, 8s);
  std::string error;
  ASSERT_TRUE(holding.device.Start(error)) << error;
  // 40 * 256 + 17 is 10257 bytes, which leaves a short tail of 17 bytes after the last full 256.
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
  // Together with the running state above, this shows that the refusal came while the first job
  // was still in the middle of its image.
  EXPECT_EQ(holding.device.Model().CompletedImages(), 0);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.readAllStandardOutput().toStdString(), log_text::kCantOpenPort);
  const std::string reason = second.readAllStandardError().toStdString();
  // The message has to name the first process by its id, so the claim must tell other processes
  // who holds the device.
  EXPECT_NE(reason.find(holding.device.Path() + " is in use by process " + std::to_string(first.processId()) +
                        " (corvane-flash)"),
            std::string::npos)
      << reason;

  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  EXPECT_EQ(first.readAllStandardOutput().toStdString(), kApplicationSuccess);
  // One completed image with exactly the first run's blocks shows that the refused run neither
  // added data nor disturbed the transfer.
  EXPECT_EQ(holding.device.Model().CompletedImages(), 1);
  EXPECT_EQ(holding.device.Model().LastImage(), SentBlocks(file));
}

// `arguments` starts at the first real argument, with no program name in front as argv would have.
struct OptionsCase {
  std::vector<const char*> arguments;
  const char* reason;  // "": accepted
  bool usb;            // when accepted
};

TEST(FlashOptionsUsb, UsbNeedsNoPortAndTakesNone) {
  // Each refused row breaks one rule, so the expected reason is unambiguous: "--usb" alone is
  // refused for its missing image and not for a missing port. `usb` is not looked at in those
  // rows.
  const std::vector<OptionsCase> cases = {
      {{"--usb", "image.bin"}, "", true},
      {{"--bootloader", "--usb", "image.bin"}, "", true},
      {{"--port", "COM1", "image.bin"}, "", false},
      {{"image.bin"}, "--port NAME is required", false},
      {{"--usb", "--port", "COM1", "image.bin"}, "--usb takes no --port or --baud", false},
      {{"--usb", "--baud", "9600", "image.bin"}, "--usb takes no --port or --baud", false},
      {{"--usb"}, "no IMAGE given", false},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const Result<cli::FlashOptions> options =
        cli::ParseFlashOptions(static_cast<int>(c.arguments.size()), c.arguments.data());
    if (*c.reason) {
      ASSERT_FALSE(options);
      // The whole text is compared, so rewording a message in the parser means changing it here
      // too.
      EXPECT_EQ(options.failure(), c.reason);
    } else {
      ASSERT_TRUE(options) << options.failure();
      EXPECT_EQ(options->usb, c.usb);
    }
  }
}

}  // namespace
}  // namespace corvane::testing
