#pragma once

// Every text the jobs and the listener put in a window's log.
namespace corvane::log_text {

inline constexpr char kCantOpenPort[] = "Error: Can't open communication port!!!\r\n";
inline constexpr char kCantOpenBootLoaderFile[] = "Error: Can't open boot loader file!!!\r\n";
inline constexpr char kCantOpenApplicationFile[] = "Error: Can't open application file!!!\r\n";
inline constexpr char kWrongBaudRate[] = "Error: Wrong baud rate!!!\r\n";
inline constexpr char kWrongBootLoaderFile[] = "Error: Wrong boot loader file!!!\r\n";
inline constexpr char kWrongApplicationFile[] = "Error: Wrong application file!!!\r\n";
inline constexpr char kUpdatingAbort[] = "Error: Updating abort!!!\r\n";
inline constexpr char kDeviceDoesNotAnswer[] = "Error: Device does not answer!!!\r\n";
inline constexpr char kUpdating[] = "Updating, don't remove power.\r\n";
inline constexpr char kUpdateSuccess[] = "Update Success.\r\n";
inline constexpr char kVersionPrefix[] = "Bios Version: ";
inline constexpr char kLineEnd[] = "\r\n";

}  // namespace corvane::log_text

#include <cstdint>
#include <span>
#include <string>

namespace corvane {

// "Bios Version: " + the device's bytes, one character per byte whatever its
// value, + "\r\n".
inline std::string VersionLine(std::span<const std::uint8_t> text) {
  std::string line = log_text::kVersionPrefix;
  line.append(reinterpret_cast<const char*>(text.data()), text.size());
  line += log_text::kLineEnd;
  return line;
}

}  // namespace corvane
