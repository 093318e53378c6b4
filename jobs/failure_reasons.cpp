/*
 * Turns the facts of a failed, waiting or doubtful job into the sentence shown for it. The
 * functions keep no state: each builds its text from its arguments, and a few hand over to
 * another, as the port and USB cases do to the lock and image wordings. Text order matters,
 * because FirstWords cuts a reason at the first ": " or "; " outside parentheses. Details that may
 * hold such marks themselves therefore stand in parentheses, and advice comes behind the first
 * mark. RetryCanCure stands apart: it judges the failure's kind, not its text.
 */
#include "jobs/failure_reasons.h"

#include <cstdio>
#include <cstring>

#include "jobs/missing_port_reason.h"
#include "jobs/usb_protocol.h"
#include "serial/serial_link.h"

namespace corvane {

namespace {

// What brings a device whose image was cut short back.
constexpr char kFlashAgain[] = "power-cycle the device into its boot loader and flash the image again";
// Ends without punctuation because the reason for an absent path goes on behind it with " with
// their paths".
constexpr char kListUsb[] = "corvane-flash --list shows the USB devices";

// The mask keeps the number to four digits, so the text is always 6 characters plus the terminator
// and fits the 8 bytes: 0x12 gives "0x0012".
std::string Hex16(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// With a start position of 0, rfind can match only at the very beginning, so this is a starts-with
// test. Any path under /dev/ passes, not just hidraw nodes.
bool IsHidrawPath(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

// The udev rule works only on device nodes, and a node's mode set by hand is lost when the device
// is plugged in again. A path elsewhere, such as a socket of the virtual bus, is an ordinary file
// that chmod settles.
std::string UsbAccessAdvice(const std::string& path) {
  if (!IsHidrawPath(path)) return "give yourself read and write access to it (chmod u+rw " + path + ")";
  return "install the udev rule (sudo cp resources/linux/70-corvane.rules /etc/udev/rules.d/, then "
         "sudo udevadm control --reload) and plug the device in again; an account without a local seat "
         "(a headless station, a service, a login over SSH) also needs the plugdev group "
         "(sudo usermod -aG plugdev $USER, then log in again)";
}

// Where the reason's first part ends: its first ": " or "; " outside
// parentheses, since a port is named with what it stands for in them
// ("COM1 (/dev/ttyS0: no port-map link) does not exist: ...").
std::size_t FirstPartEnd(const std::string& reason) {
  // For "COM1 (/dev/ttyS0: no port-map link) does not exist: ..." the depth is 1 at the first
  // colon, which is passed over, and 0 again at the one after "exist", whose index is returned.
  int depth = 0;
  // Stops one short of the end because the test below reads the next character as well; written as
  // i + 1 < size, it also holds for an empty reason, where size - 1 would wrap.
  for (std::size_t i = 0; i + 1 < reason.size(); ++i) {
    if (reason[i] == '(') ++depth;
    // A ')' without its '(' is ignored. A negative depth would hide the marks that follow.
    if (reason[i] == ')' && depth > 0) --depth;
    // The space is part of the mark, so a colon inside a word or path, as in "a:b", does not end
    // the part.
    if (depth == 0 && (reason[i] == ':' || reason[i] == ';') && reason[i + 1] == ' ') return i;
  }
  // Given to substr as a length, npos takes the whole reason.
  return std::string::npos;
}

}  // namespace

// The read failure stands in parentheses so that a ": " within it does not end the reason's first
// part.
std::string ImageReadReason(const std::string& readFailure) {
  return "the image file could not be sent as it was announced (" + readFailure +
         "); the device holds a partial image: flash again from a file that stays as it is";
}

std::string EmptyImageWarning(const std::string& pathText) {
  return "the image file " + Quoted(pathText) + " is empty: the device is told 0 blocks and gets no data";
}

std::string PortOpenReason(const std::string& portName, const std::string& portDescription,
                           const PortOpenFailure& failure) {
  // Checked before the kind, since without a name there is no port to speak of, whatever the
  // failure says.
  if (portName.empty()) return "no port chosen: choose the port the device is connected to";
  const std::string& label = portDescription;
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when a Kind is added.
  switch (failure.kind) {
    case PortOpenFailure::Kind::Missing:
      return MissingPortReason(portName, label);
    case PortOpenFailure::Kind::InUse:
      return DeviceInUseReason(label, failure.owner);
    case PortOpenFailure::Kind::Busy:
      return label + " is busy (" + failure.systemText +
             "): another program holds it, a terminal program or ModemManager probing a new adapter; close "
             "it, or wait a few seconds after plugging the adapter in";
    case PortOpenFailure::Kind::NotPermitted:
      return "you may not open " + label + " (" + failure.systemText +
             "): add yourself to the dialout group (sudo usermod -aG dialout $USER) and log in again";
    case PortOpenFailure::Kind::Other:
      break;
  }
  return "cannot open " + label + ": " + failure.systemText;
}

std::string UsbOpenReason(const HidOpenFailure& failure) {
  switch (failure.kind) {
    case HidOpenFailure::Kind::BusUnusable:
      return failure.problem;
    case HidOpenFailure::Kind::OtherRelease:
      return "the USB device " + failure.path + " (vendor " + Hex16(failure.found.vendorId) + ", product " +
             Hex16(failure.found.productId) + ") has release " + Hex16(failure.found.versionNumber) +
             ", and this tool needs release " + Hex16(kTargetReleaseNumber) + ": connect a unit with release " +
             Hex16(kTargetReleaseNumber);
    case HidOpenFailure::Kind::NotPermitted:
      // Until the interface is identified it may be some other HID device, so the wording claims
      // no more than that it may be the one.
      if (!failure.identified)
        return "the HID interface " + failure.path + " may be the device, but you may not open it (" +
               std::strerror(failure.error) + "): " + UsbAccessAdvice(failure.path);
      return "you may not open the USB device " + failure.path + " (" + std::strerror(failure.error) +
             "): " + UsbAccessAdvice(failure.path);
    case HidOpenFailure::Kind::OpenFailed:
      // An error of 0 means there is no system text to give; strerror(0) would put a word of
      // success into a failure.
      return "the USB device " + failure.path + " did not open" +
             (failure.error ? std::string(" (") + std::strerror(failure.error) + ")" : std::string()) +
             ": plug it in again and retry";
    case HidOpenFailure::Kind::NotPresent:
      return "there is no USB HID device at " + failure.path + ": check the path; " + kListUsb + " with their paths";
    case HidOpenFailure::Kind::OtherDevice:
      // The "; " between the two pairs of ids is inside the parentheses, so FirstWords does not
      // cut there.
      return "the USB device at " + failure.path + " is not the device (vendor " + Hex16(failure.found.vendorId) +
             ", product " + Hex16(failure.found.productId) + "; this tool needs vendor " + Hex16(kTargetVendorId) +
             ", product " + Hex16(kTargetProductId) + "): name the device's own path";
    case HidOpenFailure::Kind::NoDevice:
      break;
  }
  // The skipped list arrives ready to be appended, led by "; ". That would end the first part
  // early, so the lead is exchanged for parentheses: "; a: b" becomes " (a: b)". An empty list
  // adds nothing.
  std::string skipped = failure.skipped;
  if (skipped.rfind("; ", 0) == 0) skipped = " (" + skipped.substr(2) + ")";
  return "no USB device with vendor " + Hex16(kTargetVendorId) + " and product " + Hex16(kTargetProductId) +
         " is connected" + skipped + ": connect the device and start its boot loader; " + kListUsb;
}

std::string DeviceInUseReason(const std::string& devicePath, const LockOwner& owner) {
  // The lock folders are everyone's: only root can clear another account's file.
  if (!owner.lockFile.empty())
    return devicePath + " is " + DescribeLockOwner(owner) + ": have it removed (sudo rm " + owner.lockFile + ")";
  // With no lock file to remove, only the holder itself can let go of the device.
  return devicePath + " is " + DescribeLockOwner(owner) + ": wait until it has finished, or close it";
}

std::string NoGreetingReason(const std::string& portDescription) {
  return "the device on " + portDescription +
         " did not answer the greeting: check that it is connected to this port and waits in its boot "
         "loader (power-cycle it into its boot loader)";
}

std::string NoBaudRateReason() { return "no baud rate chosen: choose one"; }

std::string RateCheckReason(std::int32_t baudRate) {
  return "the device did not answer at " + std::to_string(baudRate) +
         " baud: choose a lower rate (the cable or adapter may not carry this one cleanly), then " + kFlashAgain;
}

// Also used by the USB job, through UsbRefusedReason, when the refusal comes before any chunk was
// sent.
std::string ImageRefusedReason(JobKind kind) {
  return kind == JobKind::BootLoader
             ? "the device refused the image's size: check that it is a boot loader image for this device"
             : "the device refused the image's size: check that it is an application image for this device "
               "(a boot loader image is flashed as one)";
}

std::string BlockUnacknowledgedReason(std::uint32_t block, std::uint32_t blocks) {
  return "the device stopped acknowledging at block " + std::to_string(block) + " of " + std::to_string(blocks) +
         " and holds a partial image: check the cable, then " + kFlashAgain;
}

std::string BlockTwiceReason(std::uint32_t block) {
  return "block " + std::to_string(block) + " was answered twice, so the device may hold it twice: " + kFlashAgain;
}

// From one second on, it rounds to the nearest whole second, halves upwards: 1499 ms gives (1499 +
// 500) / 1000 = 1 s, 1500 ms gives 2 s. 999 ms is still told in milliseconds.
std::string DurationText(std::chrono::milliseconds duration) {
  if (duration < std::chrono::seconds(1)) return std::to_string(duration.count()) + " ms";
  return std::to_string((duration.count() + 500) / 1000) + " s";
}

// nextSend is printed as given, so it has to be counted the way kMaxFrameSends is.
std::string UnansweredBlockWait(std::uint32_t block, int nextSend) {
  return "no answer to block " + std::to_string(block) + ", sending it again (" + std::to_string(nextSend) +
         " of " + std::to_string(kMaxFrameSends) + ")";
}

std::string SecondAnswerWait(std::uint32_t block, std::chrono::milliseconds listening) {
  return "block " + std::to_string(block) + " acknowledged after a stray answer; listening " +
         DurationText(listening) + " for a second one";
}

std::string UsbLateReplyWait(const std::string& report, std::chrono::milliseconds waitLimit) {
  return "no answer to " + report + " yet; waiting up to " + DurationText(waitLimit);
}

std::string UsbDeviceAwayWait(std::chrono::milliseconds waitLimit) {
  return "the device went away; waiting up to " + DurationText(waitLimit) + " for it to come back";
}

std::string UsbNoAnswerReason(std::chrono::milliseconds waitLimit, bool deviceGone, bool imageStarted) {
  std::string reason = deviceGone ? "the device went away and did not come back within " + DurationText(waitLimit)
                                  : "the device did not answer within " + DurationText(waitLimit);
  // Added before the advice, so that the partial image belongs to the first part that FirstWords
  // keeps.
  if (imageStarted) reason += " and holds a partial image";
  return reason + ": check that it is connected and waits in its boot loader, then flash the image again";
}

// The order of the tests matters: without the size sent, chunksSent is not looked at; with it and
// 0 chunks, the refusal is laid to the image's size. With 3 chunks sent, chunk 3, the last one, is
// named as refused.
std::string UsbRefusedReason(JobKind kind, bool sizeSent, std::uint32_t chunksSent) {
  if (!sizeSent) return std::string("the device refused the upgrade before the image's size: ") + kFlashAgain;
  if (chunksSent == 0) return ImageRefusedReason(kind);
  return "the device refused chunk " + std::to_string(chunksSent) + " and holds a partial image: " + kFlashAgain;
}

std::string UsbOutOfStepReason(std::uint32_t chunk) {
  return "the device fell out of step with the image at chunk " + std::to_string(chunk) +
         " and holds a partial image: " + kFlashAgain;
}

std::string UsbNoProgressReason(int replies, std::uint32_t chunksSent) {
  std::string reason = "the device asked " + std::to_string(replies) +
                       " times in a row for the image size or the choice of image without taking any image data";
  // With no chunk sent there is no partial image to warn of, and "chunk 0" would name nothing.
  if (chunksSent > 0) reason += ", after chunk " + std::to_string(chunksSent) + ", and holds a partial image";
  return reason + ": " + kFlashAgain;
}

std::string UsbAnswerLostReason(std::uint32_t chunksSent) {
  std::string reason = "the device went away and came back, but its answer to ";
  reason += chunksSent > 0 ? "chunk " + std::to_string(chunksSent) : std::string("the last report");
  reason += " was lost while it was away";
  if (chunksSent > 0) reason += ", and it holds a partial image";
  return reason + ": " + kFlashAgain;
}

std::string UsbExtraAnswerReason() {
  // Two character arrays cannot be joined with +, so the first is made a std::string.
  return std::string("the device answered once more after the last chunk, so it may not hold the whole image: ") +
         kFlashAgain;
}

std::string UsbDataBeforeSizeReason() {
  return std::string("the device asked for image data before it was told the image's size: ") + kFlashAgain;
}

std::string FirstWords(const std::string& reason, std::size_t most) {
  std::string words = reason.substr(0, FirstPartEnd(reason));
  if (words.size() <= most) return words;
  // Leaves room for the three dots. The subtraction is unsigned, so `most` has to be at least 3.
  const std::size_t room = most - 3;
  // The search includes index `room` itself, so a word that ends just there stays whole: "the
  // device went away" with most 13 has room 10, finds the space at 10 and gives "the device...",
  // 13 characters.
  const std::size_t space = words.rfind(' ', room);
  // Without a space to cut at, or with only a leading one, the cut falls inside the word;
  // otherwise nothing but the dots would be left.
  words.resize(space == std::string::npos || space == 0 ? room : space);
  return words + "...";
}

bool RetryCanCure(JobFailure failure) {
  switch (failure) {
    case JobFailure::NoAnswer:
    case JobFailure::AnswerLost:
    case JobFailure::DamagedFrame:
      return true;
    case JobFailure::None:
    case JobFailure::Refused:
    case JobFailure::ImageFile:
    case JobFailure::Link:
    case JobFailure::Protocol:
    case JobFailure::Setup:
      return false;
  }
  // Reached only by a value that is none of the enumerators; such a failure is not retried.
  return false;
}

}  // namespace corvane
