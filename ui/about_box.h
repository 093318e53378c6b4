#pragma once

#include <span>
#include <string>

#include "ui/dialogkit/data_exchange.h"
#include "ui/dialogkit/event_table.h"
#include "ui/dialogkit/template_dialog.h"

namespace corvane::ui {

// The about box: the program's title and three lines about its maker. Opened
// modally from the main window's menu, a new object each time; closed with
// OK, Escape or the close box. Built from template 135; its exchange and
// event tables are in about_box_template.cpp. The default initialisation
// (no lists, one MembersToControls) is all it needs.
class AboutBox final : public TemplateDialog {
  Q_OBJECT

 public:
  // Copies ProgramTitle into the title.
  explicit AboutBox(QWidget* parent = nullptr);

  void ControlsToMembers() override;
  void MembersToControls() override;

  // Bound to the first line (1032).
  const std::string& Title() const { return title_; }

 protected:
  void ConnectEventTable() override;

 private:
  static std::span<const ExchangeRow<AboutBox>> ExchangeTable();
  static std::span<const EventRow<AboutBox>> EventTable();

  std::string title_;
};

}  // namespace corvane::ui
