#pragma once

#include <QIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "ui/branding/branding_constants.h"
#include "ui/dialogkit/data_exchange.h"
#include "ui/dialogkit/event_table.h"
#include "ui/upgrade_window.h"

class QComboBox;

namespace corvane::ui {

// The main window: flashes the device's application image and lives for the
// whole run. Built from template 121 with menu 130; its exchange and event
// tables are in main_window_template.cpp. Its own, besides what it shares with
// the boot loader window: the menu commands, the branding and its painting,
// starting the session's USB link, and the caret rule of its log.
class MainWindow final : public UpgradeWindow {
  Q_OBJECT

 public:
  // `session` is the program's, shared with the boot loader window it opens.
  // `logoShown` is the program's LogoShown; tests build the window with other
  // values to see each logo rule on the real window.
  explicit MainWindow(Session& session, QWidget* parent = nullptr, std::int32_t logoShown = LogoShown);
  ~MainWindow() override;

  void ControlsToMembers() override;
  void MembersToControls() override;
  // The icon shown for the minimised window.
  QIcon OnQueryDragIcon() const { return icon_; }
  // What InitWindow copies into the logo flag.
  std::int32_t LogoShownSetting() const { return logoShown_; }

  // Where the station window's sessions come from: the options of a session
  // of the program's own devices, made anew for each. Set before Create();
  // without it File > Station... is disabled.
  void UseStationSessions(std::function<SessionOptions()> sessions) { stationSessions_ = std::move(sessions); }

  // The menu commands.
  void OnStation();
  void OnExit();
  void OnAbout();
  void OnUpgradeBootLoader();

  // The model besides UpgradeWindow's. The log box's text is bound, but the
  // log is kept in the box: AppendLog works on the box directly.
  const std::string& LogText() const { return logText_; }
  void SetLogText(std::string text) { logText_ = std::move(text); }
  const std::string& Title() const { return title_; }
  int PictureId() const { return pictureId_; }
  int LogoFlag() const { return logoFlag_; }
  QComboBox* PortCombo() const { return portCombo_; }

 protected:
  bool InitWindow() override;
  void ConnectEventTable() override;
  // Appends at the end of the log box, then puts the caret at character
  // 65535 (the end of a shorter text) and scrolls it into view.
  void AppendLogText(const std::string& text) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static std::span<const ExchangeRow<MainWindow>> ExchangeTable();
  static std::span<const EventRow<MainWindow>> EventTable();

  // InitWindow's appearance steps: the window's big and small icon, the title
  // line's font and colour, the picture and the logo flag.
  void ApplyBranding();

  QIcon icon_;
  std::string logText_;
  std::string title_;
  int pictureId_ = 0;
  int logoFlag_ = 0;
  QComboBox* portCombo_ = nullptr;
  const std::int32_t logoShown_;
  std::function<SessionOptions()> stationSessions_;
};

}  // namespace corvane::ui
