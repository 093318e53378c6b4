#pragma once

#include <string>
#include <vector>

namespace corvane::ui {

// The device paths of the serial ports the system reports (USB adapters such
// as /dev/ttyUSB0), which the port lists offer besides COM1 to COM4. On
// Windows: the system's other COM ports (COM5 and up).
std::vector<std::string> SystemSerialPorts();

}  // namespace corvane::ui
