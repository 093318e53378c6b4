#pragma once

// The USB jobs on the in-process bus: the program's link moved onto a fake
// bus, a simulated device on it, and the main window with the listener.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hid/hid_link_session.h"
#include "hid/program_hid.h"
#include "jobs/upgrade_mode.h"
#include "jobs/usb_job_slot.h"
#include "jobs/usb_jobs.h"
#include "tests/hid/hid_test_support.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/usb_fake_device.h"

namespace corvane::testing {

inline const std::string kPath = "/dev/hidraw0";
inline const std::string kVersion = "Bios Version: VX300 BL 2.03\r\n";
// Long enough never to be reached by a device that answers.
inline constexpr std::chrono::seconds kGenerousLimit{20};

class UsbJobs : public ::testing::Test {
 protected:
  UsbJobs() {
    ResetJobState();
    UseProgramHidBus(bus);
  }
  ~UsbJobs() override {
    if (hidLink) hidLink->Stop();
    device.reset();
    ResetJobState();
  }

  void PlugDevice(devsim::UsbDeviceOptions options = {}) {
    device.reset();
    device = std::make_unique<devsim::FakeUsbDevice>(*bus, kPath, std::move(options));
  }
  // The main window, with the listener and the device notifications on it.
  RecordingHost& StartLink(const std::string& imagePath = "") {
    mainWindow = std::make_unique<RecordingHost>(imagePath, "", "");
    hidLink = StartHidLink(*mainWindow);
    return *mainWindow;
  }

  std::string Image(std::size_t size, std::uint32_t seed = 1) {
    file = PatternBytes(size, seed);
    return folder.WriteFile("image.bin", file);
  }

  // Presses Upgrade and waits for the job's end; false when none started.
  bool RunJob(ImageKind kind, RecordingHost& host, std::chrono::milliseconds limit = kGenerousLimit) {
    bool finished = false;
    if (!StartUsbJob(kind, host, [&] { finished = true; }, limit)) return false;
    EXPECT_TRUE(SpinUntil([&] { return finished; }, std::chrono::seconds(60))) << "the job did not end";
    return finished;
  }

  void ExpectIdle() {
    EXPECT_EQ(UpgradeMode, kNoJob);
    for (ImageKind kind : {ImageKind::BootLoader, ImageKind::Application}) {
      EXPECT_EQ(UsbJobSlotOf(kind).state, kStateStart);
      EXPECT_FALSE(UsbJobSlotOf(kind).jobRunning);
      EXPECT_EQ(ImageSlotOf(kind).file, nullptr);
    }
  }

  TempFolder folder;
  std::vector<std::uint8_t> file;
  std::shared_ptr<devsim::FakeHidBus> bus = std::make_shared<devsim::FakeHidBus>();
  std::unique_ptr<devsim::FakeUsbDevice> device;
  std::unique_ptr<RecordingHost> mainWindow;
  std::unique_ptr<HidLinkSession> hidLink;
};

}  // namespace corvane::testing
