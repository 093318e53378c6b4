#pragma once

#include <string>
#include <vector>

namespace corvane::ui {

// The device paths of the serial ports the system reports (USB adapters such
// as /dev/ttyUSB0), which the port lists offer besides COM1 to COM4.
std::vector<std::string> SystemSerialPorts();

}  // namespace corvane::ui
