// Device identity on Windows: no device numbers to compare, so a device is
// its canonical spelling.
#include "platform/device_identity.h"

namespace corvane {

std::string DeviceIdentityOf(const std::string& path) { return CanonicalPath(path).value_or(path); }

}  // namespace corvane
