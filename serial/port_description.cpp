/*
 * Builds the text that names a port from the fields ResolvePort filled in for its source.
 */
#include "serial/port_names.h"

namespace corvane {

std::string DescribePort(const ResolvedPort& port) {
  switch (port.source) {
    case ResolvedPort::Source::PathThroughLink:
    case ResolvedPort::Source::PortMapLink:
      return port.name + " (" + port.device + ")";
    case ResolvedPort::Source::DanglingLink:
      return port.name + " (" + port.link + " -> " + port.linkTarget + ": points nowhere)";
    case ResolvedPort::Source::NoLink:
      return port.name + " (" + port.device + ": no port-map link)";
    // Leaves the switch for the bare name, the same return that a value outside the enum reaches.
    case ResolvedPort::Source::Path:
      break;
  }
  return port.name;
}

}  // namespace corvane
