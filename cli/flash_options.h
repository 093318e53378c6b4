#pragma once

#include <string>

namespace corvane::cli {

struct FlashOptions {
  bool bootLoader = false;
  bool usb = false;  // over USB instead of RS232
  std::string portName;
  std::string baudRate = "9600";
  std::string imagePath;
  bool help = false;
  bool list = false;     // show the ports and devices instead of flashing
  bool verbose = false;  // the reason behind each failure on standard error
  std::string recordPath;  // --record FILE: the run's exchange as a field trace
};

// Parses corvane-flash's arguments (without the program name). On a usage
// error returns false with a one-line reason in `error`.
bool ParseFlashOptions(int argc, const char* const* argv, FlashOptions& options, std::string& error);

// The --help text, and through help2man the manual page: "Usage:" and
// "  or:  " lines make its synopsis, and an option line needs two spaces
// between the option and its text.
extern const char kFlashUsage[];

}  // namespace corvane::cli
