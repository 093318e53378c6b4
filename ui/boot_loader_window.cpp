/*
 * Fits UpgradeWindow to the boot loader job: the constructor passes the template, job kind and
 * control ids to the base, then loads the settings. InitWindow brings the controls in line with
 * the members. AppendLogText writes through logEdit_, so the exchange must have attached the log
 * box before any text is appended.
 */
#include "ui/boot_loader_window.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "ui/boot_loader_window_template.h"
#include "ui/dialogkit/control_text.h"

namespace corvane::ui {

namespace {

// The box's line count as its scroll bar counts lines: wrapped lines each.
int LineCount(const QPlainTextEdit& box) {
  int lines = 0;
  for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
    lines += std::max(1, block.lineCount());
  return lines;
}

}  // namespace

BootLoaderWindow::BootLoaderWindow(Session& session, QWidget* parent)
    : UpgradeWindow(session, kBootLoaderWindowTemplate, JobKind::BootLoader, kBootLoaderValueNames,
                    {kLoaderLogBox, kLoaderPathBox, kLoaderPortList, kLoaderBaudList, kLoaderUpgrade, kLoaderCancel}, parent) {
  // This window's load never creates the settings: without them it starts
  // from its defaults and stores nothing.
  LoadSettings(LoadBootLoaderSettings);
}

BootLoaderWindow::~BootLoaderWindow() = default;

void BootLoaderWindow::ControlsToMembers() {
  Exchange<BootLoaderWindow>(*this, Window(), ExchangeTable(), ExchangeDirection::ControlsToMembers);
}

void BootLoaderWindow::MembersToControls() {
  Exchange<BootLoaderWindow>(*this, Window(), ExchangeTable(), ExchangeDirection::MembersToControls);
}

void BootLoaderWindow::ConnectEventTable() {
  ConnectEvents<BootLoaderWindow>(*this, Window(), EventTable());
}

bool BootLoaderWindow::InitWindow() {
  InitDialog();
  // Decided from the member, so it does not depend on what the radio buttons show at this point.
  EnableSerialLists(interface_ == kInterfaceRs232);
  MembersToControls();
  return true;
}

void BootLoaderWindow::AppendLogText(const std::string& text) {
  QPlainTextEdit* box = logEdit_;
  const QTextCursor before = box->textCursor();
  // Kept as numbers because an insertion at the caret pushes it along: with the caret at 10 at the
  // end of the text, 5 new characters would leave it at 15.
  const int anchor = before.anchor();
  const int position = before.position();
  QTextCursor end(box->document());
  end.movePosition(QTextCursor::End);
  end.insertText(FromLogBytes(text));
  if (box->textCursor().anchor() != anchor || box->textCursor().position() != position) {
    QTextCursor caret(box->document());
    // Anchor first, then position, so a selection keeps its direction as well as its extent.
    caret.setPosition(anchor);
    caret.setPosition(position, QTextCursor::KeepAnchor);
    box->setTextCursor(caret);
  }
  QScrollBar* scroll = box->verticalScrollBar();
  // Adding the whole line count overshoots on purpose, and setValue clamps to the maximum: at 25
  // of 30 with 40 lines, 65 becomes 30.
  scroll->setValue(scroll->value() + LineCount(*box));
}

}  // namespace corvane::ui
