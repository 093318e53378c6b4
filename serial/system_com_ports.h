#pragma once

#include <string>
#include <vector>

namespace corvane {

// The COM ports the system has now (COM1, COM5, ...), as its serial drivers
// list them (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM), sorted by
// number. Windows only: elsewhere the serial library lists the ports.
std::vector<std::string> SystemComPorts();

}  // namespace corvane
