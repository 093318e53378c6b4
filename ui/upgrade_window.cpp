#include "ui/upgrade_window.h"

#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <limits>
#include <optional>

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

UpgradeWindow::UpgradeWindow(Session& session, const WindowTemplate& window, JobKind kind,
                             const WindowValueNames& valueNames, ControlIds ids, QWidget* parent)
    : TemplateDialog(window, parent), session_(session), kind_(kind), valueNames_(valueNames), ids_(ids) {}

void UpgradeWindow::LoadSettings(void (*load)(SettingsKey& key, SettingsMembers& members)) {
  SettingsMembers members{interface_, portName_, baudRate_, imagePath_};
  load(settingsKey_, members);
  interface_ = members.interface;
  portName_ = std::move(members.portName);
  baudRate_ = std::move(members.baudRate);
  imagePath_ = std::move(members.imagePath);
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
      break;  // the windows show only the log
    case JobEvent::Type::Finished:
      jobRunning_ = false;
      break;
  }
}

void UpgradeWindow::SetProgressRange(std::uint32_t max) {
  if (!progress_) return;
  // An empty range shows an empty bar, as position 0 of 1 does; Qt would
  // show a busy animation for it.
  // Qt resets a bar whose position falls outside a new range; the position
  // is held at the range's end instead.
  const int position = progress_->value();
  const int top = std::max(1, ClampToInt(max));
  progress_->setRange(0, top);
  progress_->setValue(std::clamp(position, 0, top));
}

void UpgradeWindow::SetProgressPos(std::uint32_t pos) {
  if (!progress_) return;
  // A position outside the range is held at its end.
  progress_->setValue(std::clamp(ClampToInt(pos), progress_->minimum(), progress_->maximum()));
}

void UpgradeWindow::ClearLog() { SetControlText(Control(ids_.logBox), ""); }

void UpgradeWindow::OnUpgrade() {
  ClearLog();
  ControlsToMembers();
  switch (interface_) {
    case kInterfaceRs232:
      StartUpgrade(LinkKind::Serial);
      break;
    case kInterfaceUsb:
      StartUpgrade(LinkKind::Usb);
      break;
    default:
      break;
  }
  ControlsToMembers();
}

void UpgradeWindow::StartUpgrade(LinkKind link) {
  // The image is the path box's text as it stands now; port and rate are the
  // lists' choices, just taken into the members.
  const JobRequest request{kind_, link, ControlText(Control(ids_.pathBox)), portName_, baudRate_};
  if (session_.Start(request, this, [this](const JobEvent& event) { OnJobEvent(event); })) jobRunning_ = true;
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
