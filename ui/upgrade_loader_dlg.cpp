/*
 * Gives the boot loader upgrade window its template, image kind and control ids, and carries out
 * the exchange and the event hookup with its own tables. The handlers for port, rate and path
 * first take the controls into the members, then store the member just filled. Log text goes in at
 * the end of the box without disturbing the user's selection.
 */
#include "ui/upgrade_loader_dlg.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "ui/dialogkit/control_text.h"
#include "ui/upgrade_loader_dlg_template.h"

namespace corvane::ui {

namespace {

// The box's line count as its scroll bar counts lines: wrapped lines each.
int LineCount(const QPlainTextEdit& box) {
  // A block that reports no lines still counts as one.
  int lines = 0;
  for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
    lines += std::max(1, block.lineCount());
  return lines;
}

}  // namespace

UpgradeLoaderDlg::UpgradeLoaderDlg(QWidget* parent)
    : UpgradeWindow(kUpgradeLoaderDlgTemplate, ImageKind::BootLoader,
                    {kLoaderLogBox, kLoaderPathBox, kLoaderPortList, kLoaderBaudList}, parent) {
  LoadSettings();
}

// Waits while the dialog is still whole: its members and then its base are destroyed after this
// body.
UpgradeLoaderDlg::~UpgradeLoaderDlg() { Jobs().WaitForAll(); }

void UpgradeLoaderDlg::ControlsToMembers() {
  Exchange<UpgradeLoaderDlg>(*this, Window(), UpgradeLoaderExchangeTable(),
                             ExchangeDirection::ControlsToMembers);
}

void UpgradeLoaderDlg::MembersToControls() {
  Exchange<UpgradeLoaderDlg>(*this, Window(), UpgradeLoaderExchangeTable(),
                             ExchangeDirection::MembersToControls);
}

void UpgradeLoaderDlg::ConnectEventTable() {
  ConnectEvents<UpgradeLoaderDlg>(*this, Window(), UpgradeLoaderEventTable());
}

// The constructor has loaded the settings by now, so the interface is known and the serial lists
// start enabled for RS232 only.
bool UpgradeLoaderDlg::InitWindow() {
  InitDialog();
  EnableSerialLists(m_interface == kInterfaceRs232);
  MembersToControls();
  return true;
}

void UpgradeLoaderDlg::OnUpgrade() { RunUpgradeCommand(); }

void UpgradeLoaderDlg::OnBrowse() {
  if (!BrowseForImage()) return;
  StoreBrowsedPath(m_browsePath);
  m_imagePath = m_browsePath;
}

void UpgradeLoaderDlg::OnSelectRs232() {
  EnableSerialLists(true);
  StoreInterface(kInterfaceRs232);
}

void UpgradeLoaderDlg::OnSelectUsb() {
  EnableSerialLists(false);
  StoreInterface(kInterfaceUsb);
}

void UpgradeLoaderDlg::OnPortChange() {
  ControlsToMembers();
  StorePortName(m_portName);
}

void UpgradeLoaderDlg::OnBaudChange() {
  ControlsToMembers();
  StoreBaudRate(m_baudRate);
}

void UpgradeLoaderDlg::OnPathLeave() {
  ControlsToMembers();
  StoreImagePath(m_imagePath);
}

// Inserts through a cursor of its own, but Qt also moves a caret that stands at the insertion
// point. With the caret at 40 in a log of 40 characters, ten more would take it to 50, so it is
// set back to 40.
void UpgradeLoaderDlg::AppendLogText(const std::string& text) {
  QPlainTextEdit* box = m_logEdit;
  const QTextCursor before = box->textCursor();
  const int anchor = before.anchor();
  const int position = before.position();
  QTextCursor end(box->document());
  end.movePosition(QTextCursor::End);
  end.insertText(FromLogBytes(text));
  if (box->textCursor().anchor() != anchor || box->textCursor().position() != position) {
    QTextCursor caret(box->document());
    // The anchor goes first and the position second, which keeps the direction of a selection.
    caret.setPosition(anchor);
    caret.setPosition(position, QTextCursor::KeepAnchor);
    box->setTextCursor(caret);
  }
  QScrollBar* scroll = box->verticalScrollBar();
  // Adding the whole line count overshoots from wherever the view stands; the scroll bar holds the
  // value at its maximum, so the end of the log shows.
  scroll->setValue(scroll->value() + LineCount(*box));
}

}  // namespace corvane::ui
