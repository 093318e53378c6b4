#pragma once

// The USB jobs on the in-process bus: the program's link moved onto a fake
// bus, a simulated device on it, and the main window with the listener.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hid/hid_listener.h"
#include "serial/system_serial_port.h"
#include "session/session.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/usb_fake_device.h"

namespace corvane::testing {

inline const std::string kPath = "/dev/hidraw0";
inline const std::string kVersion = "Bios Version: VX300 BL 2.03\r\n";
// Long enough never to be reached by a device that answers.
inline constexpr std::chrono::seconds kGenerousLimit{20};

// Presses Upgrade in `host`'s window on the session and waits for the job's
// end; false when none started.
inline bool RunJobOn(Session& session, JobKind kind, RecordingHost& host, LinkKind link = LinkKind::Usb) {
  const int finishedBefore = host.FinishedCount();
  if (!session.Start(host.Request(kind, link), &host, [&host](const JobEvent& event) { host.Record(event); }))
    return false;
  const bool ended = SpinUntil([&] { return host.FinishedCount() > finishedBefore; }, std::chrono::seconds(60));
  EXPECT_TRUE(ended) << "the job did not end";
  return ended;
}

class UsbJobs : public ::testing::Test {
 protected:
  ~UsbJobs() override {
    session.reset();
    device.reset();
  }

  void PlugDevice(devsim::UsbDeviceOptions options = {}) {
    device.reset();
    device = std::make_unique<testing::FakeUsbDevice>(*bus, kPath, std::move(options));
  }

  // The program's session on the fake bus, with the listener and the device
  // notifications running; made anew when a job needs another wait limit.
  Session& SessionWith(std::chrono::milliseconds limit) {
    if (!session || limit != limit_) {
      session.reset();
      SessionOptions options(bus, MakeSystemSerialPort);
      options.usbWaitLimit = limit;
      session = std::make_unique<Session>(options);
      session->StartUsbLink();
      limit_ = limit;
    }
    return *session;
  }

  // The main window: it hosts the application jobs.
  RecordingHost& StartLink(const std::string& imagePath = "") {
    mainWindow = std::make_unique<RecordingHost>(imagePath, "", "");
    SessionWith(limit_);
    return *mainWindow;
  }

  std::string Image(std::size_t size, std::uint32_t seed = 1) {
    file = PatternBytes(size, seed);
    return folder.WriteFile("image.bin", file);
  }

  // Presses Upgrade and waits for the job's end; false when none started.
  bool RunJob(JobKind kind, RecordingHost& host, std::chrono::milliseconds limit = kGenerousLimit) {
    return RunJobOn(SessionWith(limit), kind, host);
  }

  // Runs the kind's job directly on this thread, with its own link and
  // listener on the bus, so the window's events come on this thread as the
  // job sends them (a window that acts on one holds the job up).
  bool RunJobHere(JobKind kind, RecordingHost& host, std::chrono::milliseconds limit = kGenerousLimit) {
    HidLink link(bus, kTargetDevice);
    if (!link.Open()) return false;
    UsbSender sender(link);
    UsbJob job(host.Request(kind, LinkKind::Usb), sender, host.Events(), limit);
    HidListener listener(link, [&job](std::span<const std::uint8_t> report) { job.OnReport(report); });
    listener.Start();
    const bool succeeded = job.Run();
    listener.Stop();
    return succeeded;
  }

  void ExpectIdle() { EXPECT_FALSE(session && session->JobRunning()); }

  TempFolder folder;
  std::vector<std::uint8_t> file;
  std::shared_ptr<testing::FakeHidBus> bus = std::make_shared<testing::FakeHidBus>();
  std::unique_ptr<testing::FakeUsbDevice> device;
  std::unique_ptr<RecordingHost> mainWindow;
  std::unique_ptr<Session> session;
  std::chrono::milliseconds limit_ = kGenerousLimit;
};

}  // namespace corvane::testing
