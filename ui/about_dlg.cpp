/*
 * Builds a dialog from kAboutDlgTemplate with m_title taken from ProgramTitle; one exchange table
 * serves both directions, and a separate event table is what ConnectEvents connects.
 */
#include "ui/about_dlg.h"

#include "ui/about_dlg_template.h"
#include "ui/program_title.h"

namespace corvane::ui {

AboutDlg::AboutDlg(QWidget* parent) : TemplateDialog(kAboutDlgTemplate, parent), m_title(ProgramTitle) {}

void AboutDlg::ControlsToMembers() {
  Exchange<AboutDlg>(*this, Window(), AboutExchangeTable(), ExchangeDirection::ControlsToMembers);
}

void AboutDlg::MembersToControls() {
  Exchange<AboutDlg>(*this, Window(), AboutExchangeTable(), ExchangeDirection::MembersToControls);
}

void AboutDlg::ConnectEventTable() { ConnectEvents<AboutDlg>(*this, Window(), AboutEventTable()); }

}  // namespace corvane::ui
