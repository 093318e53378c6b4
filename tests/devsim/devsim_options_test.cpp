// corvane-devsim's command line: each option sets what it always has (the
// faults of the matrix rows are checked against the rows themselves, in
// tests/reliability), and a usage error is refused.
#include "tools/devsim/devsim_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Arguments = std::vector<std::string>;

// One table row: the arguments to parse, and a function that edits a default command line into the
// expected result. A row names just what its options change; the other members the test compares
// must keep their defaults.
struct SerialCase {
  Arguments arguments;
  std::function<void(devsim::SerialCommandLine&)> expect;  // applied to the defaults
};

// Each row is parsed into a fresh command line and compared with defaults edited by the row's
// function, so an option that also disturbs another compared member fails its row.
TEST(DevsimSerialOptions, EachOptionSetsItsPart) {
  // With --no-pace and --pace together the later one wins, so that row expects the defaults. The
  // --save= row covers a value joined by an equals sign. The \xE9 bytes are not valid UTF-8 and
  // must arrive unchanged. A reply of 0x00 must become an optional that holds 0, which differs
  // from an empty optional.
  const SerialCase cases[] = {
      {{}, [](auto&) {}},
      {{"--no-pace"}, [](auto& c) { c.device.paceAtLineRate = false; }},
      {{"--no-pace", "--pace"}, [](auto&) {}},
      {{"--any-rate"}, [](auto& c) { c.device.checkLineRate = false; }},
      {{"--exit-after-image"}, [](auto& c) { c.exitAfterImage = true; }},
      {{"--link", "COM3"}, [](auto& c) { c.linkName = "COM3"; }},
      {{"--count", "8", "--link", "COM3"},
       [](auto& c) {
         // The parsed name stays COM3 as typed, whatever the count; the name for device K is
         // worked out separately by NumberedPortName.
         c.count = 8;
         c.linkName = "COM3";
       }},
      {{"--save=/tmp/x.bin"}, [](auto& c) { c.device.saveImagePath = "/tmp/x.bin"; }},
      {{"--version-text", "BL 9"}, [](auto& c) { c.device.bootLoaderVersion = "BL 9"; }},
      {{"--app-version-text", "\xE9t\xE9"}, [](auto& c) { c.device.applicationVersion = "\xE9t\xE9"; }},
      {{"--reply-echo", "0x00"}, [](auto& c) { c.device.replyToEcho = std::optional<std::uint8_t>(0); }},
      {{"--nak", "1,3", "--nak", "5"},
       [](auto& c) {
         // A repeated --nak adds to the list instead of replacing it: "1,3" followed by "5" gives
         // {1, 3, 5}.
         c.device.nakFrames = {1, 3, 5};
       }},
      {{"--nak-sends", "4"}, [](auto& c) { c.device.naksPerFrame = 4; }},
      {{"--duplicate", "2"}, [](auto& c) { c.device.duplicateFrames = {2}; }},
      {{"--fault", "frame:noise=0a:3", "--fault", "size:late=7"},
       [](auto& c) {
         // For "frame:noise=0a:3" the text after the equals sign is read as hex bytes, {0x0A}, and
         // the number after the second colon lands in the third member. For "size:late=7" the 7 is
         // a plain number in the fourth member, and the third stays 0 because no second colon was
         // given. Faults keep the order of the command line.
         c.device.stepFaults = {{devsim::DeviceStep::Frame, devsim::StepFault::Kind::Noise, 3, 0, {0x0A}},
                                {devsim::DeviceStep::SizeWord, devsim::StepFault::Kind::Late, 0, 7, {}}};
       }},
  };
  for (const SerialCase& c : cases) {
    devsim::SerialCommandLine expected;
    // Pacing is on unless --no-pace turns it off. It is set before the row's function runs, so
    // that the --no-pace row can still clear it.
    expected.device.paceAtLineRate = true;
    c.expect(expected);
    devsim::SerialCommandLine parsed;
    std::string error;
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_TRUE(devsim::ParseSerialCommandLine(c.arguments, parsed, error)) << shown << ": " << error;
    // One comparison covers the whole device part, so a new device option needs a row here but no
    // further check, provided the equality operator knows its member.
    EXPECT_TRUE(parsed.device == expected.device) << shown;
    // These members belong to the command line and not to the device, so the comparison above does
    // not see them. A new member beside them needs its own check here and in the loop of the USB
    // test.
    EXPECT_EQ(parsed.linkName, expected.linkName) << shown;
    EXPECT_EQ(parsed.exitAfterImage, expected.exitAfterImage) << shown;
    EXPECT_EQ(parsed.count, expected.count) << shown;
  }
}

