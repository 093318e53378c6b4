/*
 * Runs an about box on widgets handed in from outside. AttachControls supplies the map from id to
 * widget, which both exchange methods search through Control, while OnCommand finds the method for
 * a command id in kEventTable. Until controls are attached, the exchange does nothing.
 */
#include "ui/branding/about_dlg.h"

#include <QVariant>
#include <utility>

#include "ui/branding/about_template.h"

namespace corvane {

const std::array<AboutDlg::ExchangeRow, 1> AboutDlg::kExchangeTable{{
    {about_box::kTitleId, Binding::kText, &AboutDlg::m_title},
}};

const std::array<AboutDlg::EventRow, 4> AboutDlg::kEventTable{{
    {about_box::kOkId, &AboutDlg::OnOk},
    {about_box::kRightsId, &AboutDlg::DoNothing},
    {about_box::kWebAddressId, &AboutDlg::DoNothing},
    {2, &AboutDlg::reject},  // Escape and the close box: close with result Cancel
}};

AboutDlg::AboutDlg(QString programTitle, QWidget* parent)
    : QDialog(parent), m_title(std::move(programTitle)) {}

void AboutDlg::AttachControls(std::map<int, QWidget*> controls) { m_controls = std::move(controls); }

QWidget* AboutDlg::Control(int id) const {
  const auto found = m_controls.find(id);
  return found == m_controls.end() ? nullptr : found->second;
}

// A text binding reads and writes the control's "text" property, which every
// control kind of the template has.
void AboutDlg::ControlsToMembers() {
  for (const ExchangeRow& row : kExchangeTable) {
    // A control that is not attached leaves its member as it was.
    if (QWidget* control = Control(row.control)) {
      this->*row.member = control->property("text").toString();
    }
  }
}

void AboutDlg::MembersToControls() {
  for (const ExchangeRow& row : kExchangeTable) {
    QWidget* control = Control(row.control);
    if (control == nullptr) continue;
    // Sets the text only when it differs, so an unchanged control is left alone.
    if (control->property("text").toString() != this->*row.member) {
      control->setProperty("text", this->*row.member);
    }
  }
}

void AboutDlg::OnCommand(int id) {
  for (const EventRow& row : kEventTable) {
    // The first matching row wins, and an id without a row is ignored.
    if (row.command == id) {
      (this->*row.operation)();
      return;
    }
  }
}

void AboutDlg::OnOk() {
  // Done before accept, so the members already hold the controls' text when the dialog closes.
  ControlsToMembers();
  accept();
}

}  // namespace corvane
