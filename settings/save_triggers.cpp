#include "settings/save_triggers.h"

namespace corvane {

// A radio click stores the clicked button's number, not the window's interface
// member, which follows the controls only at the next data exchange.
SettingsStatus SaveInterface(SettingsKey& key, const WindowValueNames& names, std::uint32_t choice) {
  return key.WriteDword(names.interface, choice);
}

SettingsStatus SavePortName(SettingsKey& key, const WindowValueNames& names, const std::string& portName) {
  return key.WriteText(names.portName, portName);
}

SettingsStatus SaveBaudRate(SettingsKey& key, const WindowValueNames& names, const std::string& baudRate) {
  return key.WriteText(names.baudRate, baudRate);
}

SettingsStatus SaveImagePath(SettingsKey& key, const WindowValueNames& names, const std::string& imagePath) {
  return key.WriteText(names.imagePath, imagePath);
}

}  // namespace corvane
