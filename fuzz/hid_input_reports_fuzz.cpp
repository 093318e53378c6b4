// Fuzz target: the listener's dispatch of input reports, against a model of
// the reply table. Input: byte 0 the mode (bits 0-1: UpgradeMode 0, 1 or 2;
// bit 2: the slot's job is running), then reports, each a length byte (taken
// modulo 41, so short, exact and long reports all come) and that many bytes.
// Every report must change the slot, wake the job and log exactly as the table
// says, and nothing else. Every broken promise aborts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "hid/hid_listener.h"
#include "jobs/log_text.h"
#include "jobs/upgrade_mode.h"
#include "jobs/usb_job_slot.h"
#include "tests/support/recording_host.h"

namespace {

using namespace corvane;

constexpr std::size_t kMaxReportLength = 41;

void Require(bool promise, const char* what) {
  if (!promise) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

// The state a valid report sets, or -1 when it leaves the slot alone.
int ExpectedState(std::uint8_t code, int mode) {
  switch (code) {
    case '0': return mode == kBootLoaderJob ? kStateVersionReceived : -1;
    case '2': return kStateSelectTarget;
    case '5': return kStateSendData;
    case '6': return kStateSendSize;
    case '8': return kStateAbort;
    default: return -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = std::min(data[0] & 0x03, 2);
  const bool running = (data[0] & 0x04) != 0;
  UpgradeMode = mode;
  for (ImageKind kind : {ImageKind::BootLoader, ImageKind::Application}) {
    UsbJobSlot& slot = UsbJobSlotOf(kind);
    slot.state = kStateStart;
    slot.wake.Clear();
    slot.jobRunning = false;
  }
  UsbJobSlot* active = UsbJobSlotForMode(mode);
  if (active) active->jobRunning = running;
  testing::RecordingHost mainWindow("", "", "");
  std::vector<std::string> expectedLog;

  for (std::size_t at = 1; at < size;) {
    const std::size_t length = std::min<std::size_t>(data[at] % kMaxReportLength, size - at - 1);
    std::vector<std::uint8_t> report(data + at + 1, data + at + 1 + length);
    at += 1 + length;
    const int stateBefore = active ? active->state.load() : kStateStart;
    HandleHidInputReport(report.data(), report.size(), mainWindow);

    const bool delivered = active && running && report.size() == kHidInputReportSize && report[0] == 0;
    const int expected = delivered ? ExpectedState(report[1], mode) : -1;
    if (active) {
      Require(active->state == (expected >= 0 ? expected : stateBefore), "the slot's state follows the table");
      Require(active->wake.IsSet() == (expected >= 0), "the job is woken exactly on a state change");
      active->wake.Clear();
      if (expected >= 0) Require(std::equal(report.begin(), report.end(), active->reply.begin()), "the reply is handed over");
    }
    std::string expectedLine;
    if (delivered && mode == kApplicationJob && report[1] == '0')
      expectedLine = VersionLine(report.data() + 3, std::min<std::size_t>(report[2], 30));
    if (delivered && mode == kApplicationJob && report[1] == '8') expectedLine = log_text::kWrongApplicationFile;
    if (!expectedLine.empty()) expectedLog.push_back(std::move(expectedLine));
    // Counted here, compared once at the end: a long input logs a hundred lines.
    Require(mainWindow.LineCount() == expectedLog.size(),
            "a line logged for each version and wrong-file report, and no other");
  }
  Require(mainWindow.Lines() == expectedLog, "the logged lines are the table's");
  // The other slot never moves.
  for (ImageKind kind : {ImageKind::BootLoader, ImageKind::Application}) {
    UsbJobSlot& slot = UsbJobSlotOf(kind);
    if (&slot != active) Require(slot.state == kStateStart && !slot.wake.IsSet(), "the other slot is untouched");
  }
  UpgradeMode = kNoJob;
  return 0;
}
