#pragma once

#include <functional>
#include <span>

#include "ui/dialogkit/template_builder.h"

class QObject;

namespace corvane::ui {

// The control and menu events a window's event table can name.
enum class ControlEvent {
  Clicked,           // a push button or radio button was clicked
  SelectionChanged,  // the user changed a drop-down list's selection
  LostFocus,         // a control lost the keyboard focus
  MenuCommand,       // a menu command was chosen
};

// One row of a window's event table.
template <class Dialog>
struct EventRow {
  ControlEvent event;
  int id;  // control id, or menu command id
  void (Dialog::*handler)();
};

// Connects `call` to the event of the control or command `id`; `context`
// ends the connection when it goes. False when the window has no such
// control or command.
bool ConnectControlEvent(const BuiltWindow& window, ControlEvent event, int id, QObject* context,
                         std::function<void()> call);

// Connects every row of the table to its handler on `dialog`.
template <class Dialog>
void ConnectEvents(Dialog& dialog, const BuiltWindow& window, std::span<const EventRow<Dialog>> table) {
  for (const EventRow<Dialog>& row : table) {
    ConnectControlEvent(window, row.event, row.id, &dialog,
                        [&dialog, handler = row.handler] { (dialog.*handler)(); });
  }
}

}  // namespace corvane::ui
