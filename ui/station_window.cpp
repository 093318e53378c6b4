/*
 * Lets the user choose an image, sockets and a report file, runs a station on them and draws what
 * it reports. OnStart copies the controls into the members, makes a setup of them, connects the
 * station's callbacks and starts it; from then on the callbacks drive the tiles, the notices and
 * the foot line. Stopping has two halves: OnStop only asks, and OnStopped, called by the station,
 * brings the window back to rest. running_, stopAsked_ and pendingClose_ carry that state between
 * them, and a close tried during a run waits in pendingClose_. The station must go before the
 * report writer, and the writer before its file.
 */
#include "ui/station_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <sstream>

#include "base/same_file.h"
#include "report/report_record.h"
#include "report/report_writer.h"
#include "serial/serial_protocol.h"
#include "settings/station_settings.h"
#include "station/station.h"
#include "ui/dialogkit/control_text.h"
#include "ui/dialogkit/dialog_units.h"
#include "ui/dropped_file.h"
#include "ui/image_file_dialog.h"
#include "ui/port_item_descriptions.h"
#include "ui/progress_text.h"
#include "ui/serial_port_source.h"
#include "ui/station_tile.h"
#include "ui/station_window_template.h"
#include "ui/window_notice.h"

namespace corvane::ui {

namespace {

// The window's own words.
const char kNoImage[] = "Choose the image file first: Start flashes it into every unit.";
const char kNoSocket[] =
    "Choose the sockets first: every USB unit, USB paths or serial ports.";
const char kReportIsImage[] = "The report file is the image file: choose another report file.";
const char kReportNotOpened[] = "The report file cannot be opened: ";
// OnStopped recognises this notice and the next by comparing the text shown, so whatever shows
// them must use these constants unchanged.
const char kStopping[] = "Stopping: the running jobs end at their next step.";
const char kClosePutOff[] = "Stopping: the window closes once the running jobs have ended.";
constexpr int kNoticeShownMs = 8000;
// The timer redraws the foot line each second, so the elapsed time moves on even when no socket
// changes.
constexpr int kTallyEveryMs = 1000;

// A tile's size and the room between tiles, in dialog units.
constexpr int kTileWidth = 104;
constexpr int kTileHeight = 50;
constexpr int kTileGap = 3;

// Splits at any run of white space, so doubled spaces and line breaks give no empty paths. Blank
// text gives an empty list, which OnStart counts as no choice.
std::vector<std::string> SplitPaths(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> paths;
  for (std::string path; words >> path;) paths.push_back(path);
  return paths;
}

// The reverse of SplitPaths: the checked ports are stored as one string with single spaces, and
// the constructor splits it again.
std::string JoinWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Unlike the tile's tooltip this names a first attempt too; only attempt 0 is left out. A
// description equal to the name is not repeated.
QString Summary(const station::SocketStatus& status) {
  QStringList lines;
  lines << StationTile::AccessibleNameOf(status);
  if (!status.description.empty() && status.description != status.name)
    lines << FromModelText(status.description);
  if (!status.unitSerial.empty()) lines << QStringLiteral("Serial number: ") + FromModelText(status.unitSerial);
  if (status.attempt > 0) lines << QStringLiteral("Attempt %1").arg(status.attempt);
  if (status.state == station::SocketState::Failed && !status.reason.empty())
    lines << QString() << QString::fromStdString(status.reason);
  return lines.join(u'\n');
}

// A socket without log lines gives an empty string, which Details and ShowDetails take to mean
// that there is no log to add.
QString LogText(const station::SocketStatus& status) {
  QStringList lines;
  for (const std::string& line : status.log) lines << FromLogBytes(line);
  return lines.join(u'\n');
}

}  // namespace

// Only the members are filled here; MembersToControls carries them to the controls. Each choice is
// overwritten by what StationChoices holds after the load, so the defaults in the class do not
// outlast the constructor.
StationWindow::StationWindow(std::function<SessionOptions()> sessions, SerialPortSource& ports, QWidget* parent)
    : TemplateDialog(kStationWindowTemplate, parent), sessions_(std::move(sessions)), portSource_(ports) {
  tallyTimer_.setInterval(kTallyEveryMs);
  connect(&tallyTimer_, &QTimer::timeout, this, [this] { ShowTally(); });
  StationChoices choices;
  LoadStationChoices(settingsKey_, choices);
  kind_ = choices.kind;
  baudRate_ = choices.baudRate;
  imagePath_ = choices.imagePath;
  everyUsbUnit_ = choices.everyUsbUnit != 0;
  usbPaths_ = choices.usbPaths;
  ports_ = SplitPaths(choices.ports);
  reportPath_ = choices.reportPath;
}

// The station is dropped by hand so that its callbacks are emptied first. Left to the members' own
// destruction, it could still call into a window that is half gone.
StationWindow::~StationWindow() { DropStation(); }

// The station's last words (a job ended by its going) must not reach the
// window: the window is on its way out, or its tiles are the next run's.
void StationWindow::DropStation() {
  if (!station_) return;
  station_->onSocketChanged = nullptr;
  station_->onJobEvent = nullptr;
  station_->onStopped = nullptr;
  station_->onNotice = nullptr;
  station_.reset();
}

void StationWindow::ControlsToMembers() {
  Exchange<StationWindow>(*this, Window(), ExchangeTable(), ExchangeDirection::ControlsToMembers);
}

void StationWindow::MembersToControls() {
  Exchange<StationWindow>(*this, Window(), ExchangeTable(), ExchangeDirection::MembersToControls);
}

void StationWindow::ConnectEventTable() { ConnectEvents<StationWindow>(*this, Window(), EventTable()); }

bool StationWindow::InitWindow() {
  InitDialog();
  return true;
}

void StationWindow::Created() {
  // A file dropped anywhere on the window is the image: the edit boxes would
  // paste its address as text.
  setAcceptDrops(true);
  for (int id : {kStationPathBox, kStationReportBox, kStationUsbPaths}) Control(id)->setAcceptDrops(false);
  auto* area = qobject_cast<QScrollArea*>(Control(kStationTiles));
  // AddTile fetches this layout from the area's widget and casts it to a grid without a check, so
  // it has to be a QGridLayout and be set before the first tile.
  auto* grid = new QGridLayout(area->widget());
  const int gap = DialogUnitsToPixelsX(kTileGap, Window().BaseUnits());
  grid->setContentsMargins(gap, gap, gap, gap);
  grid->setSpacing(gap);
  grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // notice_ is null up to here, which is why ShowNotice and NoticeText test it.
  notice_ = new WindowNotice(*area);
  ShowTally();
}

// Works from the members alone, so a caller that wants the present choices must run
// ControlsToMembers first, as OnStart does. Kind 1 is the boot loader; any other value counts as
// the application.
station::StationSetup StationWindow::Setup() const {
  station::StationSetup setup;
  setup.kind = kind_ == 1 ? JobKind::BootLoader : JobKind::Application;
  setup.baudRate = ParseRateText(baudRate_);
  setup.imagePath = imagePath_;
  setup.ports = ports_;
  setup.usbDevices = SplitPaths(usbPaths_);
  setup.everyUsbUnit = everyUsbUnit_;
  return setup;
}

// Every check that can refuse the start comes before DropStation, so a refused Start leaves the
// last run's tiles, counts and report as they were.
void StationWindow::OnStart() {
  if (running_) return;
  ControlsToMembers();
  station::StationSetup setup = Setup();
  if (setup.imagePath.empty()) {
    ShowNotice(kNoImage);
    return;
  }
  if (!setup.everyUsbUnit && setup.usbDevices.empty() && setup.ports.empty()) {
    ShowNotice(kNoSocket);
    return;
  }
  // The file is opened in a local first and becomes the member only once the start is certain.
  // With no report path it stays unopened.
  auto file = std::make_unique<report::ReportFile>();
  if (!reportPath_.empty()) {
    // A report appended to the image would spoil the image for every unit after.
    if (SameFile(reportPath_, imagePath_)) {
      ShowNotice(kReportIsImage);
      return;
    }
    std::string error;
    if (!file->Open(reportPath_, error)) {
      ShowNotice(kReportNotOpened + QString::fromStdString(error));
      return;
    }
  }
  // The last run's station goes before the records it wrote to.
  DropStation();
  // The writer was built on the file in reportFile_, so it goes before the next line frees that
  // file.
  writer_.reset();
  reportFile_ = std::move(file);
  // Without an open file writer_ stays null, and the station is handed a null writer.
  if (reportFile_->IsOpen()) writer_ = std::make_unique<report::ReportWriter>(*reportFile_);
  station::StationParts parts;
  parts.sessionOptions = sessions_;
  parts.writer = writer_.get();
  // setup is moved from here on; the choices stored further down are therefore taken from the
  // members.
  station_ = std::make_unique<station::Station>(std::move(setup), std::move(parts));
  station_->onSocketChanged = [this](std::size_t socket) { OnSocketChanged(socket); };
  station_->onStopped = [this] { OnStopped(); };
  station_->onNotice = [this](std::size_t socket, const std::string& text) { OnStationNotice(socket, text); };
  ClearTiles();
  // The callbacks, the flags and the buttons are all in place before Start() is called. Should the
  // station stop within that call, OnStopped would return at once if running_ were not yet true,
  // and the window would stay in its running look.
  running_ = true;
  stopAsked_ = false;
  ShowRunning(true);
  tallyTimer_.start();
  station_->Start();
  // A failed write is silent: the station runs all the same.
  SaveStationChoices(settingsKey_, {kind_, baudRate_, imagePath_, everyUsbUnit_ ? 1 : 0, usbPaths_,
                                    JoinWords(ports_), reportPath_});
  // Draws every socket once, so that those that have reported no change yet have a tile as well.
  for (std::size_t socket = 0; station_ && socket < station_->Sockets().size(); ++socket) OnSocketChanged(socket);
  ShowTally();
}

// Only asks for the stop: running_ stays true until the station calls back. stopAsked_ makes a
// second press do nothing.
void StationWindow::OnStop() {
  if (!running_ || stopAsked_) return;
  stopAsked_ = true;
  if (QWidget* stop = Control(kStationStop)) {
    if (stop->hasFocus()) Control(kStationStart)->setFocus(Qt::OtherFocusReason);
    stop->setEnabled(false);
  }
  // CloseRefused sets pendingClose_ before it calls here, and that picks the words. The notice
  // goes up before Stop() because a stop reported within that call makes OnStopped take it down;
  // shown afterwards, it would stay.
  notice_->Show({pendingClose_ ? kClosePutOff : kStopping});
  station_->Stop();
}

void StationWindow::OnStopped() {
  if (!running_) return;
  running_ = false;
  stopAsked_ = false;
  tallyTimer_.stop();
  ShowRunning(false);
  ShowTally();
  // The stop's own words go; another word (a record not written) stays.
  if (const QString shown = NoticeText(); shown == kStopping || shown == kClosePutOff) notice_->hide();
  if (pendingClose_) {
    // running_ is false by now, so CanClose no longer refuses. The result is taken out and
    // pendingClose_ emptied before done(), so a close that was put off is carried out once.
    const int result = *pendingClose_;
    pendingClose_.reset();
    done(result);
  }
}

// Keeps the result the dialog was to close with until OnStopped can pass it to done(); a further
// try replaces it. If a stop is already under way OnStop would return without a word, so the
// notice is changed here instead.
void StationWindow::CloseRefused(int result) {
  pendingClose_ = result;
  if (stopAsked_) {
    notice_->Show({kClosePutOff});
    return;
  }
  OnStop();
}

// Tile n belongs to socket n. If socket 2 reports first, tiles 0, 1 and 2 are made, and the first
// two show a default status until their own turn comes. An index past the station's sockets is
// ignored.
void StationWindow::OnSocketChanged(std::size_t socket) {
  if (!station_) return;
  const std::vector<station::SocketStatus>& sockets = station_->Sockets();
  if (socket >= sockets.size()) return;
  while (tiles_.size() <= socket) AddTile();
  tiles_[socket]->Show(sockets[socket]);
  ShowTally();
}

// Puts the socket's name in front, as in "COM3: ..."; with an index that fits no socket the text
// is shown alone.
void StationWindow::OnStationNotice(std::size_t socket, const std::string& text) {
  QString words = QString::fromStdString(text);
  if (station_ && socket < station_->Sockets().size())
    words = FromModelText(station_->Sockets()[socket].name) + QStringLiteral(": ") + words;
  ShowNotice(words);
}

void StationWindow::ShowRunning(bool running) {
  QWidget* start = Control(kStationStart);
  QWidget* stop = Control(kStationStop);
  // The focus goes along to the button that is of use now.
  if (running) {
    // The order matters: Qt gives no focus to a disabled widget, and disabling the focused one
    // sends the focus elsewhere. So the new button is enabled first and the old one disabled last.
    stop->setEnabled(true);
    if (start->hasFocus()) stop->setFocus(Qt::OtherFocusReason);
    start->setEnabled(false);
  } else {
    start->setEnabled(true);
    if (stop->hasFocus()) start->setFocus(Qt::OtherFocusReason);
    stop->setEnabled(false);
  }
  // What the station flashes where is fixed while it runs.
  for (int id : {kStationEveryUsb, kStationUsbPaths, kStationPortList, kStationPathBox, kStationBrowse,
                 kStationApplication, kStationBootLoader, kStationBaudList, kStationReportBox, kStationReportChoose})
    Control(id)->setEnabled(!running);
}

QString StationWindow::TallyText() const {
  // The station is kept after it stops, so its counts stay in the foot line until the next Start.
  // Before the first Start a default tally is shown.
  const station::StationTally tally = station_ ? station_->Tally() : station::StationTally{};
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(tally.elapsed);
  // Whole units from ten an hour on; a tenth below.
  const double perHour = tally.UnitsPerHour();
  // 12.4 an hour shows as "12" and 9.46 as "9.5". The limit is tested on the unrounded value, so
  // 9.96 shows as "10.0".
  QString text = QStringLiteral("Passed: %1    Failed: %2    Units per hour: %3    Since Start: %4")
      .arg(tally.passed)
      .arg(tally.failed)
      .arg(perHour, 0, 'f', perHour >= 10 ? 0 : 1)
      .arg(ProgressText::Duration(elapsed));
  // Records the report did not take stay in sight until the next Start.
  if (tally.recordsLost > 0) text += QStringLiteral("    Records not written: %1").arg(tally.recordsLost);
  return text;
}

void StationWindow::ShowTally() { SetControlText(Control(kStationTally), ToModelText(TallyText())); }

// Deleting a tile also takes it out of the grid and the tab order. With the list empty, AddTile
// begins again at index 0, the top left cell.
void StationWindow::ClearTiles() {
  for (StationTile* tile : tiles_) delete tile;
  tiles_.clear();
}

StationTile* StationWindow::AddTile() {
  auto* area = qobject_cast<QScrollArea*>(Control(kStationTiles));
  auto* grid = static_cast<QGridLayout*>(area->widget()->layout());
  const DialogBaseUnits units = Window().BaseUnits();
  const int width = DialogUnitsToPixelsX(kTileWidth, units);
  const int gap = grid->spacing();
  // The room of the area's frame less a scroll bar, whether one shows yet or not.
  const int room = area->contentsRect().width() - grid->contentsMargins().left() - grid->contentsMargins().right() -
                   area->verticalScrollBar()->sizeHint().width();
  // n tiles need only n - 1 gaps, hence the one gap added to the room. With room 620, width 208
  // and gap 6 this is 626 / 214 = 2 columns; three would need 636. At least one column is used
  // however narrow the area.
  const int columns = std::max(1, (room + gap) / (width + gap));
  auto* tile = new StationTile(area->widget());
  tile->setFixedSize(width, DialogUnitsToPixelsY(kTileHeight, units));
  const auto index = static_cast<int>(tiles_.size());
  // Fills row by row: with 3 columns, index 4 lands in row 1, column 1.
  grid->addWidget(tile, index / columns, index % columns);
  // Tab goes from Stop through the tiles in their order.
  QWidget::setTabOrder(tiles_.empty() ? Control(kStationStop) : static_cast<QWidget*>(tiles_.back()), tile);
  // The index is captured by value and stays right because tiles are only appended, or all deleted
  // together.
  tile->onOpen = [this, index] { ShowDetails(static_cast<std::size_t>(index)); };
  tile->show();
  tiles_.push_back(tile);
  return tile;
}

// Reads the copy of the status that the tile drew, not the station, so the text agrees with what
// the user sees.
QString StationWindow::Details(std::size_t tile) const {
  if (tile >= tiles_.size()) return {};
  const station::SocketStatus& status = tiles_[tile]->Status();
  const QString log = LogText(status);
  return log.isEmpty() ? Summary(status) : Summary(status) + QStringLiteral("\n\n") + log;
}

void StationWindow::ShowDetails(std::size_t tile) {
  if (tile >= tiles_.size()) return;
  const station::SocketStatus& status = tiles_[tile]->Status();
  QMessageBox box(status.state == station::SocketState::Failed ? QMessageBox::Warning : QMessageBox::Information,
                  FromModelText(status.name), Summary(status), QMessageBox::Close, this);
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (const QString log = LogText(status); !log.isEmpty()) box.setDetailedText(log);
  // exec() runs its own event loop, so the window goes on handling events behind the box. The box
  // shows the texts as they were when it opened.
  box.exec();
}

void StationWindow::ShowNotice(const QString& text) {
  if (!notice_) return;
  // Each notice has a number, so that an earlier one's timer cannot hide a later one. With notices
  // at 0 and 5 seconds, the timer at 8 finds the count changed and does nothing; the one at 13
  // hides the second.
  const int count = ++noticeCount_;
  notice_->Show({text, NoticeLook::Plain, {}, {}, [this] { notice_->hide(); }});
  QTimer::singleShot(kNoticeShownMs, this, [this, count] {
    // OnStop shows its notice without raising the count, so stopAsked_ is what keeps an older
    // timer from hiding it.
    if (count != noticeCount_ || stopAsked_) return;
    notice_->hide();
  });
}

QString StationWindow::NoticeText() const { return notice_ ? notice_->Text() : QString(); }

void StationWindow::OnBrowse() {
  const std::optional<std::string> chosen = RunImageFileDialog();
  if (chosen) TakeImageFile(*chosen);
}

// Sets the box as well as the member: OnStart reads the controls back into the members, and a path
// held only in the member would be lost to the box's old text.
void StationWindow::TakeImageFile(const std::string& path) {
  imagePath_ = path;
  SetControlText(Control(kStationPathBox), path);
}

void StationWindow::OnChooseReport() {
  QFileDialog dialog(this, QStringLiteral("Report File"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The records are appended: a file that exists is no file to replace.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("Reports (*.jsonl)"), QStringLiteral("All Files (*)")});
  // A name typed without a suffix gets this one: "line" becomes "line.jsonl".
  dialog.setDefaultSuffix(QStringLiteral("jsonl"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  reportPath_ = ToModelText(dialog.selectedFiles().first());
  SetControlText(Control(kStationReportBox), reportPath_);
}

void StationWindow::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void StationWindow::dragMoveEvent(QDragMoveEvent* event) {
  // The image is fixed while the station runs, so a drag is then refused whatever it holds.
  if (!running_ && event->mimeData() && DroppedImageFile(*event->mimeData())) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void StationWindow::dropEvent(QDropEvent* event) {
  const std::optional<std::string> path =
      !running_ && event->mimeData() ? DroppedImageFile(*event->mimeData()) : std::nullopt;
  if (!path) {
    event->ignore();
    return;
  }
  // The copy action tells the drag's source to keep its file, even if it had proposed a move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  TakeImageFile(*path);
}

void StationWindow::AddListItems() {
  // listedPorts_ records just the ports added from the source. RefreshPortList goes by it, so
  // entries the list has from elsewhere are not removed.
  listedPorts_ = portSource_.Ports();
  for (const std::string& path : listedPorts_) Window().AddListItem(kStationPortList, path);
  connect(&portSource_, &SerialPortSource::Changed, this, [this] { RefreshPortList(); });
  if (auto* list = qobject_cast<QListWidget*>(Control(kStationPortList))) DescribePortItems(*list);
}

// Works in two passes: the first drops ports that are gone, the second adds new ones. With ttyUSB0
// checked and ttyUSB1 unchecked in the list, and ttyUSB1 and ttyUSB2 reported now, all three end
// up listed; were ttyUSB0 unchecked, it would go. Items that stay are not rebuilt, so they keep
// their check marks.
void StationWindow::RefreshPortList() {
  auto* list = qobject_cast<QListWidget*>(Control(kStationPortList));
  if (!list) return;
  const std::vector<std::string> now = portSource_.Ports();
  const auto holds = [](const std::vector<std::string>& ports, const std::string& port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
  };
  std::vector<std::string> listed;
  for (const std::string& port : listedPorts_) {
    const QList<QListWidgetItem*> items = list->findItems(FromModelText(port), Qt::MatchExactly);
    // A checked port that went away stays: the station fails it as any missing port.
    if (holds(now, port) || (!items.isEmpty() && items.first()->checkState() == Qt::Checked)) {
      listed.push_back(port);
      continue;
    }
    // Deleting a QListWidgetItem also removes it from its list.
    for (QListWidgetItem* item : items) delete item;
  }
  for (const std::string& port : now) {
    // Skips ports kept by the first pass, and since listed grows in this loop, a port reported
    // twice is added once.
    if (holds(listed, port)) continue;
    Window().AddListItem(kStationPortList, port);
    listed.push_back(port);
  }
  listedPorts_ = std::move(listed);
  DescribePortItems(*list);
}

}  // namespace corvane::ui
