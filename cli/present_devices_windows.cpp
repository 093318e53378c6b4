// The Windows half of `corvane-flash --list`: the system's COM ports, and
// whether a port or an interface opens now. On Windows nothing is refused by
// group or by rule; a port that does not open is held by another program.
#include "cli/present_devices.h"

#include "base/windows_api.h"

#include <cerrno>

#include "serial/system_com_ports.h"

namespace corvane::cli {

int CheckReadWriteAccess(const std::string& path) {
  // A HID interface is opened shared, as the link opens it; a COM port
  // exclusively, as a job opens it, so one that another program holds shows.
  const bool interfacePath = path.rfind("\\\\", 0) == 0;
  const std::string device = interfacePath ? path : "\\\\.\\" + path;
  const HANDLE handle =
      CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, interfacePath ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return 0;
  }
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EBUSY;
    default: return EIO;
  }
}

// COM ports keep no lock files: one held by another program shows as busy
// when it is opened (CheckReadWriteAccess).
std::optional<LockOwner> CurrentSerialPortHolder(const std::string&) { return std::nullopt; }
std::optional<LockOwner> CurrentUsbDeviceHolder(const std::string&) { return std::nullopt; }

std::vector<SerialPortEntry> PresentSerialPorts() {
  std::vector<SerialPortEntry> ports;
  for (const std::string& name : SystemComPorts()) ports.push_back({ResolvePort(name), ""});
  return ports;
}

}  // namespace corvane::cli
