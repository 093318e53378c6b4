#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "serial/port_lock.h"

namespace corvane {

// Why a port did not open, as far as the system tells.
struct PortOpenFailure {
  enum class Kind {
    Other,         // `systemText` says it
    Missing,       // nothing by that path
    InUse,         // another process holds the port, or a lock file is in its way: `owner`
    Busy,          // the system says the device is busy (held exclusively without a lock file)
    NotPermitted,  // the user may not open the device
  };
  Kind kind = Kind::Other;
  std::string systemText;  // the system's words
  LockOwner owner;
};

// The platform's serial port as SerialLink needs it. Every call is bounded by
// the time limit it is given.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the device exclusively and sets 9600 baud, 8N1, raw binary, no flow
  // control, leaving DTR and RTS as they were. Nothing is flushed.
  virtual Outcome<PortOpenFailure> Open(const std::string& devicePath) = 0;
  // Changes the baud rate only. False when the port refuses it.
  virtual bool SetBaudRate(std::int32_t rate) = 0;
  // Writes the bytes; returns how many went out before `limit`.
  virtual std::size_t Write(std::span<const std::uint8_t> data, std::chrono::milliseconds limit) = 0;
  // Returns at once with what is waiting (at most the buffer's size);
  // otherwise waits until the buffer is full or `limit` has passed (a limit of
  // 0 takes only what is waiting). Returns the count received.
  virtual std::size_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds limit) = 0;
  // Drops whatever input is waiting, without waiting for more.
  virtual void DiscardInput() = 0;
  virtual void Close() = 0;
};

}  // namespace corvane
