#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "serial/serial_port.h"

namespace corvane::fuzzing {

// A device that answers every write on the line with the next segment of a
// byte script, on a simulated clock. Script, one segment after another:
//   header: bits 0-4 the segment's length (0 to 31), bits 5-6 when it arrives:
//     0 at once (waiting before the next read),
//     1 during the next read's wait (late, but within the read's time-out),
//     2 half at once, the rest during the next read's wait,
//     3 never: the line goes dead instead (writes and reads fail from then on);
//   then that many bytes (fewer where the script ends).
// A write after the script's end is not answered. Every answer has arrived
// before the host next drops its input: the device answers within the read
// bound of the write it answers.
class DeviceScript {
 public:
  DeviceScript(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  struct Sent {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> answer;  // the segment that this write released
    std::size_t answerAtOnce = 0;      // how much of it was waiting before the next read
  };

  bool openFails = false;
  // Time the link spent waiting: reads that ran to their limit, late answers.
  std::chrono::milliseconds elapsed{0};
  std::vector<Sent> sent;
  bool portClosed = true;

  std::unique_ptr<SerialPort> MakePort();

 private:
  friend class ScriptedSerialPort;
  // Releases the next segment for the write just made.
  void AnswerWrite();

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
  bool dead_ = false;
  std::vector<std::uint8_t> waiting_;  // arrived, not yet read
  std::vector<std::uint8_t> coming_;   // arrives during the next read's wait
};

}  // namespace corvane::fuzzing
