#pragma once

#include <cstdint>
#include <string>

#include "settings/settings_key.h"
#include "ui/upgrade_window.h"

class QPlainTextEdit;

namespace corvane::ui {

// The boot loader window: flashes the device's boot loader image. Opened
// modally from the main window's menu, a new object each time. Built from
// template 132; its exchange and event tables are in
// boot_loader_window_template.cpp.
class BootLoaderWindow final : public UpgradeWindow {
  Q_OBJECT

 public:
  explicit BootLoaderWindow(QWidget* parent = nullptr);
  ~BootLoaderWindow() override;

  // Model, besides UpgradeWindow's members.
  // Open from the constructor on, if the key exists; closes itself when the
  // window goes.
  SettingsKey m_settingsKey;
  QPlainTextEdit* m_logEdit = nullptr;

  void ControlsToMembers() override;
  void MembersToControls() override;

  // Event handlers.
  void OnUpgrade();
  void OnBrowse();
  void OnSelectRs232();
  void OnSelectUsb();
  void OnPortChange();
  void OnBaudChange();
  void OnPathLeave();

 protected:
  bool InitWindow() override;
  void ConnectEventTable() override;
  // Appends at the end of the log box, then scrolls it down by its line
  // count, which brings the last line into view; the caret stays.
  void AppendLogText(const std::string& text) override;

 private:
  // The stored choices (window_settings.cpp): read by the constructor,
  // written by the handlers that see a choice change.
  void LoadSettings();
  void StoreInterface(std::int32_t value);
  void StorePortName(const std::string& value);
  void StoreBaudRate(const std::string& value);
  void StoreImagePath(const std::string& value);
  void StoreBrowsedPath(const std::string& value);
};

}  // namespace corvane::ui
