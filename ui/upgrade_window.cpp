#include "ui/upgrade_window.h"

#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <limits>
#include <optional>

#include "jobs/serial_jobs.h"
#include "jobs/usb_jobs.h"
#include "jobs/ui_thread_call.h"
#include "ui/dialogkit/control_text.h"
#include "ui/image_file_dialog.h"
#include "ui/system_serial_ports.h"

namespace corvane::ui {

namespace {

int ClampToInt(std::uint32_t value) {
  return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

UpgradeWindow::UpgradeWindow(const WindowTemplate& window, ImageKind kind, ControlIds ids,
                             QWidget* parent)
    : TemplateDialog(window, parent), kind_(kind), ids_(ids) {}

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
  RunOnUiThread(this, [&] { name = m_portName; });
  return name;
}

std::string UpgradeWindow::GetBaudRate() {
  std::string rate;
  RunOnUiThread(this, [&] { rate = m_baudRate; });
  return rate;
}

void UpgradeWindow::SetProgressRange(std::uint32_t max) {
  RunOnUiThread(this, [&] {
    if (!m_progress) return;
    // An empty range shows an empty bar, as position 0 of 1 does; Qt would
    // show a busy animation for it.
    // Qt resets a bar whose position falls outside a new range; the position
    // is held at the range's end instead.
    const int position = m_progress->value();
    const int top = std::max(1, ClampToInt(max));
    m_progress->setRange(0, top);
    m_progress->setValue(std::clamp(position, 0, top));
  });
}

void UpgradeWindow::SetProgressPos(std::uint32_t pos) {
  RunOnUiThread(this, [&] {
    if (!m_progress) return;
    // A position outside the range is held at its end.
    m_progress->setValue(std::clamp(ClampToInt(pos), m_progress->minimum(), m_progress->maximum()));
  });
}

void UpgradeWindow::ClearLog() { SetControlText(Control(ids_.logBox), ""); }

void UpgradeWindow::RunUpgradeCommand() {
  ClearLog();
  ControlsToMembers();
  switch (m_interface) {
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
  m_browsePath = *chosen;
  SetControlText(Control(ids_.pathBox), m_browsePath);
  return true;
}

void UpgradeWindow::AddListItems() {
  for (const std::string& path : SystemSerialPorts()) Window().AddListItem(ids_.portList, path);
}

void UpgradeWindow::EnableSerialLists(bool enable) {
  Control(ids_.portList)->setEnabled(enable);
  Control(ids_.baudList)->setEnabled(enable);
}

}  // namespace corvane::ui
