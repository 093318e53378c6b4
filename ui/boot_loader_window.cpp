#include "ui/boot_loader_window.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "ui/dialogkit/control_text.h"
#include "ui/boot_loader_window_template.h"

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

BootLoaderWindow::BootLoaderWindow(QWidget* parent)
    : UpgradeWindow(kBootLoaderWindowTemplate, ImageKind::BootLoader,
                    {kLoaderLogBox, kLoaderPathBox, kLoaderPortList, kLoaderBaudList}, parent) {
  LoadSettings();
}

BootLoaderWindow::~BootLoaderWindow() { Jobs().WaitForAll(); }

void BootLoaderWindow::ControlsToMembers() {
  Exchange<BootLoaderWindow>(*this, Window(), BootLoaderWindowExchangeTable(),
                             ExchangeDirection::ControlsToMembers);
}

void BootLoaderWindow::MembersToControls() {
  Exchange<BootLoaderWindow>(*this, Window(), BootLoaderWindowExchangeTable(),
                             ExchangeDirection::MembersToControls);
}

void BootLoaderWindow::ConnectEventTable() {
  ConnectEvents<BootLoaderWindow>(*this, Window(), BootLoaderWindowEventTable());
}

bool BootLoaderWindow::InitWindow() {
  InitDialog();
  EnableSerialLists(m_interface == kInterfaceRs232);
  MembersToControls();
  return true;
}

void BootLoaderWindow::OnUpgrade() { RunUpgradeCommand(); }

void BootLoaderWindow::OnBrowse() {
  if (!BrowseForImage()) return;
  StoreBrowsedPath(m_browsePath);
  m_imagePath = m_browsePath;
}

void BootLoaderWindow::OnSelectRs232() {
  EnableSerialLists(true);
  StoreInterface(kInterfaceRs232);
}

void BootLoaderWindow::OnSelectUsb() {
  EnableSerialLists(false);
  StoreInterface(kInterfaceUsb);
}

void BootLoaderWindow::OnPortChange() {
  ControlsToMembers();
  StorePortName(m_portName);
}

void BootLoaderWindow::OnBaudChange() {
  ControlsToMembers();
  StoreBaudRate(m_baudRate);
}

void BootLoaderWindow::OnPathLeave() {
  ControlsToMembers();
  StoreImagePath(m_imagePath);
}

void BootLoaderWindow::AppendLogText(const std::string& text) {
  QPlainTextEdit* box = m_logEdit;
  const QTextCursor before = box->textCursor();
  const int anchor = before.anchor();
  const int position = before.position();
  QTextCursor end(box->document());
  end.movePosition(QTextCursor::End);
  end.insertText(FromLogBytes(text));
  if (box->textCursor().anchor() != anchor || box->textCursor().position() != position) {
    QTextCursor caret(box->document());
    caret.setPosition(anchor);
    caret.setPosition(position, QTextCursor::KeepAnchor);
    box->setTextCursor(caret);
  }
  QScrollBar* scroll = box->verticalScrollBar();
  scroll->setValue(scroll->value() + LineCount(*box));
}

}  // namespace corvane::ui
