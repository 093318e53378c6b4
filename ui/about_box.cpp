/*
 * Ties the about box to its template: both exchange directions go through the same table,
 * differing only in the direction passed, and a second table gives ConnectEvents its handlers.
 */
#include "ui/about_box.h"

#include "ui/about_box_template.h"
#include "ui/program_title.h"

namespace corvane::ui {

AboutBox::AboutBox(QWidget* parent) : TemplateDialog(kAboutBoxTemplate, parent), title_(ProgramTitle) {}

void AboutBox::ControlsToMembers() {
  Exchange<AboutBox>(*this, Window(), ExchangeTable(), ExchangeDirection::ControlsToMembers);
}

void AboutBox::MembersToControls() {
  Exchange<AboutBox>(*this, Window(), ExchangeTable(), ExchangeDirection::MembersToControls);
}

void AboutBox::ConnectEventTable() { ConnectEvents<AboutBox>(*this, Window(), EventTable()); }

}  // namespace corvane::ui
