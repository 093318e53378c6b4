#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tools/devsim/usb_device_model.h"
#include "tools/devsim/usb_fake_bus.h"

namespace corvane::devsim {

// The simulated device on the in-process bus: present from the start, it
// answers each report at once, on the writing thread. Destroy it before the bus.
class FakeUsbDevice {
 public:
  FakeUsbDevice(FakeHidBus& bus, std::string path, UsbDeviceOptions options = {});
  ~FakeUsbDevice();
  FakeUsbDevice(const FakeUsbDevice&) = delete;
  FakeUsbDevice& operator=(const FakeUsbDevice&) = delete;

  const std::string& Path() const { return path_; }
  const UsbDeviceModel& Model() const { return model_; }

 private:
  void OnOutputReport(const std::vector<std::uint8_t>& report);
  void Send(const std::vector<UsbDeviceReport>& replies);

  FakeHidBus& bus_;
  const std::string path_;
  UsbDeviceModel model_;
  std::thread replug_;
  std::atomic<bool> stopping_{false};
};

}  // namespace corvane::devsim
