#include "ui/upgrade_window.h"

#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <limits>
#include <optional>

#include "jobs/serial_jobs.h"
#include "jobs/ui_thread_call.h"
#include "jobs/usb_jobs.h"
#include "settings/save_triggers.h"
#include "ui/dialogkit/control_text.h"
#include "ui/image_file_dialog.h"
#include "ui/system_serial_ports.h"

namespace corvane::ui {

namespace {

int ClampToInt(std::uint32_t value) {
  return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

UpgradeWindow::UpgradeWindow(const WindowTemplate& window, ImageKind kind,
                             const WindowValueNames& valueNames, ControlIds ids, QWidget* parent)
    : TemplateDialog(window, parent), kind_(kind), valueNames_(valueNames), ids_(ids) {}

void UpgradeWindow::LoadSettings(void (*load)(SettingsKey& key, SettingsMembers& members)) {
  SettingsMembers members{interface_, portName_, baudRate_, imagePath_};
  load(settingsKey_, members);
  interface_ = members.interface;
  portName_ = std::move(members.portName);
  baudRate_ = std::move(members.baudRate);
  imagePath_ = std::move(members.imagePath);
}

void UpgradeWindow::AppendLog(const std::string& text) {
  RunOnUiThread(this, [&] { AppendLogText(VisibleLogText(text)); });
}

std::string UpgradeWindow::GetImagePathText() {
  std::string path;
  RunOnUiThread(this, [&] { path = ControlText(Control(ids_.pathBox)); });
  return path;
}

std::string UpgradeWindow::GetPortName() {
  std::string name;
  RunOnUiThread(this, [&] { name = portName_; });
  return name;
}

std::string UpgradeWindow::GetBaudRate() {
  std::string rate;
  RunOnUiThread(this, [&] { rate = baudRate_; });
  return rate;
}

void UpgradeWindow::SetProgressRange(std::uint32_t max) {
  RunOnUiThread(this, [&] {
    if (!progress_) return;
    // An empty range shows an empty bar, as position 0 of 1 does; Qt would
    // show a busy animation for it.
    // Qt resets a bar whose position falls outside a new range; the position
    // is held at the range's end instead.
    const int position = progress_->value();
    const int top = std::max(1, ClampToInt(max));
    progress_->setRange(0, top);
    progress_->setValue(std::clamp(position, 0, top));
  });
}

void UpgradeWindow::SetProgressPos(std::uint32_t pos) {
  RunOnUiThread(this, [&] {
    if (!progress_) return;
    // A position outside the range is held at its end.
    progress_->setValue(std::clamp(ClampToInt(pos), progress_->minimum(), progress_->maximum()));
  });
}

void UpgradeWindow::ClearLog() { SetControlText(Control(ids_.logBox), ""); }

void UpgradeWindow::OnUpgrade() {
  ClearLog();
  ControlsToMembers();
  switch (interface_) {
    case kInterfaceRs232:
      StartSerialUpgrade();
      break;
    case kInterfaceUsb:
      StartUsbUpgrade();
      break;
    default:
      break;
  }
  ControlsToMembers();
}

void UpgradeWindow::StartSerialUpgrade() {
  jobs_.Start([this](std::function<void()> onFinished) {
    return StartSerialJob(kind_, *this, std::move(onFinished), jobSleep_);
  });
}

void UpgradeWindow::StartUsbUpgrade() {
  jobs_.Start([this](std::function<void()> onFinished) {
    return StartUsbJob(kind_, *this, std::move(onFinished));
  });
}

bool UpgradeWindow::BrowseForImage() {
  const std::optional<std::string> chosen = RunImageFileDialog();
  if (!chosen) return false;
  browsePath_ = *chosen;
  SetControlText(Control(ids_.pathBox), browsePath_);
  return true;
}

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
}

void UpgradeWindow::OnBaudChange() {
  ControlsToMembers();
  SaveBaudRate(settingsKey_, valueNames_, baudRate_);
}

void UpgradeWindow::OnPathLeave() {
  ControlsToMembers();
  SaveImagePath(settingsKey_, valueNames_, imagePath_);
}

void UpgradeWindow::AddListItems() {
  for (const std::string& path : SystemSerialPorts()) Window().AddListItem(ids_.portList, path);
}

void UpgradeWindow::EnableSerialLists(bool enable) {
  Control(ids_.portList)->setEnabled(enable);
  Control(ids_.baudList)->setEnabled(enable);
}

}  // namespace corvane::ui
