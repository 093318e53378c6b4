// Device identity on Windows: no device numbers to compare, and names are not
// case-sensitive ("COM3" and "com3", and the spellings of one interface path,
// are one device), so a device is its canonical spelling in lower case.
#include "platform/device_identity.h"

#include <cctype>

namespace corvane {

std::string DeviceIdentityOf(const std::string& path) {
  std::string identity = CanonicalPath(path).value_or(path);
  for (char& c : identity) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return identity;
}

}  // namespace corvane
