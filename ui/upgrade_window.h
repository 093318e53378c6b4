#pragma once

#include <QDateTime>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job_cancel.h"
#include "jobs/job_event.h"
#include "jobs/job_request.h"
#include "session/session.h"
#include "settings/settings_key.h"
#include "settings/value_names.h"
#include "settings/window_settings.h"
#include "ui/dialogkit/template_dialog.h"
#include "ui/progress_text.h"
#include "ui/window_notice.h"

class QLineEdit;
class QMenu;
class QProgressBar;

namespace corvane::ui {

class SerialPortSource;

// The interface choice of an upgrade window's radio group.
enum InterfaceChoice : std::int32_t {
  kInterfaceRs232 = 0,
  kInterfaceUsb = 1,
};

// What the main window and the boot loader window share: the model members
// that both bind, the handlers that both bind (interface, Browse, port and
// baud rate, leaving the path box, Upgrade) with the stored choices behind
// them, and their jobs: started on the program's session from a request taken
// from the controls, reporting back through events the window gets on its own
// thread. The two differ in their template's control ids, their settings
// value names and the kind of image they flash. Everything here is touched on
// the UI thread only.
class UpgradeWindow : public TemplateDialog {
 public:
  ~UpgradeWindow() override;

  // Adds the text at the end of the log box and brings the end into view.
  // `text` is a counted byte string; as the box holds zero-terminated text,
  // nothing from a zero byte on reaches it.
  void AppendLog(const std::string& text);

  // The handlers of both windows' event tables. Each one that sees a choice
  // change stores exactly that one value; nothing is stored on Upgrade, OK,
  // Cancel or close. A failed write is silent: the window goes on.
  //
  // Clears the log, takes the controls' values, starts the job of the chosen
  // interface, and takes the values again. While a job of either window runs
  // nothing can start, and the press leaves the log as it is (it may be the
  // running job's): the window says so in a notice instead. (The system
  // clears the log before it refuses the start, which wipes the running
  // job's log; that fault is not kept.) While this window's job runs its
  // Upgrade button is disabled and its Cancel button enabled.
  void OnUpgrade();
  // Asks this window's running job to stop at its next step, as Ctrl-C does
  // on the command line: the job logs "Error: Updating abort!!!" and closes
  // its port, and the failure's reason says what the device was left with.
  void OnCancel();
  // Enables or disables the port and baud-rate lists and stores the clicked
  // button's number; the interface member follows at the next exchange.
  void OnSelectRs232();
  void OnSelectUsb();
  // Runs the image file dialog; a confirmed file's full path goes into the
  // path box and is stored, then becomes the image path member.
  void OnBrowse();
  // One local file dropped on the window is taken as Browse takes a chosen
  // one. Anything else is refused while it is dragged (the cursor shows that
  // it cannot be dropped) and changes nothing.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Each takes the controls' values and stores its one member.
  void OnPortChange();
  void OnBaudChange();
  void OnPathLeave();

  // The model both windows bind. The controls follow a change at the next
  // MembersToControls; the members follow the controls at the next
  // ControlsToMembers.
  const std::string& ImagePath() const { return imagePath_; }
  void SetImagePath(std::string path) { imagePath_ = std::move(path); }
  const std::string& PortName() const { return portName_; }
  void SetPortName(std::string name) { portName_ = std::move(name); }
  const std::string& BaudRate() const { return baudRate_; }
  void SetBaudRate(std::string rate) { baudRate_ = std::move(rate); }
  // 0 RS232, 1 USB; -1 after a read with neither button selected.
  std::int32_t Interface() const { return interface_; }
  void SetInterface(std::int32_t choice) { interface_ = choice; }
  // The path of the last confirmed Browse.
  const std::string& BrowsePath() const { return browsePath_; }
  // The controls the exchange attaches; nullptr before the window is created.
  QLineEdit* PathEdit() const { return pathEdit_; }
  QProgressBar* Progress() const { return progress_; }

  // True from the start of a job of this window's until its Finished event.
  bool JobRunning() const { return jobRunning_; }

  // What the window says of its own beside the log, empty when it says
  // nothing; the most pressing shows: a close put off, a passing word (a
  // refused Upgrade, a log not saved), the job's state (a stop on its way, a
  // stall), the last job's end (until it is clicked away or the next job).
  QString NoticeText() const;
  NoticeLook NoticeLookShown() const;
  // The notice itself; nullptr before the window is created.
  WindowNotice* Notice() const { return notice_; }
  // True while a close waits for this window's job to end.
  bool ClosePending() const { return pendingClose_.has_value(); }
  // Drops a close that waits for the job: the window stays open.
  void KeepOpen();

  // The reason behind the last job of this window that failed, and its
  // details, as corvane-flash prints them: the reason first, then the
  // warnings and each step's details in the order they came. Empty before a
  // failure.
  std::string FailureDetails() const;
  // The log box's context menu: the box's own entries and "Details of the
  // last failure" (enabled once a job has failed). The caller owns it.
  QMenu* CreateLogMenu();
  // Shows FailureDetails() in a message box of this window's.
  void ShowFailureDetails();
  // "Save Log...": asks for a file, offering SuggestedLogName(), and writes
  // the log into it; a failure is said in a notice.
  void OnSaveLog();
  // The last job's (or, before any, the chosen) link and port with the job's
  // start time (or now): see SuggestedLogFileName.
  QString SuggestedLogName() const;
  // Writes the log box's text into `path` byte for byte as the log holds it,
  // lines ending in "\r\n", replacing the file whole or not at all. False,
  // with the system's reason in `why`, when it cannot.
  bool SaveLog(const std::string& path, std::string* why = nullptr) const;

