#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace corvane::cli {

struct FlashOptions {
  bool bootLoader = false;
  bool usb = false;  // over USB, to the first device that matches
  // Every target, in the order given: each --port, each --usb-device.
  std::vector<std::string> ports;
  std::vector<std::string> usbDevices;
  bool usbAll = false;  // every matching USB device present at the start
  std::int32_t baudRate = 9600;  // one of the device's rates
  std::string imagePath;
  bool help = false;
  bool version = false;  // print the version and the commit, nothing else
  bool list = false;     // show the ports and devices instead of flashing
  bool verbose = false;  // also each step's details and waits on standard error
  bool quiet = false;    // nothing on standard error, not even the reason behind a failure
  std::string recordPath;  // --record FILE: the run's exchange as a field trace
  std::string reportPath;  // --report FILE: a JSON Lines record per target
  std::string station;     // --station NAME: the station's name in each record ("": none asked for)
  bool watch = false;      // --watch: each socket flashed as units arrive, until a signal or --units
  int retries = 0;         // --retries N: further attempts for a failure a retry may cure
  std::optional<unsigned> units;  // --units N: with --watch, end after N units
};

// Parses corvane-flash's arguments (without the program name), then checks
// that they go together. A usage error fails with a one-line reason.
Result<FlashOptions> ParseFlashOptions(int argc, const char* const* argv);

// The --help text, and through help2man the manual page: "Usage:" and
// "  or:  " lines make its synopsis, and an option line needs two spaces
// between the option and its text.
extern const char kFlashUsage[];
// The line after a usage error's reason.
extern const char kTryHelp[];

}  // namespace corvane::cli
