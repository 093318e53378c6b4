// Where each upgrade window's stored choices (interface, port name, baud rate,
// image path) are read and written, through the window's own settings key.
// Each handler stores exactly the one value it saw change; nothing is stored
// on Upgrade, OK, Cancel or close. A failed read or write is silent: the
// window keeps its members and goes on.
#include "settings/save_triggers.h"
#include "settings/window_settings.h"
#include "ui/main_window.h"
#include "ui/boot_loader_window.h"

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

void MainWindow::LoadSettings() {
  SettingsMembers members = MembersOf(*this);
  LoadApplicationSettings(m_settingsKey, members);
  TakeMembers(*this, std::move(members));
}

void MainWindow::StoreInterface(std::int32_t value) {
  if (value == kInterfaceUsb) {
    SaveApplicationSelectUsb(m_settingsKey);
  } else {
    SaveApplicationSelectRs232(m_settingsKey);
  }
}

void MainWindow::StorePortName(const std::string& value) { SaveApplicationPortChange(m_settingsKey, value); }
void MainWindow::StoreBaudRate(const std::string& value) { SaveApplicationBaudChange(m_settingsKey, value); }
void MainWindow::StoreImagePath(const std::string& value) { SaveApplicationPathLeave(m_settingsKey, value); }
void MainWindow::StoreBrowsedPath(const std::string& value) { SaveApplicationBrowse(m_settingsKey, value); }

void BootLoaderWindow::LoadSettings() {
  SettingsMembers members = MembersOf(*this);
  LoadBootLoaderSettings(m_settingsKey, members);
  TakeMembers(*this, std::move(members));
}

void BootLoaderWindow::StoreInterface(std::int32_t value) {
  if (value == kInterfaceUsb) {
    SaveBootLoaderSelectUsb(m_settingsKey);
  } else {
    SaveBootLoaderSelectRs232(m_settingsKey);
  }
}

void BootLoaderWindow::StorePortName(const std::string& value) { SaveBootLoaderPortChange(m_settingsKey, value); }
void BootLoaderWindow::StoreBaudRate(const std::string& value) { SaveBootLoaderBaudChange(m_settingsKey, value); }
void BootLoaderWindow::StoreImagePath(const std::string& value) { SaveBootLoaderPathLeave(m_settingsKey, value); }
void BootLoaderWindow::StoreBrowsedPath(const std::string& value) { SaveBootLoaderBrowse(m_settingsKey, value); }

}  // namespace corvane::ui
