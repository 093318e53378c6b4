#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/serial_job.h"
#include "serial/block_crc.h"
#include "serial/serial_link.h"
#include "serial/system_serial_port.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Frame(const Bytes& data) {
  Bytes frame = data;
  const std::uint16_t crc = BlockCrc(data);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A simulated device on a pty, a link and a recording host; job sleeps are
// recorded and shortened kSleepShortening-fold.
class SerialJobFixture : public ::testing::Test {
 protected:
  static constexpr int kSleepShortening = 20;

  void StartDevice(devsim::SerialDeviceOptions options = {}) {
    device = std::make_unique<devsim::SerialDeviceSim>(std::move(options));
    ASSERT_TRUE(device->Start());
  }

  std::unique_ptr<RecordingHost> Host(const std::string& imagePath, const std::string& baud = "115200") {
    return std::make_unique<RecordingHost>(imagePath, device ? device->SlavePath() : "", baud);
  }

  // Waits until the device has seen the port closed `count` times in all, so
  // the next job meets a device back in its command state.
  void WaitForDeviceReset(int count) { ASSERT_TRUE(device->WaitForHangUp(count, 2000)); }

  std::vector<std::chrono::milliseconds> Sleeps() {
    std::lock_guard lock(sleepsMutex);
    return sleeps;
  }

  TempFolder folder;
  std::unique_ptr<devsim::SerialDeviceSim> device;
  SerialLink link{MakeSystemSerialPort};
  std::mutex sleepsMutex;
  std::vector<std::chrono::milliseconds> sleeps;
  SleepFunction fastSleep = [this](std::chrono::milliseconds duration) {
    {
      std::lock_guard lock(sleepsMutex);
      sleeps.push_back(duration);
    }
    RealSleep(duration / kSleepShortening);
  };
};

}  // namespace corvane::testing
