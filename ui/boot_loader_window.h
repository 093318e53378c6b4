#pragma once

#include <span>
#include <string>

#include "ui/dialogkit/data_exchange.h"
#include "ui/dialogkit/event_table.h"
#include "ui/upgrade_window.h"

class QPlainTextEdit;

namespace corvane::ui {

// The boot loader window: flashes the device's boot loader image. Opened
// modally from the main window's menu, a new object each time. Built from
// template 132; its exchange and event tables are in
// boot_loader_window_template.cpp. Its own, besides what it shares with the
// main window: the scrolling rule of its log.
class BootLoaderWindow final : public UpgradeWindow {
  Q_OBJECT

 public:
  // `session` is the program's, shared with the main window.
  explicit BootLoaderWindow(Session& session, QWidget* parent = nullptr);
  ~BootLoaderWindow() override;

  void ControlsToMembers() override;
  void MembersToControls() override;

  // The log box the exchange attaches; nullptr before the window is created.
  QPlainTextEdit* LogEdit() const { return logEdit_; }

 protected:
  bool InitWindow() override;
  void ConnectEventTable() override;
  // Appends at the end of the log box, then scrolls it down by its line
  // count, which brings the last line into view; the caret stays.
  void AppendLogText(const std::string& text) override;

 private:
  static std::span<const ExchangeRow<BootLoaderWindow>> ExchangeTable();
  static std::span<const EventRow<BootLoaderWindow>> EventTable();

  QPlainTextEdit* logEdit_ = nullptr;
};

}  // namespace corvane::ui
