// Port names on Windows: COMn is the port's own name, so there is no port map
// to look through; every name is opened as it is (see win32_serial_port.cpp
// for the device namespace), and its description is the name alone.
#include "serial/port_names.h"

namespace corvane {

ResolvedPort ResolvePort(const std::string& portName) { return {portName, portName, ResolvedPort::Source::Path, {}, {}}; }

}  // namespace corvane
