/*
 * Words the advice for a missing port, which differs for a device path and a mapped name.
 */
#include "jobs/missing_port_reason.h"

#include <filesystem>

#include "platform/config_paths.h"

namespace corvane {

std::string MissingPortReason(const std::string& portName, const std::string& label) {
  // The name must not be empty, as front() needs a character; a leading '/' means a device path,
  // with no link to suggest.
  if (portName.front() == '/') return label + " does not exist: check the path; " + kListPortsAdvice;
  const std::string link = (std::filesystem::path(PortMapFolder()) / portName).string();
  return label + " does not exist: link your adapter as " + portName + " (ln -sf /dev/ttyUSB0 " + link +
         ") or choose its device path; " + kListPortsAdvice;
}

}  // namespace corvane
