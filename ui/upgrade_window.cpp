/*
 * Runs an upgrade window: it takes the controls into members, starts a job on the session and
 * turns the job's events into log text, a progress bar, a stall count and a notice. StartUpgrade
 * sets up the state of a job, OnJobEvent changes it while the job runs and OnFinished settles it.
 * Several members can each call for a notice at the same time; RefreshNotice picks the one to
 * show, so it has to run after they change. User choices are saved to the settings from the
 * handlers of their controls, apart from the start of a job.
 */
#include "ui/upgrade_window.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSaveFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <optional>

#include "serial/port_names.h"
#include "serial/serial_protocol.h"
#include "settings/save_triggers.h"
#include "ui/dialogkit/control_text.h"
#include "ui/dropped_file.h"
#include "ui/image_file_dialog.h"
#include "ui/job_outcome.h"
#include "ui/port_item_descriptions.h"
#include "ui/serial_port_source.h"

namespace corvane::ui {

namespace {

// Qt's progress bar counts in int. A value such as 3000000000 is held at 2147483647 instead of
// turning negative in the cast.
int ClampToInt(std::uint32_t value) {
  return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
}

// The window's own words.
const char kUpgradeRefusedNotice[] =
    "An upgrade is running: Upgrade starts nothing until it has ended.";
const char kClosePutOffNotice[] =
    "The upgrade is still running: the window closes when it has ended.";
const char kKeepOpen[] = "Keep open";
const char kFailureDetailsTitle[] = "Details of the last failure";
const char kSaveLogTitle[] = "Save Log...";
const char kLogNotSaved[] = "The log was not saved: ";
// A refused Upgrade's notice goes after this; a close's stays until the job ends.
constexpr int kNoticeShownMs = 5000;
// How often a stall's count of seconds goes on.
constexpr int kStallCountMs = 1000;

// The first reason among a failure's diagnoses; "" when none says why.
template <class Diagnoses>
std::string FirstReason(const Diagnoses& diagnoses) {
  // Warnings and details are passed over, so a failure that has only those gives "" here, as one
  // without diagnoses does.
  for (const auto& diagnosis : diagnoses)
    if (diagnosis.note == JobEvent::Note::Reason) return diagnosis.text;
  return {};
}

}  // namespace

UpgradeWindow::UpgradeWindow(Session& session, const WindowTemplate& window, JobKind kind,
                             const WindowValueNames& valueNames, ControlIds ids, QWidget* parent)
    : TemplateDialog(window, parent), session_(session), kind_(kind), valueNames_(valueNames), ids_(ids) {
  // Only the interval is set here: OnWaiting starts the timer and EndWait stops it.
  stallTimer_.setInterval(kStallCountMs);
  connect(&stallTimer_, &QTimer::timeout, this, [this] { ShowStall(); });
}

UpgradeWindow::~UpgradeWindow() = default;

// The present members go in as starting values, so whatever load leaves alone keeps its value.
void UpgradeWindow::LoadSettings(void (*load)(SettingsKey& key, SettingsMembers& members)) {
  SettingsMembers members{interface_, portName_, baudRate_, imagePath_};
  load(settingsKey_, members);
  interface_ = members.interface;
  portName_ = std::move(members.portName);
  baudRate_ = std::move(members.baudRate);
  imagePath_ = std::move(members.imagePath);
  // Kept apart from portName_ so that RefreshPortList can select the stored port when it is
  // plugged in later. It has to follow the assignment above.
  storedPort_ = portName_;
}

void UpgradeWindow::AppendLog(const std::string& text) { AppendLogText(VisibleLogText(text)); }

void UpgradeWindow::OnJobEvent(const JobEvent& event) {
  switch (event.type) {
    case JobEvent::Type::Log:
      AppendLog(event.text);
      break;
    case JobEvent::Type::ProgressRange:
      SetProgressRange(event.value);
      break;
    case JobEvent::Type::ProgressPos:
      SetProgressPos(event.value);
      break;
    case JobEvent::Type::Diagnosis:
      // Never in the log: kept for the failure's details.
      diagnoses_.push_back({event.note, event.text});
      break;
    case JobEvent::Type::Waiting:
      OnWaiting(event);
      break;
    case JobEvent::Type::Updating:
      updatingStarted_ = true;
      break;
    case JobEvent::Type::ImageRead:
      break;  // for the command line's record
    case JobEvent::Type::Finished:
      OnFinished(event.succeeded);
      break;
  }
}

// The order matters. jobRunning_ falls before EndWait refreshes the notice, lastFailure_ is filled
// before ShowOutcome reads it, and stopAsked_ is cleared only after ShowJobRunning and ShowOutcome
// have used it.
void UpgradeWindow::OnFinished(bool succeeded) {
  jobRunning_ = false;
  EndWait();
  cancel_.reset();
  if (progress_) {
    // The bar's words go with the job. After a success the bar stays full
    // (the job leaves it at 0); otherwise it keeps where the job left it.
    progress_->setTextVisible(false);
    if (succeeded) {
      // StartUpgrade puts the bar back to this value when the next job starts.
      barBeforeFull_ = progress_->value();
      progress_->setValue(progress_->maximum());
    }
  }
  // A job stopped on request gives no reason of its own: the window says
  // what the device was left with.
  if (!succeeded && stopAsked_ && FirstReason(diagnoses_).empty())
    diagnoses_.push_back({JobEvent::Note::Reason, StoppedReason(updatingStarted_)});
  // A success leaves lastFailure_ alone, so the log's menu can still show the details of an
  // earlier failure.
  if (!succeeded) lastFailure_ = diagnoses_;
  ShowJobRunning(false);
  ShowOutcome(succeeded);
  stopAsked_ = false;
  // A close that was put off is carried out now, with the result it was asked for. The job's state
  // is settled and the request cleared before done() runs.
  if (pendingClose_) {
    const int result = *pendingClose_;
    pendingClose_.reset();
    RefreshNotice();
    done(result);
    return;
  }
  RefreshNotice();
}

// Only stores the outcome; the callers refresh the notice. It stays until a click on it or the
// next accepted Upgrade clears it.
void UpgradeWindow::ShowOutcome(bool succeeded) {
  NoticeContent outcome;
  if (succeeded) {
    outcome.text = SuccessNotice(stopAsked_);
    outcome.look = NoticeLook::Success;
  } else {
    outcome.text = FailureNotice(FirstReason(lastFailure_));
    outcome.look = NoticeLook::Failure;
    // Without diagnoses the details would be empty, so the notice gets no button.
    if (!lastFailure_.empty()) {
      outcome.buttonText = QString::fromLatin1(kFailureDetailsTitle);
      outcome.onButton = [this] { ShowFailureDetails(); };
    }
  }
  outcome.onClick = [this] {
    outcome_.reset();
    RefreshNotice();
  };
  outcome_ = std::move(outcome);
}

void UpgradeWindow::OnWaiting(const JobEvent& event) {
  // An empty text says that the wait is over.
  if (event.text.empty()) {
    EndWait();
    return;
  }
  waitingFor_ = event.text;
  // The event's value is the time already waited, so the start is dated back. With 3000, ShowStall
  // counts from three seconds at once and not from zero.
  waitingSince_ = clock_() - std::chrono::milliseconds(event.value);
  stallTimer_.start();
  ShowStall();
}

void UpgradeWindow::EndWait() {
  // Does nothing when no wait is on, so OnFinished can call it for every job.
  if (waitingFor_.empty()) return;
  waitingFor_.clear();
  stallTimer_.stop();
  // The time left comes back.
  if (progress_) {
    // Without a position since the last range there are no words to return to, and the text is
    // hidden again.
    if (lastPos_) {
      progress_->setFormat(progressText_.At(*lastPos_));
    } else {
      progress_->setTextVisible(false);
    }
  }
  RefreshNotice();
}

void UpgradeWindow::ShowStall() {
  if (waitingFor_.empty()) return;
  // The time is worked out from the clock on each call, not by counting ticks, so a late timer
  // tick loses nothing.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - waitingSince_);
  if (progress_) {
    progress_->setFormat(progressText_.Stalled(lastPos_, waited));
    progress_->setTextVisible(true);
  }
  RefreshNotice();
}

void UpgradeWindow::SetProgressRange(std::uint32_t max) {
  if (!progress_) return;
  // An empty range shows an empty bar, as position 0 of 1 does; Qt would
  // show a busy animation for it.
  // Qt resets a bar whose position falls outside a new range; the position
  // is held at the range's end instead.
  const int position = progress_->value();
  // A max of 0 gives the range 0 to 1. A bar at 70 that gets a max of 50 ends up at 50.
  const int top = std::max(1, ClampToInt(max));
  progressText_.Start(max);
  // The old position means nothing in the new range, so a stall shown before the next position has
  // none to go with.
  lastPos_.reset();
  progress_->setTextVisible(false);
  progress_->setRange(0, top);
  progress_->setValue(std::clamp(position, 0, top));
}

void UpgradeWindow::SetProgressPos(std::uint32_t pos) {
  if (!progress_) return;
  // The words first: the bar shows them with its new position.
  lastPos_ = pos;
  progress_->setFormat(progressText_.At(pos));
  // A new position does not end a wait; only a Waiting event with empty text or the job's end
  // does. Until then the stall's words, built with the position just stored, replace the ones set
  // above.
  if (!waitingFor_.empty()) {
    ShowStall();
  }
  progress_->setTextVisible(true);
  // A position outside the range is held at its end.
  progress_->setValue(std::clamp(ClampToInt(pos), progress_->minimum(), progress_->maximum()));
}

void UpgradeWindow::ClearLog() { SetControlText(Control(ids_.logBox), ""); }

void UpgradeWindow::OnUpgrade() {
  // The session is asked because jobRunning_ knows only the jobs this window started. The test
  // comes before ClearLog, so a refused click leaves the running job's log alone.
  if (session_.JobRunning()) {
    // With a close put off, its notice is already showing and would outrank this one.
    if (!pendingClose_) ShowNotice(kUpgradeRefusedNotice);
    return;
  }
  ClearLog();
  // The last job's end goes with its log.
  outcome_.reset();
  RefreshNotice();
  // StartUpgrade reads the port and rate from the members, so the controls have to be taken over
  // first.
  ControlsToMembers();
  switch (interface_) {
    case kInterfaceRs232:
      StartUpgrade(LinkKind::Serial);
      break;
    case kInterfaceUsb:
      StartUpgrade(LinkKind::Usb);
      break;
    // An interface value that is neither of the two starts no job.
    default:
      break;
  }
  ControlsToMembers();
}

void UpgradeWindow::StartUpgrade(LinkKind link) {
  // The image is the path box's text as it stands now; port and rate are the
  // lists' choices, just taken into the members (a rate's text is one of the
  // list's items, or "" when none is chosen: 0).
  const ResolvedPort port = ResolvePort(portName_);
  const JobRequest request{kind_,        link, ControlText(Control(ids_.pathBox)), portName_, port.device,
                           DescribePort(port), ParseRateText(baudRate_)};
  // The list says of the chosen port what the job's texts will say.
  if (auto* list = qobject_cast<QComboBox*>(Control(ids_.portList)); list && link == LinkKind::Serial)
    DescribePortItem(*list, list->currentIndex(), request.portDescription);
  // Cleared before Start, which may deliver diagnoses before it returns; clearing them afterwards
  // would lose the reason for a failed start.
  diagnoses_.clear();
  // Shared between the window and the start call. The window keeps its share only if the job
  // starts, and OnFinished lets it go.
  auto cancel = std::make_shared<JobCancel>();
  if (session_.Start(request, this, [this](const JobEvent& event) { OnJobEvent(event); }, cancel)) {
    jobRunning_ = true;
    cancel_ = std::move(cancel);
    stopAsked_ = false;
    updatingStarted_ = false;
    lastRequest_ = request;
    lastStart_ = QDateTime::currentDateTime();
    // The bar a success left full is the last job's.
    if (progress_ && barBeforeFull_) progress_->setValue(*barBeforeFull_);
    // SetProgressRange keeps the bar's position, so without the step above a job that follows a
    // success would begin with a full bar. The saved value is used once.
    barBeforeFull_.reset();
    ShowJobRunning(true);
    return;
  }
  // A USB start that failed has said why, at once, and ends here.
  if (!diagnoses_.empty()) {
    // This attempt counts as the last request, so a saved log is named after it. No Finished event
    // settles it, so the failure is recorded and shown here.
    lastRequest_ = request;
    lastStart_ = QDateTime::currentDateTime();
    lastFailure_ = diagnoses_;
    ShowOutcome(false);
    RefreshNotice();
  }
}

// Only asks the job to stop: jobRunning_ stays true until OnFinished. stopAsked_ makes further
// calls do nothing.
void UpgradeWindow::OnCancel() {
  if (!jobRunning_ || !cancel_ || stopAsked_) return;
  stopAsked_ = true;
  cancel_->Cancel();
  if (QWidget* cancel = Control(ids_.cancel)) cancel->setEnabled(false);
  RefreshNotice();
}

// Does nothing in a window that lacks either button. The button to be used next is enabled before
// it gets the focus, as a disabled widget cannot take it, and the other is disabled last, or Qt
// would first pass its focus to some other control.
void UpgradeWindow::ShowJobRunning(bool running) {
  QWidget* upgrade = Control(ids_.upgrade);
  QWidget* cancel = Control(ids_.cancel);
  if (!upgrade || !cancel) return;
  // The focus goes along to the button that is of use now.
  if (running) {
    cancel->setEnabled(true);
    if (upgrade->hasFocus()) cancel->setFocus(Qt::OtherFocusReason);
    upgrade->setEnabled(false);
  } else {
    upgrade->setEnabled(true);
    // After a stop request OnCancel has already disabled Cancel, which took its focus away, so
    // stopAsked_ stands in for the focus test.
    if (cancel->hasFocus() || stopAsked_) upgrade->setFocus(Qt::OtherFocusReason);
    cancel->setEnabled(false);
  }
}

void UpgradeWindow::ShowNotice(const QString& text) {
  passing_ = text;
  // Each notice has its number, so a timer clears only its own. If a second notice comes three
  // seconds after the first, the first timer finds 1 against 2 at five seconds and leaves the
  // second up until eight.
  const int count = ++passingCount_;
  QTimer::singleShot(kNoticeShownMs, this, [this, count] {
    if (count != passingCount_) return;
    passing_.reset();
    RefreshNotice();
  });
  RefreshNotice();
}

// The first state that holds wins: a put-off close, a passing notice, a requested stop, a stall,
// then the last outcome. The states below it are kept and show once those above have cleared.
void UpgradeWindow::RefreshNotice() {
  // The notice is made in Created; until then there is nothing to refresh.
  if (!notice_) return;
  if (pendingClose_) {
    notice_->Show({kClosePutOffNotice, NoticeLook::Plain, kKeepOpen, [this] { KeepOpen(); }, {}});
  } else if (passing_) {
    notice_->Show({*passing_});
  } else if (jobRunning_ && stopAsked_) {
    notice_->Show({StoppingNotice()});
  } else if (!waitingFor_.empty()) {
    notice_->Show({StallNotice(std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - waitingSince_),
                               waitingFor_)});
  } else if (outcome_) {
    notice_->Show(*outcome_);
  } else {
    notice_->hide();
  }
}

