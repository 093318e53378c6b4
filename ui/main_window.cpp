#include "ui/main_window.h"

#include <QAction>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "ui/about_box.h"
#include "ui/boot_loader_window.h"
#include "ui/branding/branding_paint.h"
#include "ui/branding/title_line.h"
#include "ui/branding/window_icon.h"
#include "ui/dialogkit/control_text.h"
#include "ui/main_window_template.h"
#include "ui/program_title.h"
#include "ui/station_window.h"

namespace corvane::ui {

namespace {

// The caret position that AppendLog asks for (EM_SETSEL 0xFFFF, 0xFFFF).
constexpr int kLogCaretOffset = 65535;

}  // namespace

MainWindow::MainWindow(Session& session, QWidget* parent, std::int32_t logoShown)
    : UpgradeWindow(session, kMainWindowTemplate, JobKind::Application, kApplicationValueNames,
                    {kMainLogBox, kMainPathBox, kMainPortList, kMainBaudList, kMainUpgrade, kMainCancel}, parent),
      logoShown_(logoShown) {
  icon_ = LoadWindowIcon();
  // The main window's load creates the settings when there are none.
  LoadSettings(LoadApplicationSettings);
}

MainWindow::~MainWindow() = default;

void MainWindow::ControlsToMembers() {
  Exchange<MainWindow>(*this, Window(), ExchangeTable(), ExchangeDirection::ControlsToMembers);
}

void MainWindow::MembersToControls() {
  Exchange<MainWindow>(*this, Window(), ExchangeTable(), ExchangeDirection::MembersToControls);
}

void MainWindow::ConnectEventTable() { ConnectEvents<MainWindow>(*this, Window(), EventTable()); }

bool MainWindow::InitWindow() {
  InitDialog();
  title_ = ProgramTitle;
  // The window icons, the title line's font and colour, and the picture and logo choice.
  ApplyBranding();
  EnableSerialLists(interface_ == kInterfaceRs232);
  // The USB link's listener and device notifications, for the whole run.
  ProgramSession().StartUsbLink();
  Window().Command(kCommandStation)->setEnabled(static_cast<bool>(stationSessions_));
  MembersToControls();
  return true;
}

void MainWindow::ApplyBranding() {
  SetWindowIcons(*this, icon_);
  QWidget* titleLine = Control(kMainTitleLine);
  SetUpTitleLine(*titleLine);
  pictureId_ = SelectedPictureId();
  logoFlag_ = logoShown_;
  WidenTitleLineWithoutLogo(*titleLine, logoFlag_);
}

// The station's sessions are its own, one per socket. The station window is
// modal: this window's Upgrade waits until it has closed, and it closes only
// once its station has stopped.
void MainWindow::OnStation() {
  if (!stationSessions_) return;
  StationWindow window(stationSessions_, PortSource(), nullptr);
  window.RunModal();
}

void MainWindow::OnExit() { reject(); }

void MainWindow::OnAbout() {
  AboutBox window(nullptr);
  window.RunModal();
}

void MainWindow::OnUpgradeBootLoader() {
  BootLoaderWindow window(ProgramSession(), nullptr);
  window.UsePortSource(PortSource());
  window.RunModal();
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
  // The branding before the dialog's own painting; nothing to brand before
  // the controls exist.
  if (const QWidget* picture = Control(kMainPicture))
    PaintMainWindow(*this, *Window().ClientArea(), *picture, icon_, pictureId_, logoFlag_);
  UpgradeWindow::paintEvent(event);
}

}  // namespace corvane::ui