// Device K of several saves to its own file and takes its own port map name.
TEST(DevsimOptions, SeveralDevicesGetNumberedFilesAndNames) {
  // The number goes before the last dot of the file name, so a.tar.gz becomes a.tar-2.gz. A dot in
  // a folder name does not count: out.d/saved has no extension and gets -3 at its end. Device 1 is
  // numbered too.
  const struct {
    std::string path;
    int number;
    std::string numbered;
  } paths[] = {
      {"image.bin", 1, "image-1.bin"},
      {"/tmp/out/image.bin", 12, "/tmp/out/image-12.bin"},
      {"saved", 2, "saved-2"},
      {"out.d/saved", 3, "out.d/saved-3"},
      {"a.tar.gz", 2, "a.tar-2.gz"},
  };
  for (const auto& c : paths) EXPECT_EQ(devsim::NumberedPath(c.path, c.number), c.numbered) << c.path;
  // Port names count up from the given one, so device 1 keeps it and device 4 of COM3 gets 3 + 4 -
  // 1, COM6.
  EXPECT_EQ(devsim::NumberedPortName("COM3", 1), "COM3");
  EXPECT_EQ(devsim::NumberedPortName("COM3", 4), "COM6");
}

TEST(DevsimSerialOptions, RefusesUsageErrors) {
  // Several rows sit just outside a limit: a count of 0 or 65, and frame 0 for --nak, since frames
  // are counted from 1. A count of 2 from COM9999 is refused although each option is valid alone,
  // as the second device would need COM10000. The fault rows cover a number the step does not
  // take, a missing or empty value, and a value given to a kind that has none.
  const Arguments cases[] = {
      {"--bogus"},
      {"--save"},
      {"image.bin"},
      {"--link", "COM"},
      {"--link", "LPT1"},
      {"--count", "0"},
      {"--count", "65"},
      {"--count", "2", "--link", "COM9999"},
      {"--nak", "0"},
      {"--nak", "1,,2"},
      {"--reply-size", "ab"},
      {"--nak-sends", "x"},
      {"--version-bytes", "0"},
      {"--fault", "hello:late=5:2"},
      {"--fault", "frame:late"},
      {"--fault", "frame:noise="},
      {"--fault", "frame:gone=1"},
      {"--fault", "reboot:gone"},
  };
  for (const Arguments& arguments : cases) {
    devsim::SerialCommandLine parsed;
    std::string error;
    EXPECT_FALSE(devsim::ParseSerialCommandLine(arguments, parsed, error)) << ::testing::PrintToString(arguments);
    // Refusing is not enough: the parser must also leave a message, or the user would not learn
    // what was wrong.
    EXPECT_FALSE(error.empty()) << ::testing::PrintToString(arguments);
  }
}

// The USB counterpart of SerialCase. Its arguments leave out --bus, which the test puts in front
// of each row.
struct UsbCase {
  Arguments arguments;
  std::function<void(devsim::UsbCommandLine&)> expect;
};

