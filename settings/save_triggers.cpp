#include "settings/save_triggers.h"

#include "settings/value_names.h"

namespace corvane {

// A radio click stores the clicked button's number, not the window's interface
// member, which follows the controls only at the next data exchange.
constexpr std::uint32_t kRs232 = 0;
constexpr std::uint32_t kUsb = 1;

SettingsStatus SaveApplicationSelectRs232(SettingsKey& key) {
  return key.WriteDword(kApplicationValueNames.interface, kRs232);
}
SettingsStatus SaveApplicationSelectUsb(SettingsKey& key) {
  return key.WriteDword(kApplicationValueNames.interface, kUsb);
}
SettingsStatus SaveApplicationPortChange(SettingsKey& key, const std::string& portName) {
  return key.WriteText(kApplicationValueNames.portName, portName);
}
SettingsStatus SaveApplicationBaudChange(SettingsKey& key, const std::string& baudRate) {
  return key.WriteText(kApplicationValueNames.baudRate, baudRate);
}
SettingsStatus SaveApplicationPathLeave(SettingsKey& key, const std::string& imagePath) {
  return key.WriteText(kApplicationValueNames.imagePath, imagePath);
}
SettingsStatus SaveApplicationBrowse(SettingsKey& key, const std::string& browsePath) {
  return key.WriteText(kApplicationValueNames.imagePath, browsePath);
}

SettingsStatus SaveBootLoaderSelectRs232(SettingsKey& key) {
  return key.WriteDword(kBootLoaderValueNames.interface, kRs232);
}
SettingsStatus SaveBootLoaderSelectUsb(SettingsKey& key) {
  return key.WriteDword(kBootLoaderValueNames.interface, kUsb);
}
SettingsStatus SaveBootLoaderPortChange(SettingsKey& key, const std::string& portName) {
  return key.WriteText(kBootLoaderValueNames.portName, portName);
}
SettingsStatus SaveBootLoaderBaudChange(SettingsKey& key, const std::string& baudRate) {
  return key.WriteText(kBootLoaderValueNames.baudRate, baudRate);
}
SettingsStatus SaveBootLoaderPathLeave(SettingsKey& key, const std::string& imagePath) {
  return key.WriteText(kBootLoaderValueNames.imagePath, imagePath);
}
SettingsStatus SaveBootLoaderBrowse(SettingsKey& key, const std::string& browsePath) {
  return key.WriteText(kBootLoaderValueNames.imagePath, browsePath);
}

}  // namespace corvane
