#pragma once

#include <cstdint>
#include <string>

#include "jobs/image_file.h"
#include "jobs/job_thread.h"
#include "jobs/upgrade_host.h"
#include "ui/dialogkit/template_dialog.h"
#include "ui/window_jobs.h"

class QLineEdit;
class QProgressBar;

namespace corvane::ui {

// The interface choice of an upgrade window's radio group.
enum InterfaceChoice : std::int32_t {
  kInterfaceRs232 = 0,
  kInterfaceUsb = 1,
};

// What the main window and the boot loader window share: the model members
// that both bind, the UpgradeHost side that their jobs call, and the start of
// their jobs. The members are touched on the UI thread only; a job reaches
// them through the UpgradeHost operations, each carried out on the UI thread
// while the job waits, so no getter ever reads a member being rewritten.
//
// A derived window must call Jobs().WaitForAll() first thing in its
// destructor: a job calls back into the whole object until it ends.
class UpgradeWindow : public TemplateDialog, public UpgradeHost {
 public:
  std::string m_browsePath;
  std::string m_imagePath;
  std::string m_baudRate = "9600";
  std::string m_portName = "COM1";
  std::int32_t m_interface = kInterfaceRs232;
  QLineEdit* m_pathEdit = nullptr;
  QProgressBar* m_progress = nullptr;

  // UpgradeHost; from any thread.
  void AppendLog(const std::string& text) final;
  std::string GetImagePathText() final;
  std::string GetPortName() final;
  std::string GetBaudRate() final;
  void SetProgressRange(std::uint32_t max) final;
  void SetProgressPos(std::uint32_t pos) final;

  // True while a job started from this window runs.
  bool JobRunning() const { return jobs_.Running(); }
  // How this window's jobs sleep between their steps.
  void SetJobSleep(SleepFunction sleep) { jobSleep_ = std::move(sleep); }

 protected:
  struct ControlIds {
    int logBox, pathBox, portList, baudList;
  };
  UpgradeWindow(const WindowTemplate& window, ImageKind kind, ControlIds ids, QWidget* parent);

  // Each window's own way of adding text to its log box; UI thread. `text`
  // holds no zero byte.
  virtual void AppendLogText(const std::string& text) = 0;

  void ClearLog();
  // The RS232 branch of Upgrade: starts the kind's serial job with this window
  // as host, unless a job runs.
  // The Upgrade command both windows share: clear the log, take the controls'
  // values, start the job of the chosen interface, take the values again.
  void RunUpgradeCommand();
  void StartSerialUpgrade();
  // The USB branch of Upgrade.
  void StartUsbUpgrade();
  // Runs the image file dialog; on OK the chosen file's full path goes into
  // m_browsePath and the path box, and true is returned.
  bool BrowseForImage();
  // The port and baud-rate lists, usable only for RS232.
  void EnableSerialLists(bool enable);

  bool CanClose() const override { return !jobs_.Running(); }
  // The port list also offers the system's serial ports.
  void AddListItems() override;
  WindowJobs& Jobs() { return jobs_; }
  const ControlIds& Ids() const { return ids_; }

 private:
  const ImageKind kind_;
  const ControlIds ids_;
  WindowJobs jobs_;
  SleepFunction jobSleep_ = RealSleep;
};

}  // namespace corvane::ui
