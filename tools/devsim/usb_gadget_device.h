#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/devsim/usb_device_model.h"
#include "tools/devsim/usb_device_timetable.h"

namespace corvane::devsim {

// The simulated device behind a Linux USB HID gadget: the device side of a
// configfs HID function (/dev/hidgN), so a real kernel's usbhid and hidraw
// carry the host's side. The function's report descriptor must declare a
// 33-byte output report and a 32-byte input report without report ids (see
// tests/kernel/guest-lib.sh): each read of the node is then one output report
// and each write one input report.
//
// Going away and coming back (the model's unplug faults) unbinds the gadget
// from its USB device controller and binds it again, through the gadget's
// configfs folder (found by the node's device number), as pulling the cable
// would; the node goes and comes with the binding.
class GadgetUsbDevice {
 public:
  GadgetUsbDevice(std::string nodePath, UsbDeviceOptions options = {});
  ~GadgetUsbDevice();
  GadgetUsbDevice(const GadgetUsbDevice&) = delete;
  GadgetUsbDevice& operator=(const GadgetUsbDevice&) = delete;

  // Opens the node and starts serving it. False, with the reason in `error`,
  // when it cannot.
  bool Start(std::string& error);
  void Stop();

  const std::string& Path() const { return node_; }
  const UsbDeviceModel& Model() const { return model_; }

 private:
  bool OpenNode(std::string& error);
  void CloseNode();
  void Run();
  void Serve();
  void Send(const std::vector<UsbDevicePacket>& replies);
  void Unplug();
  void Replug();

  const std::string node_;
  UsbDeviceModel model_;
  std::string gadgetFolder_;  // the configfs folder of the node's gadget
  std::string controller_;    // the controller it was bound to before an unplug
  int fd_ = -1;
  int stopFd_ = -1;
  std::vector<UsbDevicePacket> owed_;  // replies to give once it is back
  UsbDeviceTimetable timetable_;
  std::thread thread_;
};

// The configfs folder of the gadget whose HID function has the character
// device `node` (its functions/hid.*/dev names the node's major:minor), under
// `configfsRoot` (normally /sys/kernel/config/usb_gadget). Empty when none.
std::string GadgetFolderOfNode(const std::string& configfsRoot, const std::string& node);

}  // namespace corvane::devsim
