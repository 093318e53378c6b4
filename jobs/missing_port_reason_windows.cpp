#include "jobs/missing_port_reason.h"

namespace corvane {

// COM names are the system's own here: there is no port map to link.
std::string MissingPortReason(const std::string&, const std::string& label) {
  return label + " does not exist: check which COM port the adapter got (Device Manager, Ports); " +
         kListPortsAdvice;
}

}  // namespace corvane
