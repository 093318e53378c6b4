/*
 * Lists the system's COM ports in the order reported, without COM1 to COM4.
 */
#include "ui/system_serial_ports.h"

#include <cctype>

#include "serial/system_com_ports.h"

namespace corvane::ui {

namespace {

// COM1 to COM4 are in the lists already.
bool ListedAlready(const std::string& name) {
  // The length test keeps the indexing below in range and lets COM10, with its five characters,
  // through as a new port.
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  return name[3] >= '1' && name[3] <= '4';
}

}  // namespace

std::vector<std::string> SystemSerialPorts() {
  std::vector<std::string> names;
  for (const std::string& name : SystemComPorts())
    if (!ListedAlready(name)) names.push_back(name);
  return names;
}

}  // namespace corvane::ui
