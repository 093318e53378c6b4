// The station itself, with a short wait for a device that went away: a unit
// that goes away mid-flash is tried again (--retries) only once it is back.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

#include "hid/virtual_hid_bus.h"
#include "station/station.h"
#include "serial/system_serial_port.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/usb_virtual_device.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// The unit goes away on taking chunk 20, its answer owed. Back after a moment
// (the answer lost), its attempt fails and the retry flashes it whole; gone
// for good, its job fails at the wait limit and no retry is made on nothing.
TEST(Station, AUnitThatWentAwayMidFlashIsTriedAgainOnlyOnceBack) {
  struct Row {
    const char* name;
    std::optional<std::chrono::milliseconds> replugAfter;
    std::vector<bool> attempts;  // each attempt's outcome, in order
    unsigned passed, failed;
  };
  const Row rows[] = {
      {"back 100 ms later", 100ms, {false, true}, 1, 0},
      {"gone for good", std::nullopt, {false}, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::string bus = folder.File("bus");
    devsim::UsbDeviceOptions options;
    options.unplugAfterChunks = 20;
    options.replugAfter = row.replugAfter;
    options.owedReplyLost = true;
    devsim::VirtualUsbDevice unit(bus, "unit", options);
    std::string error;
    ASSERT_TRUE(unit.Start(error)) << error;

    station::StationSetup setup;
    setup.imagePath = folder.WriteFile("app.bin", PatternBytes(3000, 2));
    setup.everyUsbUnit = true;
    setup.retries = 1;
    setup.unitLimit = 1;
    station::StationParts parts;
    parts.sessionOptions = [bus] {
      SessionOptions session(MakeVirtualHidBus(bus), MakeSystemSerialPort);
      session.usbWaitLimit = 300ms;
      return session;
    };
    station::Station station(setup, parts);
    std::vector<bool> attempts;
    station.onJobEvent = [&](std::size_t, const JobEvent& event) {
      if (event.type == JobEvent::Type::Finished) attempts.push_back(event.succeeded);
    };
    QEventLoop loop;
    station.onStopped = [&] { loop.quit(); };
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
    station.Start();
    loop.exec();
    ASSERT_FALSE(station.Running()) << "the run did not end";
    EXPECT_EQ(attempts, row.attempts);
    EXPECT_EQ(station.Tally().passed, row.passed);
    EXPECT_EQ(station.Tally().failed, row.failed);
    if (row.passed) {
      EXPECT_EQ(unit.Model().CompletedImages(), 1);
    }
  }
}

}  // namespace
}  // namespace corvane::testing