QString UpgradeWindow::NoticeText() const { return notice_ ? notice_->Text() : QString(); }

NoticeLook UpgradeWindow::NoticeLookShown() const { return notice_ ? notice_->Look() : NoticeLook::Plain; }

void UpgradeWindow::CloseRefused(int result) {
  // Kept for OnFinished, which closes the window with it. Another close in the meantime replaces
  // the result.
  pendingClose_ = result;
  RefreshNotice();
}

// Withdraws only the close; the job runs on.
void UpgradeWindow::KeepOpen() {
  pendingClose_.reset();
  RefreshNotice();
}

void UpgradeWindow::Created() {
  QWidget* log = Control(ids_.logBox);
  // A file dropped anywhere on the window, the edit boxes included, is the
  // window's to take: the boxes would paste its address as text.
  setAcceptDrops(true);
  for (auto* box : {log, Control(ids_.pathBox)}) {
    // A scroll area such as the log box receives drops through its viewport, so the viewport has
    // to refuse them as well as the box.
    box->setAcceptDrops(false);
    if (auto* scrolled = qobject_cast<QAbstractScrollArea*>(box)) scrolled->viewport()->setAcceptDrops(false);
  }
  notice_ = new WindowNotice(*log);
  log->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(log, &QWidget::customContextMenuRequested, this, [this, log](const QPoint& at) {
    // Made anew for each request, so that its details entry follows lastFailure_ as it stands, and
    // deleted once exec() returns.
    QMenu* menu = CreateLogMenu();
    menu->exec(log->mapToGlobal(at));
    delete menu;
  });
}