  // The system's serial ports for the port list, and word of their changes.
  // Set before Create(); without one the window watches the system's own.
  void UsePortSource(SerialPortSource& source) { ports_ = &source; }
  // The clock the progress text measures the time left with; tests set it.
  // The stall count uses it too.
  void UseClock(Clock clock) {
    clock_ = clock;
    progressText_ = ProgressText(std::move(clock));
  }

 protected:
  struct ControlIds {
    int logBox, pathBox, portList, baudList, upgrade, cancel;
  };
  UpgradeWindow(Session& session, const WindowTemplate& window, JobKind kind, const WindowValueNames& valueNames,
                ControlIds ids, QWidget* parent);

  // Reads the stored choices into the model through the window's own load,
  // which decides what happens to a missing key. Called by the constructor.
  void LoadSettings(void (*load)(SettingsKey& key, SettingsMembers& members));

  // Each window's own way of adding text to its log box; UI thread. `text`
  // holds no zero byte.
  virtual void AppendLogText(const std::string& text) = 0;

  // The port and baud-rate lists, usable only for RS232.
  void EnableSerialLists(bool enable);

  // A window whose job runs stays open: the job's events are its. A close
  // asked for meanwhile is put off until the job ends, with a notice that
  // says so and lets the user keep the window open instead.
  bool CanClose() const override { return !jobRunning_; }
  void CloseRefused(int result) override;
  // The notice and the log box's context menu.
  void Created() override;
  // The port list also offers the system's serial ports, and follows them as
  // they come and go.
  void AddListItems() override;
  Session& ProgramSession() { return session_; }
  SerialPortSource& PortSource();

  // Bound by the windows' exchange tables, which bind them to their own
  // control ids and in their own order.
  std::string imagePath_;
  std::string baudRate_ = "9600";
  std::string portName_ = "COM1";
  std::int32_t interface_ = kInterfaceRs232;
  QLineEdit* pathEdit_ = nullptr;
  QProgressBar* progress_ = nullptr;

 private:
  void ClearLog();
  // Starts the job of the chosen link on the session, unless a job runs.
  void StartUpgrade(LinkKind link);
  // A job's event, on this window's thread.
  void OnJobEvent(const JobEvent& event);
  void SetProgressRange(std::uint32_t max);
  void SetProgressPos(std::uint32_t pos);
  // Runs the image file dialog; on OK the chosen file's full path goes into
  // browsePath_ and the path box, and true is returned.
  bool BrowseForImage();
  // What Browse does with a chosen file: into the box, stored, the member.
  void TakeImageFile(const std::string& path);
  // Brings the port list up to the system's ports: those that came are added,
  // those gone are removed unless selected (a selected port that went away
  // stays, and fails at Upgrade as any missing port does). The selection
  // stays; with none, the stored port is selected when it comes back.
  void RefreshPortList();

  // A Diagnosis event, of the job that runs or of a start that failed.
  struct Diagnosis {
    JobEvent::Note note;
    std::string text;
  };
  // A passing word, shown for a few seconds.
  void ShowNotice(const QString& text);
  // Shows the most pressing of what the window has to say (NoticeText).
  void RefreshNotice();
  // Upgrade and Cancel as a job of this window's runs or not.
  void ShowJobRunning(bool running);
  // A wait on the device begins (or goes on), or ends.
  void OnWaiting(const JobEvent& event);
  void EndWait();
  // The bar's words and the notice, with the time waited so far.
  void ShowStall();
  void OnFinished(bool succeeded);
  // The words of the last job's end, which a click takes away.
  void ShowOutcome(bool succeeded);

  Session& session_;
  const JobKind kind_;
  const WindowValueNames valueNames_;
  const ControlIds ids_;
  // Open from the constructor on, if the window's load opened or created it;
  // closes itself when the window goes.
  SettingsKey settingsKey_;
  std::string browsePath_;
  bool jobRunning_ = false;
  // The diagnoses of the job that runs (or of the last start), and of the
  // last job that failed.
  std::vector<Diagnosis> diagnoses_;
  std::vector<Diagnosis> lastFailure_;
  // The result of a close that waits for the job to end.
  std::optional<int> pendingClose_;
  WindowNotice* notice_ = nullptr;
  Clock clock_ = [] { return std::chrono::steady_clock::now(); };
  ProgressText progressText_{clock_};
  // The running job's stop request, and whether it was asked for.
  std::shared_ptr<JobCancel> cancel_;
  bool stopAsked_ = false;
  // The running job has begun replacing the device's image.
  bool updatingStarted_ = false;
  // The last position the job set, none before the first of its range.
  std::optional<std::uint32_t> lastPos_;
  // A success leaves the bar full; the job had left it here.
  std::optional<int> barBeforeFull_;
  // The wait on the device in force ("": none) and since when.
  std::string waitingFor_;
  std::chrono::steady_clock::time_point waitingSince_;
  // Counts the wait on, each second.
  QTimer stallTimer_;
  // A passing word and which one it is (a newer one outlives an older's timer).
  std::optional<QString> passing_;
  int passingCount_ = 0;
  // The last job's end, until clicked away or the next job starts.
  std::optional<NoticeContent> outcome_;
  // The last job's request and when it started, for the log's file name.
  std::optional<JobRequest> lastRequest_;
  QDateTime lastStart_;
  SerialPortSource* ports_ = nullptr;
  std::unique_ptr<SerialPortSource> ownPorts_;
  // The system's ports the list holds (a selected one that went away too).
  std::vector<std::string> listedPorts_;
  // The port as last loaded or stored.
  std::string storedPort_;
};

}  // namespace corvane::ui
