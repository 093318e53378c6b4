#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

// The three numbers a HID interface is recognised by.
struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t versionNumber = 0;  // the device's release number

  friend bool operator==(const HidAttributes&, const HidAttributes&) = default;
};

enum class HidAccess { Read, Write };

// Which unit a path is and where it is plugged in, as far as the system
// knows ("" where it does not), so a station can map a socket of its
// fixture to a device path.
struct HidPlacement {
  std::string serialNumber;  // the device's USB serial number string
  std::string usbBus;        // the USB bus number ("1")
  std::string portChain;     // the hub ports from the root hub down ("1.4")
};

// What Read() got.
struct HidReadResult {
  enum class Outcome {
    Report,     // `count` bytes came, report-id byte first (may exceed the buffer)
    Cancelled,  // Cancel() was called, before or during the read
    Failed,     // the device is gone or the channel broke
  };
  Outcome outcome;
  std::size_t count = 0;
};

// One open of a device path, for reading or for writing. Reports cross with
// the report-id byte first (0: the device uses no numbered reports).
class HidChannel {
 public:
  virtual ~HidChannel() = default;

  // Writes one report. True once it has gone out; false when it could not,
  // or had not within `limit`.
  virtual bool Write(std::span<const std::uint8_t> report, std::chrono::milliseconds limit) = 0;
  // Waits for the next report and copies as much of it as fits into
  // `buffer`. The count is the report's whole length, so a report that does
  // not fit shows as longer than the buffer.
  virtual HidReadResult Read(std::span<std::uint8_t> buffer) = 0;
  // From any thread: ends a pending Read at once, and every later one.
  virtual void Cancel() = 0;
  // The identity of the device this channel reached, as the device itself
  // tells it (not as a scan saw the path earlier: a path may be reused by
  // another device); nullopt when it cannot be read.
  virtual std::optional<HidAttributes> Attributes() = 0;
  // True once a transfer has failed for good: the device is gone or the
  // connection broke; nothing on this channel will work again.
  virtual bool Gone() const = 0;
};

enum class HidDeviceEvent { Arrival, Removal };

struct HidDeviceChange {
  HidDeviceEvent event;
  std::string path;
};

// The host's HID interfaces: the one seam between the link and the platform.
// Enumerate, ReadAttributes, Open and TakeChanges are called on the UI thread.
class HidBus {
 public:
  virtual ~HidBus() = default;

  // The device paths of the HID interfaces present now, in enumeration order.
  virtual std::vector<std::string> Enumerate() = 0;
  // What the last Enumerate left out and why, one line each ("PATH: reason"):
  // interfaces the bus does not trust.
  virtual std::vector<std::string> Skipped() { return {}; }
  // Why the bus offers no interface at all, whatever is plugged in (the
  // virtual bus's folder is missing, say), with what to do; "" when it is
  // usable.
  virtual std::string Problem() { return {}; }
  // 0 when the user may open `path` for reading and writing, else the errno
  // that says why not.
  virtual int AccessError(const std::string& /*path*/) { return 0; }
  // The serial number and plug position of an enumerated interface.
  virtual HidPlacement Placement(const std::string& /*path*/) { return {}; }
  // The interface's attributes; nullopt when they cannot be read.
  virtual std::optional<HidAttributes> ReadAttributes(const std::string& path) = 0;
  // Opens the path once; nullptr when it cannot be opened.
  virtual std::unique_ptr<HidChannel> Open(const std::string& path, HidAccess access) = 0;

  // A file descriptor that turns readable when arrivals or removals wait in
  // TakeChanges(); -1 when the bus reports none. Owned by the bus.
  virtual int ChangeDescriptor() = 0;
  // The arrivals and removals since the last call, in the order they happened.
  // An arrival's attributes and placement can be read at once, without
  // another Enumerate.
  virtual std::vector<HidDeviceChange> TakeChanges() = 0;
  // How arrivals and removals are followed, once ChangeDescriptor() has been
  // asked, where that is worth telling (a fallback); "" otherwise.
  virtual std::string ChangeSourceNote() const { return {}; }
};

}  // namespace corvane