// Reasons come first, then warnings and details together, each group in order of arrival. Detail
// "a", Reason "b" and Warning "c" give "b", a blank line, "a" and "warning: c". With one group
// empty there is no blank line.
std::string UpgradeWindow::FailureDetails() const {
  std::string reasons, others;
  for (const Diagnosis& diagnosis : lastFailure_) {
    switch (diagnosis.note) {
      case JobEvent::Note::Reason:
        reasons += diagnosis.text + "\n";
        break;
      case JobEvent::Note::Warning:
        others += "warning: " + diagnosis.text + "\n";
        break;
      case JobEvent::Note::Detail:
        others += diagnosis.text + "\n";
        break;
    }
  }
  if (reasons.empty() || others.empty()) return reasons + others;
  return reasons + "\n" + others;
}

// The log box must be a QPlainTextEdit, as the cast does not check it. The caller owns the
// returned menu.
QMenu* UpgradeWindow::CreateLogMenu() {
  auto* log = static_cast<QPlainTextEdit*>(Control(ids_.logBox));
  QMenu* menu = log->createStandardContextMenu();
  menu->addSeparator();
  QAction* save = menu->addAction(QString::fromLatin1(kSaveLogTitle));
  connect(save, &QAction::triggered, this, [this] { OnSaveLog(); });
  QAction* details = menu->addAction(QString::fromLatin1(kFailureDetailsTitle));
  details->setEnabled(!lastFailure_.empty());
  connect(details, &QAction::triggered, this, [this] { ShowFailureDetails(); });
  return menu;
}

