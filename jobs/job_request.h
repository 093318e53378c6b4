#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Which image a job flashes: the device's application or its boot loader.
enum class JobKind { Application, BootLoader };

// Which link it goes over.
enum class LinkKind { Serial, Usb };

// Everything a job needs from its window, taken when Upgrade is pressed; the
// job never reads the window afterwards.
struct JobRequest {
  JobKind kind = JobKind::Application;
  LinkKind link = LinkKind::Serial;
  std::string imagePath;
  std::string portName;    // serial only: "COM1".."COM4" or a device path
  std::string portDevice;  // serial only: the device portName stands for (ResolvePort)
  // serial only: portName with what it stands for (DescribePort), for every
  // text that names the port.
  std::string portDescription;
  std::int32_t baudRate = 0;  // serial only: 0 when none is chosen
  // USB only: the device's path, named by the user; "": the first device
  // that matches, as the windows take it.
  std::string usbDevicePath;
};

}  // namespace corvane
