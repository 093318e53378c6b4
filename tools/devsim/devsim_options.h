#pragma once

#include <string>
#include <vector>

#include "tools/devsim/serial_device_sim.h"
#include "tools/devsim/usb_device_model.h"

namespace corvane::devsim {

// What `corvane-devsim serial [options]` asks for.
struct SerialCommandLine {
  SerialDeviceOptions device;
  std::string linkName;  // COMn of the per-user port map to point at the device
  int count = 1;         // devices, each on its own pseudo-terminal
  bool exitAfterImage = false;
  bool help = false;
};

// What `corvane-devsim usb --bus DIR|--gadget NODE... [options]` asks for.
struct UsbCommandLine {
  UsbDeviceOptions device;
  std::string busFolder;
  std::vector<std::string> gadgetNodes;  // USB HID gadget nodes (/dev/hidgN), one device each
  std::string name = "corvane-vx300";
  int count = 1;  // devices on the bus, NAME-1 to NAME-N when more than one
  bool exitAfterImage = false;
  bool help = false;
};

// What `corvane-devsim replay FILE [--serial|--bus DIR] [--fast]` or
// `corvane-devsim replay --summary FILE` asks for.
struct ReplayCommandLine {
  std::string tracePath;
  bool serial = false;    // --serial: the recording must be of the serial link
  std::string busFolder;  // --bus DIR: the virtual HID bus, for a USB recording
  std::string linkName;   // serial: COMn of the per-user port map to point at the device
  bool fast = false;      // the device's answers at once, not at their recorded delays
  bool summary = false;   // tell the trace's story instead of playing it
  bool help = false;
};

// The most devices one simulator runs.
inline constexpr unsigned long kMaxDeviceCount = 64;

// Device `number` (from 1) of several: FILE with "-number" before its
// extension ("out/image.bin" -> "out/image-2.bin"), and COMn moved on by
// number - 1 ("COM3", 2 -> "COM4").
std::string NumberedPath(const std::string& path, int number);
std::string NumberedPortName(const std::string& name, int number);

// Each parses the arguments that follow the link's name (or "replay"). On a usage error it
// returns false with the reason in `error`.
bool ParseSerialCommandLine(const std::vector<std::string>& arguments, SerialCommandLine& out, std::string& error);
bool ParseUsbCommandLine(const std::vector<std::string>& arguments, UsbCommandLine& out, std::string& error);
bool ParseReplayCommandLine(const std::vector<std::string>& arguments, ReplayCommandLine& out, std::string& error);

// The --help texts.
std::string SerialUsage();
std::string UsbUsage();
// `corvane-devsim --help`: both links' usage and options.
std::string ProgramUsage();
std::string ReplayUsage();

}  // namespace corvane::devsim
