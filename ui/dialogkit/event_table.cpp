#include "ui/dialogkit/event_table.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace corvane::ui {

namespace {

// Calls back when the watched control loses the focus while its window is
// open: to another control, another window or another program. A window that
// closes takes the focus with it; that is no loss its handlers see, because
// they must not run for a window that is closed or being destroyed.
class FocusLossWatch : public QObject {
 public:
  FocusLossWatch(QWidget* control, QObject* context, std::function<void()> call)
      : QObject(control), control_(control), context_(context), call_(std::move(call)) {
    control->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut && context_ && !control_->window()->isHidden()) call_();
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* const control_;  // the parent: outlives this watch
  QPointer<QObject> context_;
  std::function<void()> call_;
};

}  // namespace

bool ConnectControlEvent(const BuiltWindow& window, ControlEvent event, int id, QObject* context,
                         std::function<void()> call) {
  if (event == ControlEvent::MenuCommand) {
    QAction* action = window.Command(id);
    if (!action) return false;
    QObject::connect(action, &QAction::triggered, context, std::move(call));
    return true;
  }
  QWidget* control = window.Control(id);
  switch (event) {
    case ControlEvent::Clicked:
      if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, context, std::move(call));
        return true;
      }
      return false;
    case ControlEvent::SelectionChanged:
      if (auto* list = qobject_cast<QComboBox*>(control)) {
        QObject::connect(list, &QComboBox::activated, context, std::move(call));
        return true;
      }
      return false;
    case ControlEvent::LostFocus:
      if (!control) return false;
      new FocusLossWatch(control, context, std::move(call));
      return true;
    case ControlEvent::MenuCommand:
      break;
  }
  return false;
}

}  // namespace corvane::ui
