/*
 * Takes a template window from building to closing. Create does its work once: it builds the
 * window, connects the events, lets InitWindow fill it and, if that returns true, focuses the
 * first tab stop. Closing passes through done, which CanClose can refuse.
 */
#include "ui/dialogkit/template_dialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace corvane::ui {

TemplateDialog::TemplateDialog(const WindowTemplate& window, QWidget* parent)
    : QDialog(parent), template_(window) {}

TemplateDialog::~TemplateDialog() = default;

void TemplateDialog::Create() {
  if (built_) return;
  built_ = BuildWindow(*this, template_);
  ConnectEventTable();
  if (InitWindow()) {
    if (QWidget* first = built_->FirstTabStop()) first->setFocus(Qt::OtherFocusReason);
  }
  Created();
}

int TemplateDialog::RunModal() {
  Create();
  return exec();
}

bool TemplateDialog::InitWindow() {
  InitDialog();
  return true;
}

void TemplateDialog::InitDialog() {
  // Items go in first, because adding one to a drop-down list clears its selection.
  built_->FillLists();
  AddListItems();
  MembersToControls();
}

void TemplateDialog::OnOk() {
  // The members are updated before done asks CanClose, so they keep the new values even if closing
  // is refused.
  ControlsToMembers();
  done(Accepted);
}

void TemplateDialog::done(int result) {
  // QDialog's accept and reject, and with them the close box, end in this method, so one check
  // covers them.
  if (!CanClose()) {
    CloseRefused(result);
    return;
  }
  QDialog::done(result);
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
  const bool plainEnter = event->modifiers() == Qt::NoModifier ||
                          (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (!plainEnter || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) {
    QDialog::keyPressEvent(event);
    return;
  }
  // A typed text is never confirmed by closing its window.
  if (qobject_cast<QLineEdit*>(focusWidget())) {
    event->accept();
    return;
  }
  if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
    focused->click();
  } else if (QPushButton* defaultButton = built_ ? built_->DefaultButton() : nullptr) {
    if (defaultButton->isEnabled()) defaultButton->click();
  } else {
    OnOk();
  }
}

}  // namespace corvane::ui
