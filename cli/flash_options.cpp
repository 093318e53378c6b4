#include "cli/flash_options.h"

#include <array>
#include <string_view>

namespace corvane::cli {

const char kFlashUsage[] =
    "usage: corvane-flash [--verbose] [--bootloader] --port NAME [--baud RATE] IMAGE\n"
    "       corvane-flash [--verbose] [--bootloader] --usb IMAGE\n"
    "       corvane-flash --list\n"
    "\n"
    "Flashes IMAGE into the device through its boot loader, over RS232 or USB.\n"
    "The log goes to standard output, byte for byte as the windows show it;\n"
    "on a terminal, standard error shows a progress line.\n"
    "\n"
    "  --port NAME    COM1..COM4 (through the per-user port map, else /dev/ttyS0..3),\n"
    "                 or a device path such as /dev/ttyUSB0\n"
    "  --baud RATE    9600 (default), 19200, 38400, 57600 or 115200\n"
    "  --usb          over USB: the device's HID interface (vendor 0x8865, product\n"
    "                 0x8856, release 0x0200); with CORVANE_HID_BUS=DIR set, the\n"
    "                 one on the virtual HID bus in folder DIR\n"
    "  --bootloader   the image is a boot loader, not an application\n"
    "  --verbose      say on standard error why a step failed (standard output\n"
    "                 stays the log)\n"
    "  --list         show the serial ports and the USB devices that carry the\n"
    "                 device's ids, and whether you may use them\n"
    "  --help         this text\n"
    "\n"
    "On a terminal, control bytes in the device's texts are shown as \\xNN.\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the job at its next step, as an abort.\n"
    "\n"
    "Exit status: 0 when the device took the whole image (\"Update Success.\"),\n"
    "1 when the upgrade failed, 2 for a usage error, 130 (SIGINT) or 143\n"
    "(SIGTERM) when a signal stopped it.\n";

namespace {
constexpr std::array<std::string_view, 5> kRates = {"9600", "19200", "38400", "57600", "115200"};
}

bool ParseFlashOptions(int argc, const char* const* argv, FlashOptions& options, std::string& error) {
  bool portGiven = false;
  bool baudGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--bootloader") {
      options.bootLoader = true;
    } else if (arg == "--usb") {
      options.usb = true;
    } else if (arg == "--port") {
      if (!value(options.portName)) return false;
      portGiven = true;
    } else if (arg == "--baud") {
      if (!value(options.baudRate)) return false;
      baudGiven = true;
      bool known = false;
      for (auto rate : kRates) known |= rate == options.baudRate;
      if (!known) {
        error = "unknown baud rate " + options.baudRate + " (use 9600, 19200, 38400, 57600 or 115200)";
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + std::string(arg);
      return false;
    } else if (options.imagePath.empty()) {
      options.imagePath = arg;
    } else {
      error = "only one IMAGE may be given";
      return false;
    }
  }
  if (options.list) {
    if (argc != 1) {
      error = "--list takes no other argument";
      return false;
    }
    return true;
  }
  if (options.usb && (portGiven || baudGiven)) {
    error = "--usb takes no --port or --baud";
    return false;
  }
  if (!options.usb && (!portGiven || options.portName.empty())) {
    error = "--port NAME is required";
    return false;
  }
  if (options.imagePath.empty()) {
    error = "no IMAGE given";
    return false;
  }
  return true;
}

}  // namespace corvane::cli