TEST(DevsimUsbOptions, EachOptionSetsItsPart) {
  using Kind = devsim::UsbReplyFault::Kind;
  const UsbCase cases[] = {
      {{}, [](auto&) {}},
      {{"--name", "other"}, [](auto& c) { c.name = "other"; }},
      {{"--count", "4"}, [](auto& c) { c.count = 4; }},
      {{"--exit-after-image"}, [](auto& c) { c.exitAfterImage = true; }},
      {{"--version-text", "T"}, [](auto& c) { c.device.versionText = "T"; }},
      {{"--release", "0x0300"}, [](auto& c) { c.device.attributes.versionNumber = 0x0300; }},
      {{"--reply-delay", "2"}, [](auto& c) { c.device.replyDelay = 2ms; }},
      {{"--version-count", "40"}, [](auto& c) { c.device.versionCount = 40; }},
      {{"--extra-version-replies", "2"}, [](auto& c) { c.device.extraVersionReplies = 2; }},
      {{"--reject-size", "--silent"},
       [](auto& c) {
         // Two flags in one row show that a flag without a value does not swallow the option after
         // it.
         c.device.rejectSize = true;
         c.device.silent = true;
       }},
      {{"--abort-at-chunk", "9"}, [](auto& c) { c.device.abortAtChunk = 9; }},
      {{"--silent-after-chunks", "0"}, [](auto& c) { c.device.silentAfterChunks = 0; }},
      {{"--ask-size-forever-from-chunk", "10"}, [](auto& c) { c.device.sizeAskedForeverFromChunk = 10; }},
      {{"--unplug-after-chunks", "12", "--replug-after", "200"},
       [](auto& c) {
         // The two numbers have different units: 12 is a count of chunks, 200 is milliseconds.
         c.device.unplugAfterChunks = 12;
         c.device.replugAfter = 200ms;
       }},
      {{"--replug-after", "200", "--owed-answer-lost"},
       [](auto& c) {
         c.device.replugAfter = 200ms;
         c.device.owedReplyLost = true;
       }},
      {{"--fault", "chunk:duplicate=50:3", "--fault", "hello:wrong=0x38", "--fault", "size:duplicate"},
       [](auto& c) {
         // The number after the second colon goes to the third member, which is 1 when left out,
         // unlike the 0 of the serial step fault above. The value after the equals sign depends on
         // the kind: for duplicate it is a delay, 50 giving 50ms, and for wrong it is the reply
         // byte, 0x38 being the character '8'.
         c.device.replyFaults = {{devsim::UsbStep::Chunk, Kind::Duplicate, 3, 0, 50ms},
                                 {devsim::UsbStep::Hello, Kind::Wrong, 1, '8', 0ms},
                                 {devsim::UsbStep::Size, Kind::Duplicate, 1, 0, 0ms}};
       }},
  };
  for (const UsbCase& c : cases) {
    devsim::UsbCommandLine expected;
    expected.busFolder = "/tmp/bus";
    c.expect(expected);
    // A USB command line without a bus or gadget node is refused, so even the row with no options
    // needs this pair to parse.
    Arguments arguments = {"--bus", "/tmp/bus"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    devsim::UsbCommandLine parsed;
    std::string error;
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_TRUE(devsim::ParseUsbCommandLine(arguments, parsed, error)) << shown << ": " << error;
    EXPECT_TRUE(parsed.device == expected.device) << shown;
    EXPECT_EQ(parsed.busFolder, expected.busFolder) << shown;
    EXPECT_EQ(parsed.name, expected.name) << shown;
    EXPECT_EQ(parsed.exitAfterImage, expected.exitAfterImage) << shown;
    EXPECT_EQ(parsed.count, expected.count) << shown;
  }
}

// Both spellings, with a space and with an equals sign, add a node, and the nodes keep their
// order. Options placed between them still go to the one shared device description, whatever their
// position.
TEST(DevsimUsbOptions, GadgetNodesInsteadOfTheBusEachADeviceWithTheOptions) {
  devsim::UsbCommandLine parsed;
  std::string error;
  ASSERT_TRUE(devsim::ParseUsbCommandLine({"--gadget", "/dev/hidg0", "--unplug-after-chunks", "3", "--gadget=/dev/hidg2",
                                           "--save", "r.bin"},
                                          parsed, error))
      << error;
  EXPECT_EQ(parsed.gadgetNodes, (std::vector<std::string>{"/dev/hidg0", "/dev/hidg2"}));
  EXPECT_TRUE(parsed.busFolder.empty());
  EXPECT_EQ(parsed.device.unplugAfterChunks, 3u);
  EXPECT_EQ(parsed.device.saveImagePath, "r.bin");
}

TEST(DevsimUsbOptions, RefusesUsageErrors) {
  // The empty row has neither a bus nor a gadget node, and a later one has both. A release of
  // 0x10000 no longer fits 16 bits. Delays are bare numbers, so "2ms" is refused along with
  // negative ones. In the faults, wrong needs a value, silent takes none, a number of 0 after the
  // colon is refused, and frame is a step of the serial link.
  const Arguments cases[] = {
      {},
      {"--bus", "b", "--bogus"},
      {"--bus", "b", "--name", "a/b"},
      {"--bus", "b", "--name", ".hidden"},
      {"--bus", "b", "--count", "0"},
      {"--bus", "b", "--count", "x"},
      {"--bus", "b", "--release", "0x10000"},
      {"--bus", "b", "--version-count", "256"},
      {"--bus", "b", "--abort-at-chunk", "0"},
      {"--bus", "b", "--replug-after", "-1"},
      {"--bus", "b", "--reply-delay", "-2"},
      {"--bus", "b", "--reply-delay", "2ms"},
      {"--bus", "b", "--fault", "chunk:wrong"},
      {"--bus", "b", "--fault", "chunk:late=x"},
      {"--bus", "b", "--fault", "chunk:silent=3"},
      {"--bus", "b", "--fault", "chunk:silent:0"},
      {"--bus", "b", "--fault", "frame:silent"},
      {"--bus", "b", "--gadget", "/dev/hidg0"},
      {"--gadget", "/dev/hidg0", "--count", "2"},
      {"--gadget", ""},
  };
  for (const Arguments& arguments : cases) {
    devsim::UsbCommandLine parsed;
    std::string error;
    EXPECT_FALSE(devsim::ParseUsbCommandLine(arguments, parsed, error)) << ::testing::PrintToString(arguments);
    EXPECT_FALSE(error.empty()) << ::testing::PrintToString(arguments);
  }
}

TEST(DevsimReplayOptions, EachOptionSetsItsPartAndUsageErrorsAreRefused) {
  // Accepted and refused command lines share this table; a null function marks a refusal. The
  // --summary rows show that it needs a trace and goes with none of the playing options. --link
  // goes with the serial side, so it is refused beside --bus.
  const struct {
    Arguments arguments;
    std::function<void(devsim::ReplayCommandLine&)> expect;  // applied to {tracePath = "t"}; none: refused
  } cases[] = {
      {{"t"}, [](auto&) {}},
      {{"t", "--serial", "--fast"},
       [](auto& c) {
         c.serial = true;
         c.fast = true;
       }},
      {{"--bus", "/tmp/bus", "t"}, [](auto& c) { c.busFolder = "/tmp/bus"; }},
      {{"t", "--link", "COM2"}, [](auto& c) { c.linkName = "COM2"; }},
      {{"--summary", "t"}, [](auto& c) { c.summary = true; }},
      {{"--summary"}, nullptr},
      {{"--summary", "t", "--bus", "b"}, nullptr},
      {{"--summary", "t", "--serial"}, nullptr},
      {{"--summary", "t", "--fast"}, nullptr},
      {{"--summary", "t", "--link", "COM1"}, nullptr},
      {{}, nullptr},
      {{"t", "u"}, nullptr},
      {{"t", "--serial", "--bus", "b"}, nullptr},
      {{"t", "--bus", ""}, nullptr},
      {{"t", "--bus", "b", "--link", "COM1"}, nullptr},
      {{"t", "--link", "ttyS0"}, nullptr},
      {{"t", "--pace"}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.arguments);
    devsim::ReplayCommandLine parsed;
    std::string error;
    // The parser must succeed exactly when the row has a function, and the next check wants a
    // message exactly when it has none.
    EXPECT_EQ(devsim::ParseReplayCommandLine(c.arguments, parsed, error), c.expect != nullptr) << shown << ": " << error;
    EXPECT_EQ(error.empty(), c.expect != nullptr) << shown;
    // Calling an empty std::function throws std::bad_function_call, so refused rows must stop
    // here.
    if (!c.expect) continue;
    devsim::ReplayCommandLine expected;
    expected.tracePath = "t";
    c.expect(expected);
    EXPECT_EQ(parsed.tracePath, expected.tracePath) << shown;
    EXPECT_EQ(parsed.serial, expected.serial) << shown;
    EXPECT_EQ(parsed.busFolder, expected.busFolder) << shown;
    EXPECT_EQ(parsed.linkName, expected.linkName) << shown;
    EXPECT_EQ(parsed.fast, expected.fast) << shown;
    EXPECT_EQ(parsed.summary, expected.summary) << shown;
  }
}

TEST(DevsimOptions, HelpNamesEveryOption) {
  const std::vector<std::string> serialOptions = {
      "--link", "--save", "--pace", "--no-pace", "--exit-after-image", "--version-text", "--version-bytes",
      "--app-version-text", "--reply-hello", "--reply-echo", "--reply-size", "--nak", "--nak-sends", "--corrupt",
      "--duplicate", "--silent-after", "--fault", "--any-rate"};
  const std::vector<std::string> usbOptions = {
      "--bus", "--name", "--save", "--exit-after-image", "--version-text", "--release", "--reply-delay", "--reject-size",
      "--abort-at-chunk", "--extra-version-replies", "--version-count", "--silent", "--silent-after-chunks",
      "--unplug-after-chunks", "--ask-size-forever-from-chunk", "--replug-after", "--owed-answer-lost", "--fault"};
  const std::string serial = devsim::SerialUsage();
  // The spaces around the option make the match exact: without the last one, the line for
  // --nak-sends would satisfy the search for --nak.
  for (const std::string& option : serialOptions)
    EXPECT_NE(serial.find("  " + option + " "), std::string::npos) << option;
  const std::string usb = devsim::UsbUsage();
  for (const std::string& option : usbOptions) EXPECT_NE(usb.find("  " + option + " "), std::string::npos) << option;
  // The program's own help (and its manual page) has each link's options under
  // that link's heading.
  const std::string program = devsim::ProgramUsage();
  const std::size_t serialHeading = program.find("\nSerial device options:\n");
  const std::size_t usbHeading = program.find("\nUSB device options:\n");
  const std::size_t replayHeading = program.find("\nReplay options:\n");
  // These must be ASSERTs: a heading not found is npos, and substr from there would throw.
  ASSERT_NE(serialHeading, std::string::npos) << program;
  ASSERT_NE(usbHeading, std::string::npos) << program;
  ASSERT_NE(replayHeading, std::string::npos) << program;
  // The order matters for the cuts below. With the headings swapped, the unsigned subtraction
  // would wrap to a huge length, the part would run to the end of the text, and options under the
  // wrong heading would pass.
  ASSERT_LT(serialHeading, usbHeading);
  ASSERT_LT(usbHeading, replayHeading);
  const std::string serialPart = program.substr(serialHeading, usbHeading - serialHeading);
  const std::string usbPart = program.substr(usbHeading, replayHeading - usbHeading);
  const std::string replayPart = program.substr(replayHeading);
  for (const std::string& option : serialOptions)
    EXPECT_NE(serialPart.find("  " + option + " "), std::string::npos) << option;
  for (const std::string& option : usbOptions)
    EXPECT_NE(usbPart.find("  " + option + " "), std::string::npos) << option;
  const std::string replay = devsim::ReplayUsage();
  // The list holds plain C strings, so each is turned into a std::string for the concatenation
  // below.
  for (const std::string option : {"--serial", "--bus", "--link", "--fast", "--summary"}) {
    EXPECT_NE(replay.find("  " + option + " "), std::string::npos) << option;
    EXPECT_NE(replayPart.find("  " + option + " "), std::string::npos) << option;
  }
  devsim::SerialCommandLine parsed;
  std::string error;
  // A request for help wins over a usage error, even one that comes before it: --bogus alone is
  // refused in the test above.
  EXPECT_TRUE(devsim::ParseSerialCommandLine({"--bogus", "--help"}, parsed, error));
  EXPECT_TRUE(parsed.help);
}

}  // namespace
}  // namespace corvane::testing
