#include "serial/port_names.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/config_paths.h"
#include "platform/device_identity.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr char kComPrefix[] = "COM";
constexpr std::size_t kComPrefixLength = sizeof kComPrefix - 1;
// Port numbers go up to 256 on the system the names come from: three digits.
constexpr std::size_t kMaxComDigits = 3;

// The n of "COMn" (any case, n from 1), or 0.
unsigned ComNumber(const std::string& name) {
  if (name.size() <= kComPrefixLength || name.size() > kComPrefixLength + kMaxComDigits) return 0;
  for (std::size_t i = 0; i < kComPrefixLength; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != kComPrefix[i]) return 0;
  unsigned number = 0;
  for (std::size_t i = kComPrefixLength; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + static_cast<unsigned>(name[i] - '0');
  }
  return number;
}

}  // namespace

ResolvedPort ResolvePort(const std::string& portName) {
  if (portName.empty()) return {};
  const unsigned number = ComNumber(portName);
  if (number == 0) {
    // A path as it is (relative ones as the serial library takes them), any
    // other name a device under /dev/, as the serial library opens it. Links
    // are followed: the serial library locks a port by the name it is opened
    // under, so a link and the device it points to would be two ports.
    const bool isPath = portName.front() == '/' || portName.rfind("./", 0) == 0 || portName.rfind("../", 0) == 0;
    const std::string path = isPath ? portName : "/dev/" + portName;
    const std::optional<std::string> canonical = CanonicalPath(path);
    if (!canonical) return {portName, path, ResolvedPort::Source::Path, {}, {}};
    // Only a link makes the device another name; "..", "." and the folder a
    // relative path starts from do not.
    std::error_code error;
    const bool throughLink = fs::path(*canonical) != fs::absolute(path, error).lexically_normal();
    return {portName, *canonical, throughLink ? ResolvedPort::Source::PathThroughLink : ResolvedPort::Source::Path,
            {}, {}};
  }

  const std::string upper = kComPrefix + std::to_string(number);
  const std::string link = (fs::path(PortMapFolder()) / upper).string();
  std::error_code error;
  if (fs::exists(link, error)) {
    // The real device, so that its lock file is the one every other program sees.
    return {portName, CanonicalPath(link).value_or(link), ResolvedPort::Source::PortMapLink, link, {}};
  }
  if (fs::is_symlink(link, error)) {
    const fs::path target = fs::read_symlink(link, error);
    return {portName, link, ResolvedPort::Source::DanglingLink, link, target.string()};
  }
  return {portName, "/dev/ttyS" + std::to_string(number - 1), ResolvedPort::Source::NoLink, {}, {}};
}

}  // namespace corvane
