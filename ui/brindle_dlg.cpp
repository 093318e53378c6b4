/*
 * Runs the main window. The constructor loads the icon and the settings; InitWindow then applies
 * the branding, starts the HID link and moves the members into the controls. From there the event
 * table calls the handlers, and a change of port, baud rate or path is read into the members
 * before it is stored. Log text goes straight into the log box.
 */
#include "ui/brindle_dlg.h"

#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "ui/about_dlg.h"
#include "ui/brindle_dlg_template.h"
#include "ui/dialogkit/control_text.h"
#include "ui/main_window_branding.h"
#include "ui/program_title.h"
#include "ui/upgrade_loader_dlg.h"

namespace corvane::ui {

namespace {

// The caret position that AppendLog asks for (EM_SETSEL 0xFFFF, 0xFFFF).
constexpr int kLogCaretOffset = 65535;

}  // namespace

CBrindleDlg::CBrindleDlg(QWidget* parent, std::int32_t logoShown)
    : UpgradeWindow(kBrindleDlgTemplate, ImageKind::Application,
                    {kBrindleLogBox, kBrindlePathBox, kBrindlePortList, kBrindleBaudList}, parent),
      logoShown_(logoShown) {
  m_icon = LoadMainWindowIcon();
  LoadSettings();
}

CBrindleDlg::~CBrindleDlg() {
  // Jobs first, then the listener, while the log box still takes their lines.
  Jobs().WaitForAll();
  // InitWindow makes the link, so a window destroyed before that has none to stop.
  if (m_hidLink) m_hidLink->Stop();
}

void CBrindleDlg::ControlsToMembers() {
  Exchange<CBrindleDlg>(*this, Window(), BrindleExchangeTable(), ExchangeDirection::ControlsToMembers);
}

void CBrindleDlg::MembersToControls() {
  Exchange<CBrindleDlg>(*this, Window(), BrindleExchangeTable(), ExchangeDirection::MembersToControls);
}

void CBrindleDlg::ConnectEventTable() { ConnectEvents<CBrindleDlg>(*this, Window(), BrindleEventTable()); }

bool CBrindleDlg::InitWindow() {
  InitDialog();
  m_title = ProgramTitle;
  // The window icons, the title line's font and colour, and the picture and logo choice.
  ApplyMainWindowBranding(*this);
  // Checking a radio button from code emits no clicked signal in Qt, so the lists are set from
  // m_interface here and not left to the click handlers.
  EnableSerialLists(m_interface == kInterfaceRs232);
  m_hidLink = StartHidLink(*this);
  MembersToControls();
  return true;
}

void CBrindleDlg::OnUpgrade() { RunUpgradeCommand(); }

void CBrindleDlg::OnSelectRs232() {
  EnableSerialLists(true);
  StoreInterface(kInterfaceRs232);
}

void CBrindleDlg::OnSelectUsb() {
  EnableSerialLists(false);
  StoreInterface(kInterfaceUsb);
}

void CBrindleDlg::OnBrowse() {
  if (!BrowseForImage()) return;
  StoreBrowsedPath(m_browsePath);
  m_imagePath = m_browsePath;
}

void CBrindleDlg::OnExit() { reject(); }

void CBrindleDlg::OnAbout() {
  AboutDlg window(nullptr);
  window.RunModal();
}

void CBrindleDlg::OnUpgradeBootLoader() {
  UpgradeLoaderDlg window(nullptr);
  window.RunModal();
}

// The exchange runs the whole table, not just the port row; without it StorePortName would get the
// name from before the change.
void CBrindleDlg::OnPortChange() {
  ControlsToMembers();
  StorePortName(m_portName);
}

void CBrindleDlg::OnBaudChange() {
  ControlsToMembers();
  StoreBaudRate(m_baudRate);
}

void CBrindleDlg::OnPathLeave() {
  ControlsToMembers();
  StoreImagePath(m_imagePath);
}

// Changes the box but not m_logText: a MembersToControls with no ControlsToMembers before it
// writes the older text back over the new lines.
void CBrindleDlg::AppendLogText(const std::string& text) {
  auto* box = static_cast<QPlainTextEdit*>(Control(kBrindleLogBox));
  QTextCursor end(box->document());
  end.movePosition(QTextCursor::End);
  end.insertText(FromLogBytes(text));
  QTextCursor caret(box->document());
  // Once the text is longer than 65535 characters, a line break counting as two, the caret stays
  // at that offset and the view goes there, not to the end.
  caret.setPosition(LogCursorPosition(*box, kLogCaretOffset));
  box->setTextCursor(caret);
  box->ensureCursorVisible();
}

void CBrindleDlg::paintEvent(QPaintEvent* event) {
  PaintMainWindowBranding(*this, *event);
  UpgradeWindow::paintEvent(event);
}

}  // namespace corvane::ui
