#pragma once

#include <QIcon>
#include <cstdint>
#include <memory>
#include <string>

#include "hid/hid_link_session.h"
#include "settings/settings_key.h"
#include "ui/branding/branding_constants.h"
#include "ui/upgrade_window.h"

class QComboBox;

namespace corvane::ui {

// The main window: flashes the device's application image and lives for the
// whole run. Built from template 121 with menu 130; its exchange and event
// tables are in main_window_template.cpp.
class MainWindow final : public UpgradeWindow {
  Q_OBJECT

 public:
  // `logoShown` is the program's LogoShown; tests build the window with other
  // values to see each logo rule on the real window.
  explicit MainWindow(QWidget* parent = nullptr, std::int32_t logoShown = LogoShown);
  ~MainWindow() override;

  // Model, besides UpgradeWindow's members.
  QIcon m_icon;
  // Open from the constructor on; closes itself when the window goes.
  SettingsKey m_settingsKey;
  std::string m_logText;
  std::string m_title;
  int m_pictureId = 0;
  int m_logoFlag = 0;
  QComboBox* m_portCombo = nullptr;

  void ControlsToMembers() override;
  void MembersToControls() override;
  // The icon shown for the minimised window.
  QIcon OnQueryDragIcon() const { return m_icon; }
  // What InitWindow copies into m_logoFlag.
  std::int32_t LogoShownSetting() const { return logoShown_; }

  // Event handlers.
  void OnUpgrade();
  void OnSelectRs232();
  void OnSelectUsb();
  void OnBrowse();
  void OnExit();
  void OnAbout();
  void OnUpgradeBootLoader();
  void OnPortChange();
  void OnBaudChange();
  void OnPathLeave();

 protected:
  bool InitWindow() override;
  void ConnectEventTable() override;
  // Appends at the end of the log box, then puts the caret at character
  // 65535 (the end of a shorter text) and scrolls it into view.
  void AppendLogText(const std::string& text) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The HID listener and device notifications, from InitWindow until the
  // window goes.
  std::unique_ptr<HidLinkSession> m_hidLink;

  // The stored choices (window_settings.cpp): read by the constructor,
  // written by the handlers that see a choice change.
  void LoadSettings();
  void StoreInterface(std::int32_t value);
  void StorePortName(const std::string& value);
  void StoreBaudRate(const std::string& value);
  void StoreImagePath(const std::string& value);
  void StoreBrowsedPath(const std::string& value);

  const std::int32_t logoShown_;
};

}  // namespace corvane::ui
