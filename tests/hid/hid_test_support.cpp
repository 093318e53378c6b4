#include "tests/hid/hid_test_support.h"

#include <QCoreApplication>
#include <QThread>

#include "jobs/upgrade_mode.h"
#include "jobs/usb_job_slot.h"

namespace corvane::testing {

std::vector<std::uint8_t> InputReport(char reply, std::uint8_t count, const std::string& text) {
  std::vector<std::uint8_t> report(kHidInputReportSize, 0);
  report[1] = static_cast<std::uint8_t>(reply);
  report[2] = count;
  for (std::size_t i = 0; i < text.size() && 3 + i < report.size(); ++i)
    report[3 + i] = static_cast<std::uint8_t>(text[i]);
  return report;
}

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void ResetJobState() {
  UpgradeMode = kNoJob;
  for (ImageKind kind : {ImageKind::Application, ImageKind::BootLoader}) {
    UsbJobSlot& slot = UsbJobSlotOf(kind);
    slot.jobRunning = false;
    slot.state = kStateStart;
    slot.wake.Clear();
  }
}

FakeLink::FakeLink() : bus(std::make_shared<devsim::FakeHidBus>()), link(bus) { ResetJobState(); }

FakeLink::~FakeLink() { ResetJobState(); }

}  // namespace corvane::testing
