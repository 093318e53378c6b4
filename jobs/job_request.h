#pragma once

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
  std::string portName;  // serial only: "COM1".."COM4" or a device path
  std::string baudRate;  // serial only: the rate's text, as the window's list holds it
  // USB only: the device's path, named by the user; "": the first device
  // that matches, as the windows take it.
  std::string usbDevicePath;
};

}  // namespace corvane
