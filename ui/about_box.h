#pragma once

#include <string>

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
  // Copies ProgramTitle into m_title.
  explicit AboutBox(QWidget* parent = nullptr);

  // Bound to the first line (1032).
  std::string m_title;

  void ControlsToMembers() override;
  void MembersToControls() override;

 protected:
  void ConnectEventTable() override;
};

}  // namespace corvane::ui
