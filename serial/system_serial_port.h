#pragma once

#include <memory>

#include "serial/serial_port.h"

namespace corvane {

// The platform's own serial port adapter: Qt SerialPort on Linux
// (qt_serial_port.cpp; created, used and destroyed on one QThread), the Win32
// communications calls on Windows (win32_serial_port.cpp). Only the programs'
// mains name it; everything below takes a port factory.
std::unique_ptr<SerialPort> MakeSystemSerialPort();

}  // namespace corvane
