#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialogkit/dialog_template.h"
#include "ui/dialogkit/dialog_units.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QDialog;
class QPushButton;
class QWidget;

namespace corvane::ui {

// The controls that BuildWindow made for one window, found by template id.
class BuiltWindow {
 public:
  const WindowTemplate& Template() const { return *template_; }
  DialogBaseUnits BaseUnits() const { return baseUnits_; }
  // The area the template's coordinates refer to (below the menu bar).
  QWidget* ClientArea() const { return clientArea_; }

  // nullptr for an id that the template does not hold.
  QWidget* Control(int id) const;
  // Every control, in template order (also those without an id).
  const std::vector<QWidget*>& Controls() const { return controls_; }
  // The menu command with that id, or nullptr.
  QAction* Command(int commandId) const;
  // The radio group that begins at `firstId`: the run of radio buttons up to
  // the next control that starts a group. Button ids in the group are their
  // indices from 0. nullptr when `firstId` is no radio button.
  QButtonGroup* RadioGroup(int firstId) const;
  QPushButton* DefaultButton() const { return defaultButton_; }
  // The first enabled control with a tab stop, in template order.
  QWidget* FirstTabStop() const;

  // The template's list contents, added in their order.
  void FillLists() const;
  // Adds one item to a drop-down list or a check list (unchecked), at its
  // sorted place when the list is sorted.
  void AddListItem(int listId, const std::string& text) const;

 private:
  friend std::unique_ptr<BuiltWindow> BuildWindow(QDialog& dialog, const WindowTemplate& window);

  const WindowTemplate* template_ = nullptr;
  DialogBaseUnits baseUnits_;
  QWidget* clientArea_ = nullptr;
  std::vector<QWidget*> controls_;
  std::map<int, QWidget*> byId_;
  std::map<int, QAction*> commands_;
  std::map<int, QButtonGroup*> radioGroups_;
  QPushButton* defaultButton_ = nullptr;
};

// The name assistive tools announce for control `index` of `window`, when it
// shows no text of its own (a button, radio button, group box or static text
// is named by its text as that changes): the template's name for it, else the
// text of the static label it sits next to (on its left on the same line, or
// just above it) without a trailing colon. Empty for the others and when
// neither exists.
std::string AccessibleName(const WindowTemplate& window, std::size_t index);

// Builds `window` into `dialog`: caption, frame, dialog font, menu bar and every
// control at its template rectangle converted from dialog units. The dialog
// owns the widgets; the returned record must not outlive it.
std::unique_ptr<BuiltWindow> BuildWindow(QDialog& dialog, const WindowTemplate& window);

}  // namespace corvane::ui
