#include "tests/support/usb_fake_device.h"

#include <chrono>
#include <functional>

namespace corvane::testing {

namespace {
// How long a device that is back waits for the host to reopen it before it
// gives its owed reply anyway.
constexpr std::chrono::seconds kReopenWait{10};
// How often a reply or a replug that is due later looks whether the device is
// being destroyed: soon enough for a test's end, a few ms off at most.
constexpr std::chrono::milliseconds kLaterPollInterval{5};
}  // namespace

FakeUsbDevice::FakeUsbDevice(FakeHidBus& bus, std::string path, devsim::UsbDeviceOptions options,
                             HidPlacement placement)
    : bus_(bus), path_(std::move(path)), model_(std::move(options)) {
  bus_.AddInterface({path_, model_.Options().attributes, {}, std::move(placement)});
  bus_.SetOutputHandler([this](const std::string& to, const std::vector<std::uint8_t>& report) {
    if (to == path_) OnOutputReport(report);
  });
}

FakeUsbDevice::~FakeUsbDevice() {
  bus_.SetOutputHandler({});
  stopping_ = true;
  for (std::thread& thread : later_) thread.join();
}

void FakeUsbDevice::OnOutputReport(const std::vector<std::uint8_t>& report) {
  if (report.empty()) return;
  // The device sees the report without its report-id byte.
  devsim::UsbDeviceResponse response = model_.Handle(std::span(report).subspan(1));
  if (!response.unplug) {
    if (response.delay.count() == 0) {
      Send(response.replies);
    } else {
      After(response.delay, [this, late = std::move(response.replies)] { Send(late); });
    }
    if (!response.copies.empty())
      After(response.delay + response.copyDelay, [this, copies = std::move(response.copies)] { Send(copies); });
    return;
  }
  bus_.Unplug(path_);
  const auto replugAfter = model_.Options().replugAfter;
  if (response.forGood || !replugAfter) return;
  After(*replugAfter, [this, owed = std::move(response.replies)] {
    bus_.Plug({path_, model_.Options().attributes, {}});
    if (model_.Options().owedReplyLost) return;
    bus_.WaitForReader(path_, kReopenWait);
    Send(owed);
  });
}

void FakeUsbDevice::After(std::chrono::milliseconds delay, std::function<void()> work) {
  later_.emplace_back([this, delay, work = std::move(work)] {
    const auto due = std::chrono::steady_clock::now() + delay;
    while (!stopping_ && std::chrono::steady_clock::now() < due)
      std::this_thread::sleep_for(kLaterPollInterval);
    if (!stopping_) work();
  });
}

void FakeUsbDevice::Send(const std::vector<devsim::UsbDevicePacket>& replies) {
  for (const devsim::UsbDevicePacket& reply : replies) {
    std::vector<std::uint8_t> report{0};
    report.insert(report.end(), reply.begin(), reply.end());
    bus_.SendInputReport(path_, std::move(report));
  }
}

}  // namespace corvane::testing
