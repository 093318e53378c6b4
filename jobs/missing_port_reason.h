#pragma once

#include <string>

namespace corvane {

// Why a port that does not exist failed to open, and what to do, for the port
// the user named (`label`: its name and the device it led to): the platform's
// own (missing_port_reason.cpp, missing_port_reason_windows.cpp).
std::string MissingPortReason(const std::string& portName, const std::string& label);

inline constexpr char kListPortsAdvice[] = "corvane-flash --list shows the serial ports";

}  // namespace corvane