void UpgradeWindow::ShowFailureDetails() {
  QMessageBox box(QMessageBox::Information, QString::fromLatin1(kFailureDetailsTitle),
                  QString::fromStdString(FailureDetails()), QMessageBox::Close, this);
  // Plain text keeps Qt from reading a diagnosis that looks like markup as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

void UpgradeWindow::OnSaveLog() {
  QFileDialog dialog(this, QStringLiteral("Save Log"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({QStringLiteral("Log Files (*.log *.txt)"), QStringLiteral("All Files (*)")});
  // A name typed without an extension gets this one: "run1" is saved as "run1.log".
  dialog.setDefaultSuffix(QStringLiteral("log"));
  dialog.selectFile(SuggestedLogName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::string why;
  if (!SaveLog(ToModelText(dialog.selectedFiles().first()), &why)) ShowNotice(kLogNotSaved + QString::fromStdString(why));
}

QString UpgradeWindow::SuggestedLogName() const {
  // The log belongs to the last request, so its port, link and start time name the file even if
  // the controls have changed since. Before any request the present members and time serve.
  if (lastRequest_)
    return SuggestedLogFileName(kind_, lastRequest_->link, lastRequest_->portName, lastStart_);
  const LinkKind link = interface_ == kInterfaceUsb ? LinkKind::Usb : LinkKind::Serial;
  return SuggestedLogFileName(kind_, link, portName_, QDateTime::currentDateTime());
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed save
// leaves an existing file as it was. The chain stops at the first step that fails, and a short
// write counts as a failure. why may be null.
bool UpgradeWindow::SaveLog(const std::string& path, std::string* why) const {
  const std::string bytes = ControlText(Control(ids_.logBox));
  QSaveFile file(FromModelText(path));
  const bool saved = file.open(QIODevice::WriteOnly) &&
                     file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
                     file.commit();
  if (!saved && why) *why = file.errorString().toStdString();
  return saved;
}

void UpgradeWindow::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void UpgradeWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData() && DroppedImageFile(*event->mimeData())) {
    // Copy is set whatever the source proposes, because a source told that its file was moved may
    // delete it.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void UpgradeWindow::dropEvent(QDropEvent* event) {
  // The data is looked at again here, since this is where the path is needed.
  const std::optional<std::string> path = event->mimeData() ? DroppedImageFile(*event->mimeData()) : std::nullopt;
  if (!path) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  TakeImageFile(*path);
}

// Sets the box, the stored setting and the member together, as Browse does for a chosen file, so
// that none of them keeps an older path.
void UpgradeWindow::TakeImageFile(const std::string& path) {
  browsePath_ = path;
  SetControlText(Control(ids_.pathBox), browsePath_);
  SaveImagePath(settingsKey_, valueNames_, browsePath_);
  imagePath_ = browsePath_;
}

// Fills only browsePath_ and the box; saving the path and setting imagePath_ is left to the
// caller. A cancelled dialog changes nothing and gives false.
bool UpgradeWindow::BrowseForImage() {
  const std::optional<std::string> chosen = RunImageFileDialog();
  if (!chosen) return false;
  browsePath_ = *chosen;
  SetControlText(Control(ids_.pathBox), browsePath_);
  return true;
}

// Saves the constant and leaves interface_ alone; OnUpgrade runs the exchange before it reads that
// member.
void UpgradeWindow::OnSelectRs232() {
  EnableSerialLists(true);
  SaveInterface(settingsKey_, valueNames_, kInterfaceRs232);
}

void UpgradeWindow::OnSelectUsb() {
  EnableSerialLists(false);
  SaveInterface(settingsKey_, valueNames_, kInterfaceUsb);
}

void UpgradeWindow::OnBrowse() {
  if (!BrowseForImage()) return;
  SaveImagePath(settingsKey_, valueNames_, browsePath_);
  imagePath_ = browsePath_;
}

void UpgradeWindow::OnPortChange() {
  ControlsToMembers();
  SavePortName(settingsKey_, valueNames_, portName_);
  // The user's choice becomes the port that RefreshPortList looks for among new arrivals.
  storedPort_ = portName_;
}

void UpgradeWindow::OnBaudChange() {
  ControlsToMembers();
  SaveBaudRate(settingsKey_, valueNames_, baudRate_);
}

void UpgradeWindow::OnPathLeave() {
  ControlsToMembers();
  SaveImagePath(settingsKey_, valueNames_, imagePath_);
}

// Makes the system's source on first use unless ports_ is already set. ownPorts_ owns that source,
// while ports_ only points at the one in use.
SerialPortSource& UpgradeWindow::PortSource() {
  if (!ports_) {
    ownPorts_ = std::make_unique<SystemSerialPortSource>();
    ports_ = ownPorts_.get();
  }
  return *ports_;
}

void UpgradeWindow::AddListItems() {
  SerialPortSource& source = PortSource();
  // Holds only the ports the source gave. RefreshPortList removes items by this record, so the
  // list's other items stay.
  listedPorts_ = source.Ports();
  for (const std::string& path : listedPorts_) Window().AddListItem(ids_.portList, path);
  connect(&source, &SerialPortSource::Changed, this, [this] { RefreshPortList(); });
  if (auto* list = qobject_cast<QComboBox*>(Control(ids_.portList))) {
    DescribePortItems(*list);
    // A port map link may have come or gone since: a chosen name is said anew.
    connect(list, &QComboBox::currentIndexChanged, this, [list] { DescribePortItems(*list); });
  }
}

// Runs on the source's Changed signal, connected in AddListItems after PortSource() has set
// ports_.
void UpgradeWindow::RefreshPortList() {
  auto* list = qobject_cast<QComboBox*>(Control(ids_.portList));
  if (!list) return;
  const bool anySelected = list->currentIndex() >= 0;
  const QString selected = list->currentText();
  const std::vector<std::string> now = ports_->Ports();
  const auto holds = [](const std::vector<std::string>& ports, const std::string& port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
  };
  // A port that has gone stays listed while it is selected. With COM5 and COM6 listed, COM5
  // selected and the source now giving COM6 and COM7, the record becomes COM6, COM7, COM5. COM5
  // goes at a later change if it is still missing and no longer selected.
  std::vector<std::string> listed = now;
  for (const std::string& port : listedPorts_) {
    if (holds(now, port)) continue;
    if (anySelected && FromModelText(port) == selected) {
      listed.push_back(port);
      continue;
    }
    list->removeItem(list->findText(FromModelText(port)));
  }
  std::vector<std::string> arrived;
  for (const std::string& port : now) {
    // A port kept above is still on record, so it is not added a second time when it comes back.
    if (holds(listedPorts_, port)) continue;
    Window().AddListItem(ids_.portList, port);
    arrived.push_back(port);
  }
  listedPorts_ = std::move(listed);
  // Adding an item clears the selection: it is put back as it was.
  if (anySelected) {
    // Found again by its text, because items removed or added may have shifted its index.
    list->setCurrentIndex(list->findText(selected));
  } else if (holds(arrived, storedPort_)) {
    // With nothing selected, the stored port is chosen only when it has just arrived.
    list->setCurrentIndex(list->findText(FromModelText(storedPort_)));
  } else {
    list->setCurrentIndex(-1);
  }
  DescribePortItems(*list);
}

// Port and rate matter to the serial link alone, so both lists switch together. Both ids must name
// existing controls.
void UpgradeWindow::EnableSerialLists(bool enable) {
  Control(ids_.portList)->setEnabled(enable);
  Control(ids_.baudList)->setEnabled(enable);
}

}  // namespace corvane::ui
