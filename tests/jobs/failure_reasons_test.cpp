// The reasons given for a link that does not open, where the end-to-end
// table (tests/cli/failure_reasons_test.cpp) cannot make the failure: a
// hidraw node, a busy port.
#include "jobs/failure_reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "hid/hid_link.h"
#include "jobs/usb_protocol.h"
#include "serial/port_names.h"
#include "tests/support/usb_fake_bus.h"

namespace corvane {
namespace {

using testing::FakeHidBus;

// Vendor and product equal the target's, so only the release word, 0x0201 where the expected text
// asks for 0x0200, sets this unit apart.
constexpr HidAttributes kOtherRelease{kTargetVendorId, kTargetProductId, 0x0201};
// The tail shared by the two rows that fail with EACCES. Reasons are compared whole, so a change
// of wording in the advice must be made here too.
const std::string kUdevAdvice =
    "install the udev rule (sudo cp resources/linux/70-corvane.rules /etc/udev/rules.d/, then sudo udevadm control "
    "--reload) and plug the device in again; an account without a local seat (a headless station, a service, a "
    "login over SSH) also needs the plugdev group (sudo usermod -aG plugdev $USER, then log in again)";

// The cut falls at the first colon or semicolon that no parenthesis encloses. A parenthesis that
// never closes hides every colon after it, so that text comes back whole, as does one without a
// separator. What is left is then shortened if it exceeds the limit.
TEST(FirstWords, AreWhatWentWrongUpToWhatToDo) {
  // The limit counts the three dots. Seventeen times "word" with spaces between is 84 characters,
  // 87 with the dots; an eighteenth would make 92, so it is dropped.
  constexpr std::size_t kMost = 90;
  struct Case {
    const char* reason;
    const char* firstWords;
  };
  // In the row with the long path, the quoted path ends at character 93, beyond the limit of 90.
  // The last space before it follows "the image file", so the whole path goes rather than a part
  // of it.
  const Case cases[] = {
      {"the device on COM3 did not answer the greeting: check that it is connected",
       "the device on COM3 did not answer the greeting"},
      {"no baud rate chosen: choose one", "no baud rate chosen"},
      {"stopped on request: the device holds a partial image; flash the image again", "stopped on request"},
      {"cannot open COM1 (/dev/ttyS0); Permission denied: ask for access", "cannot open COM1 (/dev/ttyS0)"},
      // A port said with what it stands for keeps its words.
      {"COM1 (/dev/ttyS0: no port-map link) does not exist: link your adapter as COM1",
       "COM1 (/dev/ttyS0: no port-map link) does not exist"},
      {"the device on COM2 (/dev/ttyUSB0) did not answer the greeting: check",
       "the device on COM2 (/dev/ttyUSB0) did not answer the greeting"},
      {"a (stray: parenthesis never closed: so no cut", "a (stray: parenthesis never closed: so no cut"},
      {"without a colon", "without a colon"},
      {"", ""},
      // Cut at a space, with room for the dots.
      {"the image file \"/very/long/folder/name/that/goes/on/and/on/firmware-image-for-the-device.bin\" "
       "does not exist: check its path",
       "the image file..."},
      {"word word word word word word word word word word word word word word word word word word word word "
       "word: what to do",
       "word word word word word word word word word word word word word word word word word..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string words = FirstWords(c.reason, kMost);
    EXPECT_EQ(words, c.firstWords);
    // Holds for the shortened rows and the untouched ones alike, and keeps the bound stated apart
    // from the expected texts.
    EXPECT_LE(words.size(), kMost);
  }
}

// The failures come from a real HidLink opened on a fake bus, not from hand-made values, so this
// covers both what the link records about a failed open and the words made from it.
TEST(UsbOpenReason, SaysWhetherTheDeviceIsAbsentForbiddenOrAnotherRelease) {
  // Expected for an empty bus and for one with only a foreign device: a device of another vendor
  // and product is not worth a mention to the user.
  const std::string none =
      "no USB device with vendor 0x8865 and product 0x8856 is connected: connect the device and start its boot "
      "loader; corvane-flash --list shows the USB devices";
  const struct {
    const char* name;
    std::function<void(FakeHidBus&)> set;
    std::string reason;
  } cases[] = {
      {"nothing on the bus", [](FakeHidBus&) {}, none},
      {"only another kind of device",
       [](FakeHidBus& bus) { bus.AddInterface({"/dev/hidraw0", HidAttributes{0x046D, 0xC52B, 0x1201}, {}}); }, none},
      {"the device in another release",
       [](FakeHidBus& bus) { bus.AddInterface({"/dev/hidraw1", kOtherRelease, {}}); },
       "the USB device /dev/hidraw1 (vendor 0x8865, product 0x8856) has release 0x0201, and this tool needs "
       "release 0x0200: connect a unit with release 0x0200"},
      {"the device, which the user may not open",
       [](FakeHidBus& bus) {
         // EACCES on the matching device brings the system's words and the udev advice. The next
         // row sets no access error, and its reason only asks to plug the device in again.
         bus.AddInterface({"/dev/hidraw2", kTargetDevice, {HidAccess::Read, HidAccess::Write}});
         bus.SetAccessError("/dev/hidraw2", EACCES);
       },
       "you may not open the USB device /dev/hidraw2 (Permission denied): " + kUdevAdvice},
      {"the device, which does not open for another reason",
       [](FakeHidBus& bus) { bus.AddInterface({"/dev/hidraw2", kTargetDevice, {HidAccess::Write}}); },
       "the USB device /dev/hidraw2 did not open: plug it in again and retry"},
      {"an interface of unknown identity the user may not open, before another release",
       [](FakeHidBus& bus) {
         // The other release is added first and would give a reason of its own, yet the interface
         // that may not be opened must win: it could be the very device wanted.
         bus.AddInterface({"/dev/hidraw1", kOtherRelease, {}});
         // No attributes means the identity is unknown, hence the wording "may be the device"
         // where the row with a known identity says "the USB device".
         bus.AddInterface({"/dev/hidraw3", std::nullopt, {}});
         bus.SetAccessError("/dev/hidraw3", EACCES);
       },
       "the HID interface /dev/hidraw3 may be the device, but you may not open it (Permission denied): " +
           kUdevAdvice},
      {"a bus that offers nothing", [](FakeHidBus& bus) { bus.SetProblem("the bus is not there: make it"); },
       "the bus is not there: make it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bus for each row, so that interfaces, access errors and a bus problem set by one row
    // cannot leak into the next.
    auto bus = std::make_shared<FakeHidBus>();
    // The bus must be filled before Open, which is where the link looks for the device.
    c.set(*bus);
    HidLink link(bus, kTargetDevice);
    const Outcome<HidOpenFailure> opened = link.Open();
    // The reason below is read from the failure, so an open that succeeds ends the test here.
    ASSERT_FALSE(opened);
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(UsbOpenReason(opened.failure()), c.reason);
  }
}

// For a port in use, a process id above 0 names the holder, with the program's name in parentheses
// if there is one. With id 0 a lock file is named instead, and with neither it is "another
// process". The system's text appears in none of these, but it does for a busy port and for other
// errors.
TEST(PortOpenReason, NamesTheHolderOrTheSystemsWords) {
  // The owner is filled in member order: {7, "minicom"} is an id and a name, and the row with a
  // lock file adds its path and the user who made it. Left out, the owner is empty.
  const auto failure = [](PortOpenFailure::Kind kind, std::string text, LockOwner owner = {}) {
    PortOpenFailure made;
    made.kind = kind;
    made.systemText = std::move(text);
    made.owner = std::move(owner);
    return made;
  };
  const struct {
    // The description is what the reason shows: port COM1 is reported as "COM1 (/dev/ttyUSB0)".
    // The last row leaves both empty, and its reason then asks for a port instead of saying
    // "cannot open".
    std::string port, description;
    PortOpenFailure failure;
    std::string reason;
  } cases[] = {
      {"COM1", "COM1 (/dev/ttyUSB0)", failure(PortOpenFailure::Kind::InUse, "Permission error while locking the device", {42}),
       "COM1 (/dev/ttyUSB0) is in use by process 42: wait until it has finished, or close it"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", failure(PortOpenFailure::Kind::InUse, "", {7, "minicom"}),
       "/dev/ttyUSB0 is in use by process 7 (minicom): wait until it has finished, or close it"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", failure(PortOpenFailure::Kind::InUse, "", {0}),
       "/dev/ttyUSB0 is in use by another process: wait until it has finished, or close it"},
      {"COM2", "COM2 (/dev/ttyUSB1)",
       failure(PortOpenFailure::Kind::InUse, "Permission error while locking the device",
               {0, "", "/var/lock/LCK..ttyUSB1", "mallory"}),
       "COM2 (/dev/ttyUSB1) is blocked by the lock file /var/lock/LCK..ttyUSB1, which user mallory made and no "
       "running program of the device's owner or root holds: have it removed (sudo rm /var/lock/LCK..ttyUSB1)"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", failure(PortOpenFailure::Kind::Busy, "Device or resource busy"),
       "/dev/ttyUSB0 is busy (Device or resource busy): another program holds it, a terminal program or "
       "ModemManager probing a new adapter; close it, or wait a few seconds after plugging the adapter in"},
      {"/dev/ttyS0", "/dev/ttyS0", failure(PortOpenFailure::Kind::Other, "Input/output error"),
       "cannot open /dev/ttyS0: Input/output error"},
      {"", "", failure(PortOpenFailure::Kind::Other, "no port chosen"),
       "no port chosen: choose the port the device is connected to"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortOpenReason(c.port, c.description, c.failure), c.reason) << c.port;
}

// Whatever a port name stood for when it was chosen, the reasons that name
// the port say it, in the words DescribePort gives.
TEST(PortReasons, NameThePortWithWhatItStoodFor) {
  using Source = ResolvedPort::Source;
  const std::string map = "/home/u/.config/corvane/ports/";
  // One failure serves all rows, since only the port's description varies here.
  PortOpenFailure busy;
  busy.kind = PortOpenFailure::Kind::Busy;
  busy.systemText = "Device or resource busy";
  const struct {
    // The source decides the form. A dangling link shows the link's own path and its target, "->
    // /dev/ttyUSB9"; a plain path equal to its name gets no parentheses, as they would only repeat
    // it.
    ResolvedPort port;
    std::string said;
  } cases[] = {
      {{"COM1", "/dev/ttyUSB0", Source::PortMapLink, map + "COM1", {}}, "COM1 (/dev/ttyUSB0)"},
      {{"COM1", "/dev/ttyS0", Source::NoLink, {}, {}}, "COM1 (/dev/ttyS0: no port-map link)"},
      {{"COM2", map + "COM2", Source::DanglingLink, map + "COM2", "/dev/ttyUSB9"},
       "COM2 (" + map + "COM2 -> /dev/ttyUSB9: points nowhere)"},
      {{"/dev/serial/by-id/usb-FTDI", "/dev/ttyUSB0", Source::PathThroughLink, {}, {}},
       "/dev/serial/by-id/usb-FTDI (/dev/ttyUSB0)"},
      {{"/dev/ttyUSB0", "/dev/ttyUSB0", Source::Path, {}, {}}, "/dev/ttyUSB0"},
      {{"COM3", "COM3", Source::Path, {}, {}}, "COM3"},  // a Windows name is the port's own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    // Both reasons take the same description, so a port reads the same whether it failed to open
    // or opened and stayed silent.
    const std::string description = DescribePort(c.port);
    EXPECT_EQ(NoGreetingReason(description),
              "the device on " + c.said +
                  " did not answer the greeting: check that it is connected to this port and waits in its boot "
                  "loader (power-cycle it into its boot loader)");
    EXPECT_EQ(PortOpenReason(c.port.name, description, busy),
              c.said + " is busy (Device or resource busy): another program holds it, a terminal program or "
                       "ModemManager probing a new adapter; close it, or wait a few seconds after plugging the "
                       "adapter in");
  }
}

// A unit is flashed again from the start only for a failure a second try may
// cure; a refused image or a file that does not read fails again the same way.
TEST(RetryCanCure, OnlyWhatASecondTryMayCure) {
  // The rows are listed by hand: a new kind of failure is not checked until it gets a row. None is
  // among them, since a job without a failure has nothing to cure.
  const struct {
    JobFailure failure;
    bool cures;
  } rows[] = {
      {JobFailure::NoAnswer, true},   {JobFailure::AnswerLost, true}, {JobFailure::DamagedFrame, true},
      {JobFailure::Refused, false},   {JobFailure::ImageFile, false}, {JobFailure::Link, false},
      {JobFailure::Protocol, false},  {JobFailure::Setup, false},     {JobFailure::None, false},
  };
  // The number printed is the enumerator's value, which tells the failing row.
  for (const auto& row : rows) EXPECT_EQ(RetryCanCure(row.failure), row.cures) << static_cast<int>(row.failure);
}

}  // namespace
}  // namespace corvane
