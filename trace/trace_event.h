#pragma once

#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_bus.h"

namespace corvane::trace {

// A field trace is a text file of JSON objects, one a line: a header, then
// the events of one run in the order the device could see them. The format
// is described in docs/trace-format.md; this is the one place that reads and
// writes it.
inline constexpr char kFormatName[] = "corvane-trace";
inline constexpr int kFormatVersion = 1;

// What a real recording can hold. A trace comes from outside (a customer
// sends it), so a line or a number beyond these is refused with its line
// rather than trusted with memory or time.
//
// A line: the longest a recording writes is a serial block's frame (258
// bytes, 516 hex digits) or a USB report; a megabyte is far above both.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;
// A time (`t`, `took`, microseconds): a run's waits are bounded in seconds,
// and a flash lasts minutes; a day is far above any run.
inline constexpr std::int64_t kLongestTimeUs = std::int64_t{24} * 60 * 60 * 1000 * 1000;
// A serial read's time limit (`limit`, milliseconds): the same day.
inline constexpr std::int64_t kLongestLimitMs = kLongestTimeUs / 1000;
// A USB report's length, its id byte included (`size`, and the bytes of a
// report): Windows' HID interface gives it as a 16-bit number; the device's
// own reports are 33 bytes.
inline constexpr std::size_t kLargestReport = 0xFFFF;
// A serial call's buffer or bytes handed over (`want`, `asked`): the bytes a
// call moves fit on its line; the tool's own calls move a frame at most.
inline constexpr std::size_t kLargestTransfer = kLongestLine;
// A line rate (`rate`): the fastest the serial port interface names.
inline constexpr std::int32_t kFastestRate = 4000000;
// A USB channel's number (from 1): counted in an int.
inline constexpr int kLargestChannel = std::numeric_limits<int>::max();
// An image's size (`imageSize`): the size word the device is told is 32 bits.
inline constexpr std::int64_t kLargestImage = 0xFFFFFFFF;

// What the file says about the run.
struct TraceHeader {
  std::string tool;         // the program that recorded it ("corvane-flash")
  std::string toolVersion;  // its version (kProgramVersion)
  std::string link;         // "serial" or "usb"
  std::string job;          // "application" or "bootloader"
  std::string port;         // serial: the port as given
  std::string baud;         // serial: the rate as given
  // Added after the first traces: a trace without them reads with them empty.
  std::string device;        // the device path: serial, the port resolved; USB, the device named ("": none named)
  std::optional<std::uint64_t> imageSize;  // the image file at the start; nullopt: it could not be read
  std::string imageSha256;   // of the same bytes, lowercase hex; "" with no size
  std::string start;         // the wall clock when recording began, ISO 8601 with its UTC offset

  bool operator==(const TraceHeader&) const = default;
};

enum class EventKind {
  Open,        // serial: the port opened; USB: a channel opened
  Baud,        // serial: the line rate set
  Write,       // bytes (serial) or one output report (USB) from the host
  Read,        // what one read brought the host
  Discard,     // serial: input dropped unread
  Close,       // serial: the port closed; USB: a channel released
  Enumerate,   // USB: the interfaces present
  Probe,       // USB: an interface's attributes read
  Attributes,  // USB: a channel's device identity read
  Arrival,     // USB: a device appeared
  Removal,     // USB: a device went away
  End,         // the recording ends here
};

enum class ReadOutcome { Report, Cancelled, Failed };

// One event. Which fields mean something depends on the kind; the rest keep
// their defaults (see docs/trace-format.md for each kind's fields).
struct TraceEvent {
  EventKind kind = EventKind::End;
  std::int64_t t = 0;    // microseconds since the recording began, when the call began
  std::int64_t took = 0;  // microseconds the call took (Open, Write, Read, Discard, Probe)
  bool ok = true;        // Open, Baud, Probe, Attributes, USB Write
  std::vector<std::uint8_t> bytes;  // Write, Read, Discard: the bytes that crossed
  std::string path;                 // Open, Probe, Arrival, Removal
  std::string error;                // serial Open that failed: the system's words
  std::vector<std::string> paths;   // Enumerate
  int channel = 0;                  // USB: which channel (from 1); 0 on the serial link
  std::int32_t rate = 0;            // Baud
  std::size_t asked = 0;            // serial Write: bytes handed over; serial Read: buffer size
  std::int64_t limitMs = 0;         // serial Read: its time limit
  bool waited = false;              // serial Read: nothing was waiting when it began
  HidAccess access = HidAccess::Read;           // USB Open
  ReadOutcome outcome = ReadOutcome::Report;    // USB Read
  std::size_t size = 0;                         // USB Read: the report's whole length
  std::optional<HidAttributes> attributes;      // Probe, Attributes

  bool operator==(const TraceEvent&) const = default;
};

// The kind's name in the file ("write", ...).
const char* KindName(EventKind kind);

QJsonObject EncodeHeader(const TraceHeader& header);
// False, with the reason, for a line that is not a trace header of a format
// version this program reads. Keys it does not know are passed over: a later
// program may add fields under the same version.
bool DecodeHeader(const QJsonObject& object, TraceHeader& header, std::string& error);

QJsonObject EncodeEvent(const TraceEvent& event);
bool DecodeEvent(const QJsonObject& object, TraceEvent& event, std::string& error);

// One JSON object as a line of the file, without the line end.
std::string JsonLine(const QJsonObject& object);

std::string HexOf(const std::vector<std::uint8_t>& bytes);
// False for text that is not pairs of hex digits.
bool BytesOfHex(const std::string& hex, std::vector<std::uint8_t>& bytes);

}  // namespace corvane::trace
