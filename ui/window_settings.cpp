// Where each upgrade window's stored choices (interface, port name, baud rate,
// image path) are read and written, through the window's own settings key.
// Each handler stores exactly the one value it saw change; nothing is stored
// on Upgrade, OK, Cancel or close. A failed read or write is silent: the
// window keeps its members and goes on.
#include "settings/save_triggers.h"
#include "settings/window_settings.h"
#include "ui/brindle_dlg.h"
#include "ui/upgrade_loader_dlg.h"

namespace corvane::ui {

namespace {

SettingsMembers MembersOf(const UpgradeWindow& window) {
  return {window.m_interface, window.m_portName, window.m_baudRate, window.m_imagePath};
}

void TakeMembers(UpgradeWindow& window, SettingsMembers members) {
  window.m_interface = members.interface;
  window.m_portName = std::move(members.portName);
  window.m_baudRate = std::move(members.baudRate);
  window.m_imagePath = std::move(members.imagePath);
}

}  // namespace

void CBrindleDlg::LoadSettings() {
  SettingsMembers members = MembersOf(*this);
  LoadApplicationSettings(m_settingsKey, members);
  TakeMembers(*this, std::move(members));
}

void CBrindleDlg::StoreInterface(std::int32_t value) {
  if (value == kInterfaceUsb) {
    SaveApplicationSelectUsb(m_settingsKey);
  } else {
    SaveApplicationSelectRs232(m_settingsKey);
  }
}

void CBrindleDlg::StorePortName(const std::string& value) { SaveApplicationPortChange(m_settingsKey, value); }
void CBrindleDlg::StoreBaudRate(const std::string& value) { SaveApplicationBaudChange(m_settingsKey, value); }
void CBrindleDlg::StoreImagePath(const std::string& value) { SaveApplicationPathLeave(m_settingsKey, value); }
void CBrindleDlg::StoreBrowsedPath(const std::string& value) { SaveApplicationBrowse(m_settingsKey, value); }

void UpgradeLoaderDlg::LoadSettings() {
  SettingsMembers members = MembersOf(*this);
  LoadBootLoaderSettings(m_settingsKey, members);
  TakeMembers(*this, std::move(members));
}

void UpgradeLoaderDlg::StoreInterface(std::int32_t value) {
  if (value == kInterfaceUsb) {
    SaveBootLoaderSelectUsb(m_settingsKey);
  } else {
    SaveBootLoaderSelectRs232(m_settingsKey);
  }
}

void UpgradeLoaderDlg::StorePortName(const std::string& value) { SaveBootLoaderPortChange(m_settingsKey, value); }
void UpgradeLoaderDlg::StoreBaudRate(const std::string& value) { SaveBootLoaderBaudChange(m_settingsKey, value); }
void UpgradeLoaderDlg::StoreImagePath(const std::string& value) { SaveBootLoaderPathLeave(m_settingsKey, value); }
void UpgradeLoaderDlg::StoreBrowsedPath(const std::string& value) { SaveBootLoaderBrowse(m_settingsKey, value); }

}  // namespace corvane::ui
