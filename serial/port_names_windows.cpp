// Port names on Windows: COMn is the port's own name, so there is no port map
// to look through; every name is opened as it is (see win32_serial_port.cpp
// for the device namespace).
#include "serial/port_names.h"

namespace corvane {

std::string ResolvePortName(const std::string& portName) { return portName; }

}  // namespace corvane
