#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "ui/dialogkit/control_text.h"
#include "ui/dialogkit/template_builder.h"

namespace corvane::ui {

// The four kinds of binding between a control and a member.
enum class Binding {
  Text,           // the control's whole text
  ListText,       // the selected item of a drop-down list
  RadioIndex,     // the selected button of the radio group that begins at the control
  Checked,        // whether a check box is checked
  CheckedItems,   // the texts of a check list's checked items, in the list's order
  ControlObject,  // a typed handle attached to the control; no value moves
};

// One row of a window's exchange table.
template <class Dialog>
struct ExchangeRow {
  int controlId;
  Binding binding;
  std::variant<std::string Dialog::*, std::int32_t Dialog::*, bool Dialog::*, std::vector<std::string> Dialog::*,
               QComboBox* Dialog::*, QLineEdit* Dialog::*, QPlainTextEdit* Dialog::*, QProgressBar* Dialog::*>
      member;
};

// The rule of each kind, one direction at a time.
std::string ReadListText(const QComboBox* list);
void SelectListText(QComboBox* list, const std::string& text);
std::int32_t ReadRadioIndex(const QButtonGroup* group);
void SetRadioIndex(QButtonGroup* group, std::int32_t index);
std::vector<std::string> ReadCheckedItems(const QListWidget* list);
// Checks the items whose text is one of `texts` (as a list compares, ignoring
// case) and unchecks the others.
void SetCheckedItems(QListWidget* list, const std::vector<std::string>& texts);

enum class ExchangeDirection { ControlsToMembers, MembersToControls };

// Walks the table in its order, each row by its kind of binding.
template <class Dialog>
void Exchange(Dialog& dialog, const BuiltWindow& window, std::span<const ExchangeRow<Dialog>> table,
              ExchangeDirection direction) {
  const bool toMembers = direction == ExchangeDirection::ControlsToMembers;
  for (const ExchangeRow<Dialog>& row : table) {
    QWidget* control = row.binding == Binding::RadioIndex ? nullptr : window.Control(row.controlId);
    std::visit(
        [&](auto member) {
          using Member = std::remove_reference_t<decltype(dialog.*member)>;
          Member& value = dialog.*member;
          if constexpr (std::is_same_v<Member, std::string>) {
            if (row.binding == Binding::ListText) {
              auto* list = qobject_cast<QComboBox*>(control);
              if (toMembers) value = ReadListText(list);
              else SelectListText(list, value);
            } else if (toMembers) {
              value = ControlText(control);
            } else {
              SetControlText(control, value);
            }
          } else if constexpr (std::is_same_v<Member, bool>) {
            auto* box = qobject_cast<QCheckBox*>(control);
            if (toMembers) value = box->isChecked();
            else box->setChecked(value);
          } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
            auto* list = qobject_cast<QListWidget*>(control);
            if (toMembers) value = ReadCheckedItems(list);
            else SetCheckedItems(list, value);
          } else if constexpr (std::is_same_v<Member, std::int32_t>) {
            QButtonGroup* group = window.RadioGroup(row.controlId);
            if (toMembers) value = ReadRadioIndex(group);
            else SetRadioIndex(group, value);
          } else {
            // Control objects are attached on the first pass, either way.
            if (!value) value = qobject_cast<std::remove_pointer_t<Member>*>(control);
          }
        },
        row.member);
  }
}

}  // namespace corvane::ui
