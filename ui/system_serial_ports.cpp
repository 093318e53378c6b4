/*
 * Lists the device paths of the serial ports Qt reports, in Qt's order, leaving out ports without
 * a system location.
 */
#include "ui/system_serial_ports.h"

#include <QSerialPortInfo>

#include "ui/dialogkit/control_text.h"

namespace corvane::ui {

std::vector<std::string> SystemSerialPorts() {
  std::vector<std::string> paths;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    const QString path = port.systemLocation();
    if (!path.isEmpty()) paths.push_back(ToModelText(path));
  }
  return paths;
}

}  // namespace corvane::ui
