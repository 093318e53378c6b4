#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/usb_fake_bus.h"
#include "tools/devsim/usb_device_model.h"

namespace corvane::testing {

// The simulated device on the in-process bus: present from the start, it
// answers each report at once, on the writing thread (a late reply on a thread
// of its own). Destroy it before the bus.
class FakeUsbDevice {
 public:
  // `placement`: the serial number and plug position the bus tells of it.
  FakeUsbDevice(FakeHidBus& bus, std::string path, devsim::UsbDeviceOptions options = {},
                HidPlacement placement = {});
  ~FakeUsbDevice();
  FakeUsbDevice(const FakeUsbDevice&) = delete;
  FakeUsbDevice& operator=(const FakeUsbDevice&) = delete;

  const std::string& Path() const { return path_; }
  const devsim::UsbDeviceModel& Model() const { return model_; }

 private:
  void OnOutputReport(const std::vector<std::uint8_t>& report);
  void Send(const std::vector<devsim::UsbDevicePacket>& replies);
  // Runs `work` on a thread of its own after `delay`, unless the device is
  // destroyed first.
  void After(std::chrono::milliseconds delay, std::function<void()> work);

  FakeHidBus& bus_;
  const std::string path_;
  devsim::UsbDeviceModel model_;
  std::vector<std::thread> later_;
  std::atomic<bool> stopping_{false};
};

}  // namespace corvane::testing
