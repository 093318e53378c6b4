/*
 * Runs the corvane-flash program against a simulated serial device and checks its exit code, the
 * exact bytes of its log on standard output and the reasons on standard error. Tests that need
 * only the end result go through Flash(), while those that must act during a run or replace its
 * standard output drive a QProcess themselves. Exit code 0 means the image was taken, 1 a failed
 * job, 2 a usage error, and 130 or 143 a stop by signal. A simulated device that serves several
 * runs counts hang-ups, and a test waits for the count before the next run talks to it. The
 * escaping of device text is also tested directly, without a process.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <cstdlib>

#include "cli/console_host.h"
#include "cli/flash_options.h"
#include "jobs/log_text.h"
#include "tests/support/child_process.h"
#include "tests/support/flash_run.h"
#include "tests/support/raw_pty.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"

namespace corvane::testing {
namespace {

TEST(FlashCli, PrintsExactlyTheLogAndExitsByTheOutcome) {
  TempFolder folder;
  const auto image = PatternBytes(1000);
  const QString imagePath = QString::fromStdString(folder.WriteFile("app.bin", image));
  devsim::SerialDeviceOptions options;
  // The explicit length 5 keeps the bytes after the zero; built from the bare literal, the string
  // would end at "AB" and the cut would go untested.
  options.applicationVersion = std::string("AB\0CD", 5);  // a log box stops at the zero byte
  devsim::SerialDeviceSim device(options);
  ASSERT_TRUE(device.Start());
  const QString port = QString::fromStdString(device.SlavePath());

  FlashRun run = Flash({"--port", port, "--baud", "115200", imagePath});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The version's own line end is cut off along with "CD", because it follows the zero byte. That
  // is why "Updating" comes straight after "AB" here.
  EXPECT_EQ(run.out, "Bios Version: AB"
                     "Updating, don't remove power.\r\n"
                     "Update Success.\r\n");
  EXPECT_EQ(run.err, "");  // no progress line when stderr is not a terminal
  const auto received = device.LastImage();
  // The image travels in blocks of 256 bytes: 1000 bytes need four, so 1024 arrive. Only the first
  // 1000 are compared, as the last 24 are filler.
  ASSERT_EQ(received.size(), 1024u);
  EXPECT_EQ(std::vector<std::uint8_t>(received.begin(), received.begin() + 1000), image);

  // A wrong answer at the size step comes after the version and "Updating" lines, so both still
  // stand in the log ahead of the two errors.
  options.replyToSize = std::optional<std::uint8_t>('X');
  device.SetOptions(options);
  // The first argument is the running total of hang-ups, the second a limit in milliseconds.
  // Waiting here keeps the next run from opening the port while the device is still ending the
  // last one.
  ASSERT_TRUE(device.WaitForHangUp(1, 2000));
  run = Flash({"--bootloader", "--port", port, imagePath});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Bios Version: VX300 BL 2.03\r\n"
                     "Updating, don't remove power.\r\n"
                     "Error: Wrong boot loader file!!!\r\n"
                     "Error: Updating abort!!!\r\n");

  run = Flash({"--port", "/dev/corvane-missing", imagePath});
  EXPECT_EQ(run.exitCode, 1);
  // The job ends before any exchange with a device, so there is neither a version line nor an
  // abort line.
  EXPECT_EQ(run.out, "Error: Can't open communication port!!!\r\n");
}

// The reasons themselves, failure by failure, are in failure_reasons_test.cpp.
TEST(FlashCli, VerboseAddsEachStepsDetailsBeforeTheReasonAndLeavesTheLogAlone) {
  TempFolder folder;
  const QString image = QString::fromStdString(folder.WriteFile("app.bin", PatternBytes(300)));
  devsim::SerialDeviceOptions options;
  // The greeting is '1' and the right answer '2'. Answering 'X' stops the job before it has a
  // version to log, which leaves the abort line alone on standard output.
  options.replyToHello = std::optional<std::uint8_t>('X');
  devsim::SerialDeviceSim device(options);
  ASSERT_TRUE(device.Start());
  const QString port = QString::fromStdString(device.SlavePath());
  // Shared by both runs below, so the comparison proves that --verbose puts one line in front and
  // changes nothing else.
  const std::string reason = "corvane-flash: the device on " + port.toStdString() +
                             " did not answer the greeting: check that it is connected to this port and waits in "
                             "its boot loader (power-cycle it into its boot loader)\n";
  FlashRun run = Flash({"--verbose", "--port", port, image});
  EXPECT_EQ(run.out, "Error: Updating abort!!!\r\n");
  EXPECT_EQ(run.err, "corvane-flash: answer 'X' (0x58) to '1', expected '2' (0x32)\n" + reason);

  ASSERT_TRUE(device.WaitForHangUp(1, 2000));
  run = Flash({"--port", port, image});  // without --verbose: the reason alone
  EXPECT_EQ(run.out, "Error: Updating abort!!!\r\n");
  EXPECT_EQ(run.err, reason);

  // The folder itself is passed as the image: it exists, but it is not a regular file.
  run = Flash({"--port", port, QString::fromStdString(folder.Path())});
  EXPECT_EQ(run.out, "Error: Can't open application file!!!\r\n");
  EXPECT_EQ(run.err, "corvane-flash: \"" + folder.Path() + "\" is not a regular file: choose the image file itself\n");
}

using namespace std::chrono_literals;

// Looked for as a part of standard error, since the text around it differs between the plain and
// the verbose case.
constexpr char kPartialImage[] = "the device holds a partial image; flash the image again to recover it";

// A signal in the middle of the transfer: at 9600 baud the device takes real
// line time, so 100 blocks are still ~27 s from done when "Updating" shows.
TEST(FlashCli, ASignalMidFlashStopsTheJobReleasesThePortAndSaysSo) {
  // The exit codes follow the shell's custom of 128 plus the signal number: 128 + 2 for SIGINT,
  // 128 + 15 for SIGTERM.
  const struct {
    const char* name;
    int signal;
    int exitCode;
    bool verbose;
  } cases[] = {{"SIGINT", SIGINT, 130, false}, {"SIGTERM", SIGTERM, 143, true}};
  TempFolder folder;
  // 25600 bytes at ten bits each on the line, or 960 bytes a second, take about 26.7 s.
  const QString image = QString::fromStdString(folder.WriteFile("app.bin", PatternBytes(100 * 256)));
  devsim::SerialDeviceOptions options;
  options.paceAtLineRate = true;
  devsim::SerialDeviceSim device(options);
  ASSERT_TRUE(device.Start());
  const std::string port = device.SlavePath();

  // Both cases use the same device, so its hang-up total must be 1 after the first case and 2
  // after the second.
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess flash;
    QStringList arguments{"--port", QString::fromStdString(port), image};
    if (c.verbose) arguments.prepend("--verbose");
    flash.start(CORVANE_FLASH_BINARY, arguments);
    std::string out;
    ASSERT_TRUE(ReadOutputUntil(flash, out, log_text::kUpdating, 30s)) << out;
    // Shows that the lookup does find the lock while the port is open; without this, the empty
    // result expected after the stop would prove nothing.
    EXPECT_FALSE(SerialLockFiles(port).empty()) << "no lock file found for " << port << " while it is open";

    ::kill(static_cast<pid_t>(flash.processId()), c.signal);
    // The limit of 15 s is well below the time the transfer still needs, so a program that ignored
    // the signal and simply finished would fail here.
    ASSERT_TRUE(flash.waitForFinished(15000)) << "the job did not stop";
    // ReadOutputUntil has already taken the start of the log into out, so only the remainder is
    // added.
    out += flash.readAllStandardOutput().toStdString();
    const std::string err = flash.readAllStandardError().toStdString();
    // A process killed by the signal's default action would report CrashExit. NormalExit shows
    // that the program handled the signal and ended by itself.
    EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(flash.exitCode(), c.exitCode) << err;
    EXPECT_EQ(out, std::string("Bios Version: VX300 APP 1.1.1\r\n") + log_text::kUpdating + log_text::kUpdatingAbort);
    EXPECT_NE(err.find(kPartialImage), std::string::npos) << err;
    EXPECT_EQ(SerialLockFiles(port), std::vector<std::string>{});
    EXPECT_EQ(device.CompletedImages(), 0);
    ASSERT_TRUE(device.WaitForHangUp(++run, 5000));
  }
}

// `corvane-flash ... | head -1`: the reader takes the first line and goes
// while the job still has lines to write.
TEST(FlashCli, AReaderThatClosesStandardOutputEarlyDoesNotStopTheFlash) {
  TempFolder folder;
  // Twelve full blocks, so nothing is filled up and the received image can be compared whole.
  const auto image = PatternBytes(12 * 256);
  const QString imagePath = QString::fromStdString(folder.WriteFile("loader.bin", image));
  devsim::SerialDeviceSim device;
  ASSERT_TRUE(device.Start());
  int out[2];
  // With O_CLOEXEC the child does not inherit the read end. If it did, the pipe would still have a
  // reader after the test closes its own end, and the early close would never be felt.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);

  QProcess flash;
  SendStandardOutputTo(flash, out[1]);
  flash.start(CORVANE_FLASH_BINARY,
              {"--bootloader", "--port", QString::fromStdString(device.SlavePath()), "--baud", "115200", imagePath});
  ::close(out[1]);
  // The boot loader job logs its version first and the next line only after
  // the rate switch's two seconds, so the pipe is closed before that line.
  EXPECT_EQ(ReadFirstLine(out[0], 20s), "Bios Version: VX300 BL 2.03\r\n");
  ::close(out[0]);

  ASSERT_TRUE(flash.waitForFinished(60000));
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process; this
  // check catches that.
  EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit) << "ended by a signal";
  EXPECT_EQ(flash.exitCode(), 0) << flash.readAllStandardError().toStdString();
  EXPECT_EQ(device.LastImage(), image);
}

// The version line carries the device's bytes. On a terminal their control
// bytes are shown as \xNN, not obeyed; anywhere else the log is exact.
TEST(FlashCli, DeviceTextIsEscapedOnATerminalAndExactElsewhere) {
  TempFolder folder;
  const QString image = QString::fromStdString(folder.WriteFile("app.bin", PatternBytes(300)));
  devsim::SerialDeviceOptions options;
  // The literal is split because a hex escape takes every hex digit that follows: "\x07" joined to
  // "1" would become the single byte 0x71. The text mixes escape sequences, a line end in the
  // middle, 0x7f, 0x9b and the two-byte UTF-8 character c4 a0, which must pass unchanged.
  options.applicationVersion = "V\x1b[2J\x1b]0;owned\x07" "1\r\n\x7f\x9b" "31m\xc4\xa0 2";
  devsim::SerialDeviceSim device(options);
  ASSERT_TRUE(device.Start());
  const QStringList arguments{"--port", QString::fromStdString(device.SlavePath()), "--baud", "115200", image};
  const std::string rest = std::string(log_text::kUpdating) + log_text::kUpdateSuccess;

  FlashRun run = Flash(arguments);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Bios Version: " + options.applicationVersion + "\r\n" + rest);

  ASSERT_TRUE(device.WaitForHangUp(1, 5000));
  RawPty terminal;
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_CLOEXEC
  // leaves the child only the copy it gets as standard output.
  const int slave = ::open(terminal.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  QProcess flash;
  SendStandardOutputTo(flash, slave);
  flash.start(CORVANE_FLASH_BINARY, arguments);
  ::close(slave);
  // The line end inside the version is shown as \x0D\x0A, while the one that closes the log line
  // stays real.
  const std::string expected = "Bios Version: V\\x1B[2J\\x1B]0;owned\\x07" "1\\x0D\\x0A\\x7F\\x9B" "31m\xc4\xa0 2\r\n" + rest;
  const auto shown = terminal.Receive(expected.size(), 30000);
  EXPECT_EQ(std::string(shown.begin(), shown.end()), expected);
  ASSERT_TRUE(flash.waitForFinished(30000));
  EXPECT_EQ(flash.exitCode(), 0) << flash.readAllStandardError().toStdString();
}

// Escaped are 0x00 to 0x1f and 0x7f to 0x9f; a space, '~' and bytes from 0xa0 up pass. Only an
// exact "\r\n" at the very end counts as the line end, so a lone "\r" or a reversed "\n\r" is
// escaped.
TEST(TerminalSafeText, ControlBytesButTheFinalLineEndAreEscaped) {
  // The text is a std::string so that a row can carry a zero byte; the 13 in that row counts its
  // bytes, line end included.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Update Success.\r\n", "Update Success.\r\n"},
      {"\r\n", "\r\n"},
      {"", ""},
      {std::string("a\0b\x1f\x20~\x7f\x80\x9f\xa0\xff\r\n", 13), "a\\x00b\\x1F ~\\x7F\\x80\\x9F\xa0\xff\r\n"},
      {"\x1b[31mred\r\n\r\n", "\\x1B[31mred\\x0D\\x0A\r\n"},  // only the last line end stays
      {"no line end\r", "no line end\\x0D"},
      {"\n\r", "\\x0A\\x0D"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::TerminalSafeText(c.text), c.shown) << c.text;
}

TEST(FlashCli, UsageErrorsExitWithTwoAndSayWhy) {
  // Where several things are wrong, the row fixes which is named: with no arguments at all it is
  // the port, not the image. For a device given twice, the later name comes first in the message.
  const struct {
    QStringList arguments;
    const char* reason;
  } cases[] = {
      {{}, "--port NAME is required"},
      {{"image.bin"}, "--port NAME is required"},
      {{"--port", "COM1"}, "no IMAGE given"},
      {{"--port", "COM1", "--baud", "4800", "image.bin"},
       "unknown baud rate 4800 (use 9600, 19200, 38400, 57600 or 115200)"},
      {{"--port", "COM1", "--baud"}, "--baud needs a value"},
      {{"--port", "COM1", "image.bin", "--record"}, "--record needs a value"},
      {{"--port", "COM1", "--record=", "image.bin"}, "--record needs a file name"},
      {{"--port", "COM1", "--fast", "image.bin"}, "unknown option --fast"},
      {{"--port", "COM1", "a.bin", "b.bin"}, "only one IMAGE may be given"},
      {{"--list", "--port", "COM1"}, "--list takes no other argument"},
      {{"--verbose", "--quiet", "--port", "COM1", "image.bin"}, "--verbose and --quiet cannot go together"},
      {{"--port", "COM1", "--port", "COM1", "image.bin"}, "--port COM1 is given twice"},
      {{"--port", "/dev/null", "--port", "/dev/../dev/null", "image.bin"},
       "/dev/../dev/null and /dev/null are the same device"},
      // The device itself decides, not the spelling: a name under /dev/, and
      // two nodes of one device number.
      {{"--port", "ptmx", "--port", "/dev/ptmx", "image.bin"}, "/dev/ptmx and ptmx are the same device"},
      {{"--port", "/dev/pts/ptmx", "--port", "/dev/ptmx", "image.bin"},
       "/dev/ptmx and /dev/pts/ptmx are the same device"},
      {{"--usb", "--usb-device", "/tmp/x", "image.bin"},
       "--usb takes the first device; name devices with --usb-device or --usb-all instead"},
      {{"--usb-all", "--usb-device", "/tmp/x", "image.bin"},
       "--usb-all takes every device already; leave out --usb-device"},
      {{"--usb-device", "/tmp/x", "--baud", "9600", "image.bin"}, "--baud goes with --port"},
      {{"--port", "COM1", "--port", "COM2", "--record", "t.trace", "image.bin"}, "--record takes one target"},
      {{"--port", "COM1", "image.bin", "--report"}, "--report needs a value"},
      {{"--port", "COM1", "--report", "/nonexistent-folder/r.jsonl", "image.bin"},
       "cannot write the report /nonexistent-folder/r.jsonl: No such file or directory"},
      {{"--port", "COM1", "--report", "/tmp", "image.bin"}, "cannot write the report /tmp: Is a directory"},
      {{"--port", "COM1", "--station", "bench-7", "image.bin"}, "--station goes with --report"},
      {{"--port", "COM1", "--report", "r.jsonl", "--station=", "image.bin"}, "--station needs a name"},
      {{"--port", "COM1", "--report", "r.jsonl", "image.bin", "--station"}, "--station needs a value"},
      {{"--version", "--port", "COM1", "image.bin"}, "--version takes no other argument"},
  };
  for (const auto& c : cases) {
    const FlashRun run = Flash(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.reason;
    EXPECT_EQ(run.out, "") << c.reason;
    // The reason and where to look, not the whole help.
    EXPECT_EQ(run.err, std::string("corvane-flash: ") + c.reason + "\nTry 'corvane-flash --help' for the options.\n");
  }
  // Asked-for help is a success and goes to standard output, unlike the errors above, which leave
  // that empty.
  const FlashRun help = Flash({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out, cli::kFlashUsage);
  // How a port name resolves, rather than a list of four names.
  EXPECT_NE(help.out.find("else /dev/ttyS<n-1>"), std::string::npos);
  EXPECT_NE(help.out.find("corvane/ports/COMn"), std::string::npos);
}

// The pseudo-terminal a terminal program would name pts/N.
TEST(FlashCli, APseudoTerminalNamedUnderDevAndByItsPathIsOneDevice) {
  // Kept alive through the run, because the slave's node under /dev/pts exists only while the
  // terminal is open.
  const RawPty pty;
  const std::string path = pty.SlavePath();
  // Drops the five characters of "/dev/", so /dev/pts/7 would give pts/7.
  const std::string name = path.substr(std::string("/dev/").size());
  const FlashRun run =
      Flash({"--port", QString::fromStdString(name), "--port", QString::fromStdString(path), "app.bin"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "corvane-flash: " + path + " and " + name +
                         " are the same device\nTry 'corvane-flash --help' for the options.\n");
}

}  // namespace
}  // namespace corvane::testing
