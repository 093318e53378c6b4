#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

// A raw pseudo-terminal whose master side the test drives by hand.
class RawPty {
 public:
  RawPty();
  ~RawPty();
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  void Send(const std::vector<std::uint8_t>& bytes);
  // Reads until `count` bytes have come or `limitMs` has passed.
  std::vector<std::uint8_t> Receive(std::size_t count, int limitMs = 2000);
  // The slave's line settings as the host left them.
  bool SlaveSettings(::termios& out) const;
  // Waits until the slave's input queue (sent to the host, not yet read by it)
  // holds at least `count` bytes; false after `limitMs`.
  bool WaitForSlaveInput(std::size_t count, int limitMs = 2000) const;

 private:
  int master_ = -1;
  // Kept open for a look at the slave's input queue: a second open can be
  // refused once the host holds the port exclusively.
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace corvane::testing
