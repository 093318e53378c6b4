#include "serial/system_com_ports.h"

#include "base/windows_api.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <tuple>

namespace corvane {

namespace {

// COM2 before COM10: by the number, then by the name for anything else.
std::tuple<unsigned long, std::string> SortKey(const std::string& name) {
  if (name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[3])))
    return {std::strtoul(name.c_str() + 3, nullptr, 10), name};
  return {~0ul, name};
}

}  // namespace

std::vector<std::string> SystemComPorts() {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return ports;
  // Each value is one port: its name a driver's device, its data the COM name.
  for (DWORD index = 0;; ++index) {
    char valueName[256];
    DWORD nameLength = sizeof valueName;
    BYTE data[256];
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    const LSTATUS result = RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type, data, &dataLength);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataLength] = 0;
    const std::string port(reinterpret_cast<const char*>(data));
    if (!port.empty() && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return SortKey(a) < SortKey(b); });
  return ports;
}

}  // namespace corvane
