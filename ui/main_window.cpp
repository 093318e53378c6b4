#include "ui/main_window.h"

#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "ui/about_box.h"
#include "ui/main_window_template.h"
#include "ui/dialogkit/control_text.h"
#include "ui/main_window_branding.h"
#include "ui/program_title.h"
#include "ui/boot_loader_window.h"

namespace corvane::ui {

namespace {

// The caret position that AppendLog asks for (EM_SETSEL 0xFFFF, 0xFFFF).
constexpr int kLogCaretOffset = 65535;

}  // namespace

MainWindow::MainWindow(QWidget* parent, std::int32_t logoShown)
    : UpgradeWindow(kMainWindowTemplate, ImageKind::Application,
                    {kMainLogBox, kMainPathBox, kMainPortList, kMainBaudList}, parent),
      logoShown_(logoShown) {
  m_icon = LoadMainWindowIcon();
  LoadSettings();
}

MainWindow::~MainWindow() {
  // Jobs first, then the listener, while the log box still takes their lines.
  Jobs().WaitForAll();
  if (m_hidLink) m_hidLink->Stop();
}

void MainWindow::ControlsToMembers() {
  Exchange<MainWindow>(*this, Window(), MainWindowExchangeTable(), ExchangeDirection::ControlsToMembers);
}

void MainWindow::MembersToControls() {
  Exchange<MainWindow>(*this, Window(), MainWindowExchangeTable(), ExchangeDirection::MembersToControls);
}

void MainWindow::ConnectEventTable() { ConnectEvents<MainWindow>(*this, Window(), MainWindowEventTable()); }

bool MainWindow::InitWindow() {
  InitDialog();
  m_title = ProgramTitle;
  // The window icons, the title line's font and colour, and the picture and logo choice.
  ApplyMainWindowBranding(*this);
  EnableSerialLists(m_interface == kInterfaceRs232);
  m_hidLink = StartHidLink(*this);
  MembersToControls();
  return true;
}

void MainWindow::OnUpgrade() { RunUpgradeCommand(); }

void MainWindow::OnSelectRs232() {
  EnableSerialLists(true);
  StoreInterface(kInterfaceRs232);
}

void MainWindow::OnSelectUsb() {
  EnableSerialLists(false);
  StoreInterface(kInterfaceUsb);
}

void MainWindow::OnBrowse() {
  if (!BrowseForImage()) return;
  StoreBrowsedPath(m_browsePath);
  m_imagePath = m_browsePath;
}

void MainWindow::OnExit() { reject(); }

void MainWindow::OnAbout() {
  AboutBox window(nullptr);
  window.RunModal();
}

void MainWindow::OnUpgradeBootLoader() {
  BootLoaderWindow window(nullptr);
  window.RunModal();
}

void MainWindow::OnPortChange() {
  ControlsToMembers();
  StorePortName(m_portName);
}

void MainWindow::OnBaudChange() {
  ControlsToMembers();
  StoreBaudRate(m_baudRate);
}

void MainWindow::OnPathLeave() {
  ControlsToMembers();
  StoreImagePath(m_imagePath);
}

void MainWindow::AppendLogText(const std::string& text) {
  auto* box = static_cast<QPlainTextEdit*>(Control(kMainLogBox));
  QTextCursor end(box->document());
  end.movePosition(QTextCursor::End);
  end.insertText(FromLogBytes(text));
  QTextCursor caret(box->document());
  caret.setPosition(LogCursorPosition(*box, kLogCaretOffset));
  box->setTextCursor(caret);
  box->ensureCursorVisible();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  PaintMainWindowBranding(*this, *event);
  UpgradeWindow::paintEvent(event);
}

}  // namespace corvane::ui
