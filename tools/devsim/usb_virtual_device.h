#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tools/devsim/usb_device_model.h"
#include "tools/devsim/usb_device_timetable.h"
#include "tools/devsim/virtual_bus_socket.h"

namespace corvane::devsim {

// The simulated device on the virtual HID bus: a SOCK_SEQPACKET socket named
// `name` in the bus folder, served on a thread of its own (the contract is in
// hid/virtual_hid_bus.h). Unplugging removes the socket and closes every
// connection; replugging puts it back under the same path.
class VirtualUsbDevice {
 public:
  VirtualUsbDevice(std::string busFolder, std::string name, UsbDeviceOptions options = {});
  ~VirtualUsbDevice();
  VirtualUsbDevice(const VirtualUsbDevice&) = delete;
  VirtualUsbDevice& operator=(const VirtualUsbDevice&) = delete;

  // Makes the socket appear on the bus and starts serving it. False, with the
  // reason in `error`, when it cannot.
  bool Start(std::string& error);
  // Removes the socket and ends the thread.
  void Stop();

  const std::string& Path() const { return path_; }
  const UsbDeviceModel& Model() const { return model_; }
  void SetOptions(UsbDeviceOptions options) { model_.SetOptions(std::move(options)); }
  // Whether the socket is on the bus now.
  bool Plugged() const { return plugged_; }
  // Late replies (and copies) not yet sent.
  int LateRepliesPending() const { return timetable_.RepliesPending(); }
  // Waits until every late reply has gone out; false after `limit`.
  bool WaitForLateReplies(std::chrono::milliseconds limit) const;

 private:
  bool Plug(std::string& error);
  void Unplug();
  void Run();
  void Accept();
  void Serve(int connection);
  void SendToAll(const std::vector<UsbDevicePacket>& replies);

  const std::string folder_;
  const std::string path_;
  UsbDeviceModel model_;
  BusSocket socket_;
  int stopFd_ = -1;
  std::vector<int> connections_;
  std::vector<UsbDevicePacket> owed_;  // replies to give once the host has reopened
  UsbDeviceTimetable timetable_;
  std::atomic<bool> plugged_{false};
  std::thread thread_;
};

}  // namespace corvane::devsim
